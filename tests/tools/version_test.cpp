// The project's version, set once in CMake, as each tool prints it for
// --version and as the built plugin's information record carries it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/ToolTest.h"

namespace {

using qeltest::ToolResult;

class Version : public qeltest::ToolTest {};

TEST_F(Version, EveryToolPrintsTheProjectVersion)
{
    std::vector<std::pair<std::string, std::string>> tools = {
        {"qel-render", QEL_RENDER_PATH}, {"ffgl-info", QEL_FFGL_INFO_PATH}, {"qel-bench", QEL_BENCH_PATH}};
#ifdef QEL_LIVE_PATH
    tools.emplace_back("qel-live", QEL_LIVE_PATH);
#endif
    for (const auto& [name, path] : tools) {
        const ToolResult r = RunTool(path, {"--version"});
        EXPECT_RAN(r);
        EXPECT_EQ(r.out, name + " " + QEL_PROJECT_VERSION + " (Qel Shardwaltz)\n") << name;
    }
}

TEST_F(Version, ThePluginsInformationRecordCarriesTheProjectVersion)
{
    const ToolResult r = RunTool(QEL_FFGL_INFO_PATH, {});
    EXPECT_RAN(r);
    const std::string expected = std::string("Version     ") + QEL_PROJECT_VERSION_MAJOR_MINOR + "\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

}  // namespace
