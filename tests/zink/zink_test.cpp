// The second GL implementation: Mesa's zink over lavapipe (Debian's
// mesa-vulkan-drivers), which compiles every shader through SPIR-V. ctest
// runs this binary, and the chosen GL tests once more, as "zink:" tests with
// the driver chosen through the environment (tests/CMakeLists.txt). Here:
// zink really serves the contexts (else every zink: test would pass on
// llvmpipe), and the render tool's frames of the built-in scene on zink
// equal llvmpipe's, each driver in a process of its own since Mesa picks
// the driver when it loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tools/ToolTest.h"
#include "tools/hostlib/GLContext.h"

namespace {

using qelhost::Picture8;
using qelhost::PictureDifference;

bool ZinkRequested()
{
    const char* driver = std::getenv("MESA_LOADER_DRIVER_OVERRIDE");
    return driver && std::string(driver) == "zink";
}

TEST(Zink, ServesTheContexts)
{
    ASSERT_TRUE(ZinkRequested()) << "run through ctest, whose zink: tests set MESA_LOADER_DRIVER_OVERRIDE=zink";
    qelhost::GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error()
                                  << " (zink needs Debian's mesa-vulkan-drivers, LIBGL_ALWAYS_SOFTWARE=1 "
                                     "without a GPU, and XDG_RUNTIME_DIR)";
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    std::printf("GL_RENDERER: %s\n", renderer);
    EXPECT_NE(std::string(renderer).find("zink"), std::string::npos)
        << "the context is served by \"" << renderer << "\", not by zink";
}

// A render of the built-in scene at 320x180: every byte of every frame must
// equal llvmpipe's, but for the few pixels a case allows one unit apart.
struct FramesCase {
    const char* name;
    std::vector<std::string> args;
    int frames;
    // Pixels a frame may have one unit apart: with its gradients read from
    // the relief pass, the studio look's arithmetic compiles differently on
    // the two, and a grey pixel of the matte scene rounds to the other side
    // of a half unit on one of them.
    int roundedPixels = 0;
};
void PrintTo(const FramesCase& c, std::ostream* os) { *os << c.name; }

class ZinkFrames : public qeltest::ToolTest, public ::testing::WithParamInterface<FramesCase> {
protected:
    // qel-render into {dir}/<folder>, on zink (this process's environment)
    // or on llvmpipe (the same without the override).
    void Render(const std::string& folder, bool zink)
    {
        std::vector<std::string> args = {"--size", "320x180", "--png", "--quiet", "--out", "{dir}/" + folder};
        args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        args.insert(args.end(), {"--frames", std::to_string(GetParam().frames)});
        const qeltest::ToolResult r =
            RunTool(QEL_RENDER_PATH, args, zink ? "" : "-u MESA_LOADER_DRIVER_OVERRIDE LIBGL_ALWAYS_SOFTWARE=1");
        ASSERT_EQ(r.code, 0) << (zink ? "zink" : "llvmpipe") << " render failed:\n" << r.out << r.err;
    }
};

TEST_P(ZinkFrames, EqualLlvmpipes)
{
    ASSERT_TRUE(ZinkRequested()) << "run through ctest, whose zink: tests set MESA_LOADER_DRIVER_OVERRIDE=zink";
    const FramesCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Render("llvmpipe", false));
    ASSERT_NO_FATAL_FAILURE(Render("zink", true));
    for (int i = 0; i < c.frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", i);
        SCOPED_TRACE(name);
        const Picture8 reference = Load(dir / "llvmpipe" / name), zink = Load(dir / "zink" / name);
        ASSERT_EQ(zink.width, 320);
        ASSERT_EQ(zink.height, 180);
        const PictureDifference d = qelhost::Compare(zink, reference, 0);
        EXPECT_LE(d.differingPixels, c.roundedPixels)
            << "largest difference " << d.maxDifference << ", first at " << d.firstX << "," << d.firstY;
        EXPECT_LE(d.maxDifference, c.roundedPixels > 0 ? 1 : 0);
    }
}

// The scene stands still for its first 0.4 s and waves its arms fast from
// 0.8 s: still frames, the half-size render and its blit, the glitch tiles and
// the motion trail, and debris with the studio look on the matte scene. The
// glitch hash and the motion thresholds turn a last-bit difference into
// another pixel, so these hold only while the programs leave no order of
// arithmetic to the implementation (see gl/OrderedDot.glsl).
INSTANTIATE_TEST_SUITE_P(
    Scenes, ZinkFrames,
    ::testing::Values(FramesCase{"StillDefaults", {}, 6},
                      FramesCase{"StillAtHalfRenderScale", {"--param", "Render Scale=50%"}, 6},
                      FramesCase{"WavingArmsGlitch", {"--fps", "5", "--param", "Block=0.08"}, 8},
                      FramesCase{"DebrisAndStudio3DOnTheMatte",
                                 {"--scene-matte", "--fps", "5", "--param", "Material=Fragment", "--param",
                                  "Scope=Person", "--param", "Debris=1", "--param", "Studio 3D=1", "--param",
                                  "Volume 3D=1"},
                                 8, 2}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
