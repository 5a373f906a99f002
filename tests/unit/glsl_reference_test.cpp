// Every GL program the plugin can build, checked by Khronos' reference
// compiler (glslangValidator) as GLSL 4.10 core. Mesa accepts things that
// stricter drivers reject (line continuations, newer-version features), so
// linking on llvmpipe alone does not prove a program builds everywhere.
// Skipped when glslangValidator is not installed (Debian: glslang-tools).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "effects/Shardwaltz.h"
#include "effects/ShardwaltzShader.h"
#include "fx/FXBase.h"
#include "fx/ShaderAssembly.h"
#include "fx/debris/DebrisShaders.h"
#include "fx/pipeline/MaskField.h"
#include "fx/pipeline/MotionField.h"
#include "fx/pipeline/Physics.h"
#include "fx/pipeline/QuadShaders.h"
#include "fx/pipeline/Reveal.h"
#include "fx/pipeline/ScaledOutput.h"
#include "fx/pipeline/Stabilisation.h"
#include "quickstart/FragmentSource.h"
#include "tests/fixtures/MemoryEffect.h"
#include "tools/render/Process.h"

namespace fs = std::filesystem;

namespace {

struct Program {
    std::string vertex;
    std::string fragment;
};

// Every configuration switch an effect of the framework can set before
// SetupEffect; the programs it builds follow from these.
struct EffectConfig {
    bool make3D = false;
    bool ownsMotion = false;  // owns "Motion_Sens", so gets no generic motion block or reveal
    bool ridesBody = false;   // reads the physics field itself, so gets no generic inertia
    bool brand = false;
    bool pre = false;
    bool state = false;
    int history = 0;
    int ownMaterial = 0;
};

// The block glitch text with a pre-pass and a memory function in front (the
// main program leaves them unused), and physics reads when the effect rides
// the body itself.
std::string EffectText(const EffectConfig& c)
{
    std::string text =
        "vec4 fxPre(vec2 p) { return vec4(fbm2(toP(p) * 4.0), luma(srcRGB(p)), 0.0, 1.0); }\n"
        "vec4 fxState(vec2 p) { return stateAt(p) * exp(-stateDt) + echoAt(0, p) * 0.1 + preAt(p); }\n";
    if (c.ridesBody)
        text += "vec2 rideBody(vec2 p) { return bodyVel(p) * 0.01 + inertiaD(p); }\n";
    return text + effects::kShardwaltzFS;
}

class ConfiguredEffect : public fx::FXBase {
public:
    explicit ConfiguredEffect(const EffectConfig& c)
    {
        brandEnabled = c.brand;
        if (c.pre)
            EnablePre();
        if (c.state)
            EnableState();
        if (c.history > 0)
            EnableHistory(c.history);
        for (const char* name : {"Block", "Mosh", "Magenta", "Cyan", "Gray", "Volume_3D", "Mix"})
            AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        volumeParam = "Volume_3D";
        if (c.ownsMotion) {
            AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
            AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.0f, 0.99f}));
        }
        SetupEffect(EffectText(c), c.make3D, c.ownMaterial, 2);
    }
};

std::string Describe(const EffectConfig& c)
{
    std::string text;
    text += "make3D=" + std::to_string(c.make3D) + " ownsMotion=" + std::to_string(c.ownsMotion);
    text += " ridesBody=" + std::to_string(c.ridesBody) + " brand=" + std::to_string(c.brand);
    text += " pre=" + std::to_string(c.pre) + " state=" + std::to_string(c.state);
    text += " history=" + std::to_string(c.history) + " ownMaterial=" + std::to_string(c.ownMaterial);
    return text;
}

// The effect-layer programs of one effect, as its InitGL builds them: the
// main program, and the pre-pass and memory variants when enabled.
void AddEffectPrograms(const fx::FXBase& effect, const std::string& name, std::map<std::string, Program>& programs,
                       std::map<std::string, std::string>& seen)
{
    auto add = [&](const std::string& kind, const std::string& body) {
        Program program{effect.GetVertexCode(), ffglqs::GenerateFragmentSource(effect, body)};
        // Configurations that give the same texts build the same program: check it once.
        auto [at, isNew] = seen.emplace(program.vertex + '\0' + program.fragment, kind + " of " + name);
        if (isNew)
            programs.emplace(at->second, std::move(program));
    };
    add("main program", effect.GetFragmentShader());
    const auto& variants = effect.MainProgramVariants().Variants();
    for (size_t i = 0; i < variants.size(); ++i)
        add("main program variant " + std::to_string(i), variants[i].text);
    if (!effect.BlockPassSource().empty())
        add("block pass program", effect.BlockPassSource());
    if (effect.preEnabled)
        add("pre-pass program", effect.preSource);
    if (effect.stateEnabled)
        add("memory program", effect.stateSource);
}

