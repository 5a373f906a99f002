// The build-time embedder: every embedded GLSL constant holds exactly the
// bytes of its file (leading and trailing newlines, tabs, backslashes), so a
// program's text is the file as written and as shared between builds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "effects/ShardwaltzShader.h"
#include "fx/CommonLibrary.h"
#include "fx/ShaderAssembly.h"
#include "fx/debris/DebrisShaders.h"
#include "fx/pipeline/MaskField.h"
#include "fx/pipeline/MotionField.h"
#include "fx/pipeline/Physics.h"
#include "fx/pipeline/QuadShaders.h"
#include "fx/pipeline/Reveal.h"
#include "fx/pipeline/ScaledOutput.h"
#include "fx/pipeline/Stabilisation.h"
#include "gl/ShaderProgram.h"
#include "quickstart/FragmentSource.h"

namespace {

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedText, ConstantsHoldTheFileBytesExactly)
{
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"quickstart/EffectVertex.glsl", ffglqs::kEffectVS},
        {"gl/OrderedDot.glsl", ffglex::kOrderedDot},
        {"fx/CommonLibrary.glsl", fx::kCommonLibraryFS},
        {"fx/Finite.glsl", fx::kFiniteFS},
        {"fx/SafeMath.glsl", fx::kSafeMathFS},
        {"fx/Wrapper.glsl", fx::kWrapperFS},
        {"effects/ShardwaltzShader.glsl", effects::kShardwaltzFS},
        {"fx/pipeline/quad_vs.glsl", fx::kQuadVS},
        {"fx/pipeline/copy.glsl", fx::kCopyFS},
        {"fx/pipeline/blit.glsl", fx::kBlitFS},
        {"fx/pipeline/mask.glsl", fx::kMaskFS},
        {"fx/pipeline/blur.glsl", fx::kBlurFS},
        {"fx/pipeline/smooth.glsl", fx::kSmoothFS},
        {"fx/pipeline/motion.glsl", fx::kMotionFS},
        {"fx/pipeline/reveal.glsl", fx::kRevealFS},
        {"fx/pipeline/stab.glsl", fx::kStabFS},
        {"fx/pipeline/phys.glsl", fx::kPhysFS},
        {"fx/pipeline/phys_grad.glsl", fx::kPhysGradFS},
        {"fx/pipeline/inertia.glsl", fx::kInertiaFS},
        {"fx/debris/DebrisSim.glsl", fx::kDebrisSimFS},
        {"fx/debris/DebrisAtlas.glsl", fx::kDebrisAtlasFS},
        {"fx/debris/DebrisDraw.glsl", fx::kDebrisDrawFS},
        {"fx/debris/DebrisTile.glsl", fx::kDebrisTileVS},
    };
    for (const auto& c : cases) {
        const std::string file = ReadSource(c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        EXPECT_EQ(std::strlen(c.text), file.size()) << c.file;
        EXPECT_EQ(std::string(c.text), file) << c.file;
    }
}

}  // namespace
