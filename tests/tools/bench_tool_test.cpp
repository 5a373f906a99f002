// qel-bench's command line: its help, parameters by either name, sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/ToolTest.h"

namespace {

using qeltest::ToolResult;

class BenchTool : public qeltest::ToolTest {
protected:
    ToolResult Run(const std::vector<std::string>& args) { return RunTool(QEL_BENCH_PATH, args); }
};

TEST_F(BenchTool, HelpNamesEveryOption)
{
    const ToolResult r = Run({"--help"});
    EXPECT_RAN(r);
    for (const char* text : {"usage: qel-bench [OPTIONS]", "--plugin PATH", "--size WxH", "--frames N",
                             "--param NAME=VALUE", "--param NAME=V1,V2,...", "--passes", "--no-debris",
                             "Exit status"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

// The host's names ("Studio 3D") as well as the code's, option texts, a size
// with a capital X: one frame at a tiny size.
TEST_F(BenchTool, ReadsParametersAndSizesAsTheOtherToolsDo)
{
    const ToolResult r = Run({"--size", "32X18", "--frames", "1", "--no-debris", "--param", "Studio 3D=0,1",
                              "--param", "Render_Scale=50%", "--param", "motion sens=0.4"});
    EXPECT_RAN(r);
    EXPECT_NE(r.out.find("\n32x18 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("1280x720"), std::string::npos) << "only the sizes asked for";
}

TEST_F(BenchTool, BadOptionsAndParametersExitWithStatusTwo)
{
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--param", "Studio 3D=2"}, "value 2 for \"Studio 3D\" is outside its range 0 to 1"},
        {{"--param", "Blok=0.04"}, "no parameter \"Blok\""},
        {{"--size", "32y18"}, "--size takes WIDTHxHEIGHT"},
        {{"--frames", "none"}, "--frames takes a whole number"},
        {{"--fast"}, "unknown option \"--fast\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--size", "32x18", "--frames", "1", "--no-debris"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = Run(args);
        EXPECT_EQ(r.code, 2) << c.said << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.said << "\n" << r.err;
    }
}

}  // namespace