// Every distinct effect-layer program over the whole configuration space,
// and this plugin's own effect.
std::map<std::string, Program> EffectPrograms()
{
    std::map<std::string, Program> programs;
    std::map<std::string, std::string> seen;
    AddEffectPrograms(effects::ORVA_Shardwaltz(), "the plugin's effect", programs, seen);
    AddEffectPrograms(testfx::MemoryEffect(), "the tests' memory effect", programs, seen);
    for (int bits = 0; bits < (1 << 8); ++bits) {
        EffectConfig c;
        c.make3D = bits & 1;
        c.ownsMotion = bits & 2;
        c.ridesBody = bits & 4;
        c.brand = bits & 8;
        c.pre = bits & 16;
        c.state = bits & 32;
        c.history = bits & 64 ? 4 : 0;
        c.ownMaterial = bits & 128 ? 9 : 0;
        AddEffectPrograms(ConfiguredEffect(c), Describe(c), programs, seen);
    }
    return programs;
}

std::map<std::string, Program> PipelinePrograms()
{
    const std::string vs = fx::kQuadVS;
    return {
        {"mask", {vs, fx::WithPrelude(fx::kMaskFS)}},
        {"mask blur", {vs, fx::WithPrelude(fx::kBlurFS)}},
        {"mask blur, full frame", {vs, fx::BlurFullFrameFS()}},
        {"mask smoothing", {vs, fx::WithPrelude(fx::kSmoothFS)}},
        {"motion field", {vs, fx::WithPrelude(fx::kMotionFS)}},
        {"mask with motion field", {vs, fx::MaskWithMotionFS()}},
        {"motion reveal", {vs, fx::WithPrelude(fx::kRevealFS)}},
        {"stabilisation", {vs, fx::WithPrelude(fx::kStabFS)}},
        {"physics", {vs, fx::WithPrelude(fx::kPhysFS)}},
        {"inertia low-pass", {vs, fx::WithPrelude(fx::kInertiaFS)}},
        {"physics gradients", {vs, fx::WithPrelude(fx::kPhysGradFS)}},
        {"physics from gradients", {vs, fx::PhysFromGradientsFS()}},
        {"blit", {vs, fx::WithPrelude(fx::kBlitFS)}},
        {"past-frame copy", {vs, fx::kCopyFS}},
    };
}

// The debris programs: simulation, atlas, piece reach, binning (and its
// reference working out the reach per tile), the draw without pieces,
// and the draw of every shape, tiled (as the stage builds it) and with the
// plain per-pixel loop (the tests' reference).
std::map<std::string, Program> DebrisPrograms()
{
    const std::string vs = fx::kQuadVS;
    std::map<std::string, Program> programs = {
        {"debris simulation", {vs, fx::WithFiniteTest(fx::kDebrisSimFS)}},
        {"debris atlas", {vs, fx::kDebrisAtlasFS}},
        {"debris piece reach", {vs, fx::DebrisDrawSource(0, fx::DebrisLoop::Reach)}},
        {"debris binning", {fx::kDebrisBinsVS, fx::DebrisDrawSource(0, fx::DebrisLoop::Binning)}},
        {"debris binning, reach per tile", {vs, fx::DebrisDrawSource(0, fx::DebrisLoop::BinningInline)}},
        {"debris draw without pieces", {vs, fx::DebrisDrawSource(0, fx::DebrisLoop::Empty)}},
    };
    for (int shape = 0; shape <= 8; ++shape) {
        const std::string n = std::to_string(shape);
        programs["debris draw, tiled, shape " + n] = {fx::kDebrisTileVS,
                                                      fx::DebrisDrawSource(shape, fx::DebrisLoop::TileBins)};
        programs["debris draw, every piece, shape " + n] = {vs,
                                                            fx::DebrisDrawSource(shape, fx::DebrisLoop::EveryPiece)};
    }
    return programs;
}

class ReferenceCompiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        validator = qelrender::FindProgram("glslangValidator");
        if (validator.empty())
            GTEST_SKIP() << "glslangValidator is not on PATH (Debian package glslang-tools): "
                            "the GLSL is not checked against the reference compiler";
        dir = fs::temp_directory_path() /
              ("qel-glsl-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        if (!dir.empty() && !HasFailure())
            fs::remove_all(dir);
    }

    // Compiles both stages and links them; "" when the validator accepts the
    // program, else its exit code and report. The stage comes from the file
    // extension; the profile and version from the texts' #version line.
    std::string Check(const Program& program)
    {
        const std::string base = (dir / std::to_string(count++)).string();
        if (!WriteFile(base + ".vert", program.vertex) || !WriteFile(base + ".frag", program.fragment))
            return "cannot write the stage files to " + dir.string();
        qelrender::ChildProcess child;
        std::string error;
        if (!child.Start({validator, "-l", base + ".vert", base + ".frag"}, qelrender::ChildProcess::Pipe::FromChild,
                         error))
            return "cannot start " + validator + ": " + error;
        const std::string report = child.ReadAll();
        const int status = child.Finish();
        if (status == 0)
            return "";
        return "exit " + std::to_string(status) + " (sources kept in " + base + ".*):\n" + report + child.ErrorText();
    }

    static bool WriteFile(const std::string& path, const std::string& text)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        return std::fclose(f) == 0 && written;
    }

    std::string validator;
    fs::path dir;
    int count = 0;
};

