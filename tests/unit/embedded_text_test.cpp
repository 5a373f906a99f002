// The build-time embedder: every embedded GLSL constant holds exactly the
// bytes of its file (leading and trailing newlines, tabs, backslashes), so a
// program's text is the file as written and as shared between builds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "effects/ShardwaltzShader.h"
#include "fx/CommonLibrary.h"
#include "fx/ShaderAssembly.h"
#include "fx/debris/DebrisShaders.h"
#include "fx/pipeline/MaskField.h"
#include "fx/pipeline/MotionField.h"
#include "fx/pipeline/PassUtil.h"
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

// The file as the embedder expands it: a line that is exactly
// `#include "NAME"` stands for the bytes of NAME (relative to the file's
// folder), expanded the same way.
std::string ExpandedSource(const std::string& relative)
{
    const std::string folder = relative.substr(0, relative.rfind('/') + 1);
    const std::string text = ReadSource(relative);
    const std::string directive = "#include \"";
    std::string out;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        const bool complete = lineEnd != std::string::npos;
        lineEnd = complete ? lineEnd + 1 : text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        if (complete && line.compare(0, directive.size(), directive) == 0 && line.size() > directive.size() + 2 &&
            line[line.size() - 2] == '"') {
            const std::string name = line.substr(directive.size(), line.size() - directive.size() - 2);
            const std::string path = (std::filesystem::path(folder) / name).lexically_normal().generic_string();
            out += ExpandedSource(path);
        } else {
            out += line;
        }
        lineStart = lineEnd;
    }
    return out;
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
        {"fx/PreMain.glsl", fx::kPreMainFS},
        {"fx/StateMain.glsl", fx::kStateMainFS},
        {"fx/pipeline/prelude.glsl", fx::kPipelinePreludeFS},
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
        {"fx/debris/DebrisBins.glsl", fx::kDebrisBinsVS},
    };
    for (const auto& c : cases) {
        const std::string file = ExpandedSource(c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        EXPECT_EQ(std::strlen(c.text), file.size()) << c.file;
        EXPECT_EQ(std::string(c.text), file) << c.file;
    }
}

// The pieces written once and embedded into several texts: the effect
// library holds the luma of Luma.glsl where it always stood, and the
// pipeline's prelude starts with the finite test and holds the same luma.
TEST(EmbeddedText, SharedPiecesStandWhereTheyAreIncluded)
{
    const std::string luma = ReadSource("fx/Luma.glsl");
    const std::string library = fx::kCommonLibraryFS;
    ASSERT_FALSE(luma.empty());
    EXPECT_EQ(library.find("#include"), std::string::npos);
    EXPECT_NE(library.find("\n\n" + luma + "\n// Input pixel, premultiplied;"), std::string::npos);
    const std::string prelude = fx::kPipelinePreludeFS;
    EXPECT_EQ(prelude.rfind(fx::kFiniteFS, 0), 0u);
    EXPECT_NE(prelude.find("\n" + luma), std::string::npos);
    EXPECT_EQ(prelude.find("#include"), std::string::npos);
}

}  // namespace
