// qel-bench's command line: its help, parameters by either name, sizes.
#include <gtest/gtest.h>

#include <sstream>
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
                             "--param NAME=VALUE", "--param NAME=V1,V2,...", "--passes", "--no-debris", "--material NAME", "--cost",
                             "--memory", "--instances", "The --cost model", "Exit status"})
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

// The debris table: a row per material asked for, by text or number.
TEST_F(BenchTool, TimesDebrisForEachMaterialAskedFor)
{
    const ToolResult r = Run({"--size", "32x18", "--frames", "1", "--material", "Gas Fire", "--material", "5"});
    EXPECT_RAN(r);
    EXPECT_NE(r.out.find("\n32x18 ", r.out.find("debris:")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Gas Fire\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Water\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"Fragment\""), std::string::npos) << "only the materials asked for\n" << r.out;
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
        {{"--material", "Glitter"}, "\"Material\""},
    };
    for (const auto& c : cases) {
        // A --material case keeps the debris table, whose material it names.
        std::vector<std::string> args{"--size", "32x18", "--frames", "1"};
        if (c.args[0] != "--material")
            args.push_back("--no-debris");
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult r = Run(args);
        EXPECT_EQ(r.code, 2) << c.said << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.said << "\n" << r.err;
    }
}

// The words of the first line of `text` that starts with `start`; empty
// when there is none.
std::vector<std::string> LineStarting(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, start.size(), start) == 0) {
            std::istringstream words(line);
            std::vector<std::string> list;
            for (std::string w; words >> w;)
                list.push_back(w);
            return list;
        }
    return {};
}

// The static count: a copy reads one texel per pixel; the plugin's default
// frame reads more, every pass of it found among the programs the instance
// built (a pass the model does not find fails the run), with and without
// debris.
TEST_F(BenchTool, CostCountsAPassthroughAsOneReadAndTheFrameAsMore)
{
    const ToolResult r = Run({"--cost", "--size", "64x36"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // "  passthrough  PIXELS DRAWS READS OPS ..."
    const std::vector<std::string> copy = LineStarting(r.out, "  passthrough ");
    ASSERT_GE(copy.size(), 5u) << r.out;
    EXPECT_EQ(copy[1], "2304");
    EXPECT_EQ(copy[3], "1") << "a passthrough reads one texel";
    // Summary: "64x36 default READS OPS"
    const std::vector<std::string> frame = LineStarting(r.out, "64x36       default");
    ASSERT_EQ(frame.size(), 4u) << r.out;
    EXPECT_GT(std::stod(frame[2]), 1.0) << r.out;
    EXPECT_GT(std::stod(frame[3]), 0.0) << r.out;
    for (const char* pass : {"  mask ", "  mask blurs ", "  physics ", "  main (", "  debris pieces "})
        EXPECT_FALSE(LineStarting(r.out, pass).empty()) << pass << "\n" << r.out;
    EXPECT_FALSE(LineStarting(r.out, "64x36       debris").empty()) << r.out;
}

TEST_F(BenchTool, CostAndMemoryRejectBadOptionsWithStatusTwo)
{
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--cost", "--param", "Blok=0.04"}, "no parameter \"Blok\""},
        {{"--cost", "--memory"}, "one at a time"},
        {{"--cost", "--size", "64"}, "--size takes WIDTHxHEIGHT"},
        {{"--memory", "--costs"}, "unknown option \"--costs\""},
    };
    for (const auto& c : cases) {
        const ToolResult r = Run(c.args);
        EXPECT_EQ(r.code, 2) << c.said << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.said << "\n" << r.err;
    }
}

// A 4:3 output: fields of 480 x 360 half floats (8 bytes a texel), the
// stabilisation pair at the input's 64 x 48 in 8 bits.
TEST_F(BenchTool, MemoryListsTheFieldTexturesWithTheirBytes)
{
    const ToolResult r = Run({"--memory", "--size", "64x48"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::vector<std::string> field = {"480x360", "GL_RGBA16F", std::to_string(480 * 360 * 8)};
    for (const char* name : {"freshMask", "blurScratch", "maskField (field) [0]", "maskField (field) [1]",
                             "motionField (field) [0]", "physTex (field) [1]", "physVTex (field) [0]"}) {
        const std::vector<std::string> row = LineStarting(r.out, std::string("  ") + name);
        ASSERT_GE(row.size(), 3u) << name << "\n" << r.out;
        EXPECT_EQ(std::vector<std::string>(row.end() - 3, row.end()), field) << name;
    }
    const std::vector<std::string> stab = LineStarting(r.out, "  stabTex (input) [0]");
    ASSERT_GE(stab.size(), 3u) << r.out;
    EXPECT_EQ(std::vector<std::string>(stab.end() - 3, stab.end()),
              (std::vector<std::string>{"64x48", "GL_RGBA8", std::to_string(64 * 48 * 4)}));
    EXPECT_NE(r.out.find("debris on"), std::string::npos) << r.out;
    EXPECT_FALSE(LineStarting(r.out, "  debris atlas [0]").empty()) << r.out;
    // Every texture the instance made belongs to a stage.
    EXPECT_TRUE(LineStarting(r.out, "  other ").empty()) << r.out;
}

}  // namespace