TEST_F(ReferenceCompiler, RejectsWhatMesaLetsThrough)
{
    // A line continuation is GLSL 4.20; Mesa builds it in a 4.10 program.
    // The check must see it, or it proves nothing about stricter drivers.
    const Program program{ffglqs::kEffectVS, "#version 410 core\n"
                                              "#define ONE \\\n"
                                              "    1.0\n"
                                              "out vec4 fragColor;\n"
                                              "void main() { fragColor = vec4(ONE); }\n"};
    const std::string report = Check(program);
    EXPECT_NE(report.find("line continuation"), std::string::npos) << report;
}

TEST_F(ReferenceCompiler, AcceptsEveryEffectProgramVariant)
{
    const auto programs = EffectPrograms();
    // The main program has four text switches (inertia, 3D, reveal, brand);
    // the pre-pass and memory texts vary with the parameter header and the
    // effect text.
    size_t mainPrograms = 0, variants = 0;
    for (const auto& entry : programs) {
        mainPrograms += entry.first.rfind("main program of", 0) == 0;
        variants += entry.first.rfind("main program variant", 0) == 0;
    }
    EXPECT_GE(mainPrograms, 16u);
    // Without the studio look, with and without the volume shading, each
    // inertia source where the effect has generic inertia.
    EXPECT_GE(variants, 48u);
    for (const auto& [name, program] : programs)
        EXPECT_EQ(Check(program), "") << name;
}

TEST_F(ReferenceCompiler, AcceptsEveryPipelineProgram)
{
    for (const auto& [name, program] : PipelinePrograms())
        EXPECT_EQ(Check(program), "") << name;
}

TEST_F(ReferenceCompiler, AcceptsEveryDebrisProgram)
{
    for (const auto& [name, program] : DebrisPrograms())
        EXPECT_EQ(Check(program), "") << name;
}

// Whether the text calls the GLSL built-in `name` (a whole word followed by "(").
bool CallsBuiltIn(const std::string& text, const std::string& name)
{
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const bool wordStart = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_');
        size_t next = at + name.size();
        while (next < text.size() && text[next] == ' ')
            ++next;
        if (wordStart && next < text.size() && text[next] == '(')
            return true;
    }
    return false;
}

// A compiler may assume finite math and fold isnan(), isinf() and
// comparisons with NaN to constants: every program that stops non-finite
// values does it with the one bit-level test of Finite.glsl, which it holds
// once, and no program tests the bits or calls those built-ins elsewhere.
TEST(NonFiniteGuards, EveryProgramUsesTheSharedBitLevelTest)
{
    const std::string finite = fx::kFiniteFS;
    int guarded = 0;
    for (const auto& programs : {EffectPrograms(), PipelinePrograms(), DebrisPrograms()}) {
        for (const auto& [name, program] : programs) {
            SCOPED_TRACE(name);
            std::string fragment = program.fragment;
            // The pipeline's prelude brings the test to passes that do not
            // call it; a program that calls it holds it once.
            const size_t at = fragment.find(finite);
            if (at != std::string::npos) {
                fragment.erase(at, finite.size());
                EXPECT_EQ(fragment.find(finite), std::string::npos) << "the finite test twice";
            }
            if (fragment.find("fxIsFinite(") != std::string::npos || fragment.find("fxIsNaN(") != std::string::npos ||
                fragment.find("fxFiniteOrZero(") != std::string::npos) {
                EXPECT_NE(at, std::string::npos) << "calls the finite test without holding it";
                ++guarded;
            }
            for (std::string text : {program.vertex, fragment}) {
                for (const char* builtIn : {"isnan", "isinf", "floatBitsToUint"})
                    EXPECT_FALSE(CallsBuiltIn(text, builtIn)) << builtIn;
                std::transform(text.begin(), text.end(), text.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                EXPECT_EQ(text.find("0x7f800000"), std::string::npos) << "an exponent mask";
            }
        }
    }
    // The effect programs (safePM and the variant mains), the mask, motion
    // and stabilisation passes and the debris simulation at least.
    EXPECT_GT(guarded, 16);
}

}  // namespace
