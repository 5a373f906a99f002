// ffgl-info end to end: the built tool on the real plugin, and on stand-in
// libraries that answer the information questions with null or FF_FAIL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/ToolTest.h"

namespace {

using qeltest::ToolResult;

class FfglInfo : public qeltest::ToolTest {
protected:
    ToolResult Run(const std::vector<std::string>& args, const std::string& environment = "")
    {
        return RunTool(QEL_FFGL_INFO_PATH, args, environment);
    }
};

TEST_F(FfglInfo, ShowsTheInformationAndEveryParameterWithItsDisplayName)
{
    const ToolResult r = Run({});
    EXPECT_EQ(r.code, 0) << r.err;
    // Each text is searched for in the whole output with its padding, so a changed column width
    // fails here too. The line break at the end of a text pins the end of its row. Rows 0 and 19
    // are the first and last of the 20 parameters.
    for (const char* line : {"Name        Qel Shardwaltz\n", "Identifier  QW7K\n", "Type        effect\n",
                             "FFGL API    2.1\n", "Version     1.0\n", "\n20 parameters\n",
                             "0   Block          Block           standard  0.022      0.006..0.08      \n",
                             "19  Render_Scale   Render Scale    option    0                           "
                             "0=Auto, 1=Full, 2=75%, 3=50%\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

struct NoInformationCase {
    // Becomes part of the test's name, where googletest takes only letters, digits and
    // underscores; the hyphenated mode could not serve.
    const char* name;
    std::string mode;  // QEL_FAKE_PLUGIN
    std::string message;
    bool printsTheRecord;  // the information record is still shown
};
// googletest finds this by argument-dependent lookup and shows the name in failures in place of
// the raw bytes.
void PrintTo(const NoInformationCase& c, std::ostream* os) { *os << c.name; }

class FfglInfoWithoutInformation : public FfglInfo, public ::testing::WithParamInterface<NoInformationCase> {};

// An answer of null or FF_FAIL is no record: the tool says so and fails, and
// never reads through it (which would crash it).
TEST_P(FfglInfoWithoutInformation, SaysSoAndExitsWithOne)
{
    const NoInformationCase& c = GetParam();
    const ToolResult r = Run({QEL_FAKE_PLUGIN_PATH}, "QEL_FAKE_PLUGIN=" + c.mode);
    EXPECT_EQ(r.code, 1) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    EXPECT_NE(r.err.find(std::string("ffgl-info: ") + QEL_FAKE_PLUGIN_PATH + c.message), std::string::npos) << r.err;
    // Comparing two truth values tests both directions: where the record is not expected, its name
    // line must be absent.
    EXPECT_EQ(r.out.find("Name        Fake Effect\n") != std::string::npos, c.printsTheRecord) << r.out;
    // The version comes with the extended information, so it must be missing even in the two cases
    // that still print the record.
    EXPECT_EQ(r.out.find("Version"), std::string::npos) << r.out;
}

const std::string kNoInfo = " gives no plugin information: it is not an FFGL plugin";
const std::string kNoExtended = " gives no extended information (FF_GET_EXTENDED_INFO answered null or FF_FAIL)";

INSTANTIATE_TEST_SUITE_P(
    Answers, FfglInfoWithoutInformation,
    ::testing::Values(NoInformationCase{"InfoFail", "no-info", kNoInfo, false},
                      NoInformationCase{"InfoFailWithUpperBitsSet", "no-info-upper-bits", kNoInfo, false},
                      NoInformationCase{"InfoNull", "null-info", kNoInfo, false},
                      NoInformationCase{"ExtendedInfoFail", "no-extended-info", kNoExtended, true},
                      NoInformationCase{"ExtendedInfoNull", "null-extended-info", kNoExtended, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(FfglInfo, AStandInWithAllItsInformationPassesAndShowsItsVersion)
{
    const ToolResult r = Run({QEL_FAKE_PLUGIN_PATH});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Version     3.7\n"), std::string::npos) << r.out;
    // A plugin that cannot be instantiated is still described, and the status stays 0; only the
    // display names are given up.
    EXPECT_NE(r.out.find("(no instance could be made: display names are not shown)"), std::string::npos) << r.out;
}

TEST_F(FfglInfo, ALibraryThatIsNoPluginIsRefused)
{
    const ToolResult r = Run({QEL_NO_PLUGMAIN_PATH});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("ffgl-info: cannot load the plugin: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not an FFGL plugin: it exports no plugMain"), std::string::npos) << r.err;
}

}  // namespace
