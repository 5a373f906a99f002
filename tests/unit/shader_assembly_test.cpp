/*
 * Checks, mostly as exact text, how a fragment shader is built from an effect's source. The effect
 * text first has its `main` renamed and `i_uv` replaced, then its calls to certain built-ins are
 * redirected to guarded versions. The result is joined behind a block of definitions, the finite
 * test, the safe maths and the common library, and a wrapper with the real `main` closes it. Pre
 * and state sources take the same library but their own definitions and ending. Further tests hold
 * the library and one effect to the order and naming that this joining relies on.
 */
#include "effects/ShardwaltzShader.h"
#include "fx/CommonLibrary.h"
#include "fx/ShaderAssembly.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Counts matches by searching again one character after each hit, so overlapping ones count too:
// "aa" occurs twice in "aaa". The texts searched for here cannot overlap themselves, so for them
// the result is the plain number of occurrences.
std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------- switches

TEST(DefinitionsBlock, PluginSwitchesExactText)
{
    // Only two switches are set below; the 0 on the reveal and brand lines comes from the defaults
    // of ShaderSwitches.
    fx::ShaderSwitches sw;
    sw.genericInertia = true;
    sw.make3D = true;
    EXPECT_EQ(fx::DefinitionsBlock(sw),
              "#define FX_GENERIC_INERTIA 1\n"
              "#define FX_MAKE_3D 1\n"
              "#define FX_MOTION_REVEAL 0\n"
              "#define FX_BRAND 0\n"
              "vec2 fxUV;\n"
              "vec2 fxUV0;\n"
              "uniform sampler2D revealField;\n"
              "uniform sampler2D inertiaField;\n"
              "uniform float fxInertiaPre;\n");
}

TEST(DefinitionsBlock, EachSwitchDrivesOnlyItsOwnLine)
{
    struct Case {
        fx::ShaderSwitches sw;
        const char* lines;
    };
    // The four arguments stand in the order of the four define lines, so the n-th argument must
    // turn the n-th line to 1 and leave the other three at 0.
    auto make = [](bool a, bool b, bool c, bool d) {
        fx::ShaderSwitches s;
        s.genericInertia = a;
        s.make3D = b;
        s.revealEnabled = c;
        s.brandEnabled = d;
        return s;
    };
    const Case cases[] = {
        {make(false, false, false, false),
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {make(true, false, false, false),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {make(false, true, false, false),
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"},
        {make(false, false, true, false),
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"},
        {make(false, false, false, true),
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 1\n"},
        {make(true, true, true, true),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 1\n"},
    };
    for (const Case& c : cases) {
        const std::string block = fx::DefinitionsBlock(c.sw);
        EXPECT_EQ(block.substr(0, std::string(c.lines).size()), c.lines);
        // What remains after the four lines must be exactly the five declarations, so none of
        // these switches adds, drops or alters a line further down.
        EXPECT_EQ(block.substr(std::string(c.lines).size()),
                  "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n"
                  "uniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n");
    }
}

// ---------------------------------------------------------------- variants of the main program

TEST(DefinitionsBlock, VariantsChangeOnlyTheirOwnLines)
{
    using fx::InertiaSource;
    struct Case {
        fx::ProgramVariant variant;
        const char* block;
    };
    // Builds a variant whose rim tube stays on unless the last argument says otherwise. The
    // inertia source decides `fxInertiaPre`: Uniform leaves it a uniform, Field makes it the
    // constant 1.0, Taps and Still the constant 0.0. Still also sets the generic inertia line to
    // 0. Volume off appends the flat volume line, and tube off appends two more lines after that.
    auto make = [](bool studio, bool volume, InertiaSource inertia, bool tube = true) {
        fx::ProgramVariant v;
        v.studio3D = studio;
        v.volume3D = volume;
        v.inertia = inertia;
        v.rimTube = tube;
        return v;
    };
    // Each row holds the complete block, so the place of an appended line is tested along with its
    // presence. The declarations keep their order in all rows; a constant takes the place of the
    // uniform instead of standing beside it, since GLSL would reject a second declaration of the
    // name.
    const Case cases[] = {
        {make(true, true, InertiaSource::Uniform),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "uniform float fxInertiaPre;\n"},
        {make(false, true, InertiaSource::Taps),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "const float fxInertiaPre = 0.0;\n"},
        {make(false, false, InertiaSource::Taps),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "const float fxInertiaPre = 0.0;\n#define FX_FLAT_VOLUME 1\n"},
        {make(false, true, InertiaSource::Field),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "const float fxInertiaPre = 1.0;\n"},
        {make(false, false, InertiaSource::Field),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "const float fxInertiaPre = 1.0;\n#define FX_FLAT_VOLUME 1\n"},
        // The still twin of the taps compiles the whole inertia block out.
        {make(false, false, InertiaSource::Still),
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "const float fxInertiaPre = 0.0;\n#define FX_FLAT_VOLUME 1\n"},
        // The studio look stays on only where the switch has it.
        {make(true, false, InertiaSource::Uniform),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "uniform float fxInertiaPre;\n#define FX_FLAT_VOLUME 1\n"},
        // The studio look's cell programs without its tube, with the shadows
        // from the pixel's own mask sample.
        {make(true, false, InertiaSource::Still, false),
         "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "const float fxInertiaPre = 0.0;\n#define FX_FLAT_VOLUME 1\n#define FX_NO_RIM_TUBE 1\n#define FX_SHADOW_AT_PIXEL 1\n"},
        {make(true, true, InertiaSource::Taps, false),
         "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
         "const float fxInertiaPre = 0.0;\n#define FX_NO_RIM_TUBE 1\n#define FX_SHADOW_AT_PIXEL 1\n"},
    };
    // Both switches are on for the table, so every 0 on the inertia or 3D line there is the
    // variant's doing.
    fx::ShaderSwitches sw;
    sw.genericInertia = true;
    sw.make3D = true;
    for (const Case& c : cases)
        EXPECT_EQ(fx::DefinitionsBlock(sw, c.variant), c.block);
    // The looks' gradients from the relief pass: one line after the switches.
    sw.reliefFields = true;
    const std::string withRelief =
        "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n#define FX_BRAND 0\n"
        "#define FX_RELIEF_FIELDS 1\nvec2 fxUV;\n";
    // Only the start of the block is compared. The expected text runs on to `vec2 fxUV;` to fix
    // the place of the relief line: after the four switches and before the first declaration.
    EXPECT_EQ(fx::DefinitionsBlock(sw, make(true, true, InertiaSource::Uniform)).substr(0, withRelief.size()),
              withRelief);
    sw.reliefFields = false;
    // Without the switch a variant cannot turn the look on.
    sw.make3D = false;
    // 50 characters are exactly the first two lines, 29 for the inertia line and 21 for the 3D
    // line, each with its line break. The variant asks for the studio look, but the line stays 0:
    // a variant can take a feature away and not add one.
    EXPECT_EQ(fx::DefinitionsBlock(sw, make(true, true, InertiaSource::Uniform)).substr(0, 50),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n");
}

TEST(AssembleEffectSource, AVariantDiffersFromTheFullProgramOnlyInTheDefinitionsBlock)
{
    fx::ShaderSwitches sw;
    sw.genericInertia = true;
    sw.make3D = true;
    const std::string full = fx::AssembleEffectSource(effects::kShardwaltzFS, sw);
    // Passing a default variant must equal passing none, so the overload without a variant stands
    // for the full program.
    EXPECT_EQ(full, fx::AssembleEffectSource(effects::kShardwaltzFS, sw, fx::ProgramVariant{}));
    // Cutting by length works because the definitions block opens the source. Everything after it
    // is the shared part that each variant must repeat byte for byte.
    const std::string rest = full.substr(fx::DefinitionsBlock(sw).size());
    for (fx::InertiaSource inertia :
         {fx::InertiaSource::Uniform, fx::InertiaSource::Field, fx::InertiaSource::Taps, fx::InertiaSource::Still}) {
        for (bool volume : {true, false}) {
            for (bool studio : {true, false}) {
                fx::ProgramVariant v;
                v.studio3D = studio;
                v.volume3D = volume;
                v.inertia = inertia;
                // Runs for 16 combinations: four inertia sources, volume on or off, studio on or
                // off. Joining the variant's own block to the shared rest shows that no choice
                // reaches into the library, the effect or the wrapper.
                EXPECT_EQ(fx::AssembleEffectSource(effects::kShardwaltzFS, sw, v), fx::DefinitionsBlock(sw, v) + rest);
            }
        }
    }
    // The switches the variants set are the ones the texts test.
    EXPECT_NE(rest.find("#ifdef FX_FLAT_VOLUME"), std::string::npos);
    // The shader compares with 0.5 at this point, so one text serves the uniform and both
    // constants: 1.0 takes the branch and 0.0 does not.
    EXPECT_NE(rest.find("if (fxInertiaPre > 0.5)"), std::string::npos);
    EXPECT_NE(rest.find("#if FX_MAKE_3D"), std::string::npos);
}

// ---------------------------------------------------------- effect text edits

TEST(PrepareEffectText, RenamesOnlyTheFirstMain)
{
    EXPECT_EQ(fx::PrepareEffectText("void main()\n{}\nvoid main()\n{}\n"),
              "void fxMainQel()\n{}\nvoid main()\n{}\n");
    // Nothing to rename: a spaced or parameterised main does not match.
    EXPECT_EQ(fx::PrepareEffectText("void main ()\n{}\n"), "void main ()\n{}\n");
    EXPECT_EQ(fx::PrepareEffectText("void main(void)\n{}\n"), "void main(void)\n{}\n");
    EXPECT_EQ(fx::PrepareEffectText(""), "");
    // A mention in a comment before the real entry point takes the rename.
    EXPECT_EQ(fx::PrepareEffectText("// void main()\nvoid main(){}"), "// void fxMainQel()\nvoid main(){}");
}

// The replacement looks at no word boundaries. In `pi_uvw` the middle four characters match,
// giving p + fxUV + w, so a longer name that contains `i_uv` changes too, the same way wherever it
// occurs in the effect. Comments are rewritten like code, while other letter case or a space
// inside the name prevents a match.
TEST(PrepareEffectText, ReplacesEveryIuvAsPlainSubstring)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"vec2 p = i_uv / maxUV;", "vec2 p = fxUV / maxUV;"},
        {"float pi_uvw = 1.0;", "float pfxUVw = 1.0;"},
        {"i_uvi_uv", "fxUVfxUV"},
        {"#define SETUP vec2 uv = i_uv; // i_uv", "#define SETUP vec2 uv = fxUV; // fxUV"},
        {"i_u v", "i_u v"},
        {"I_UV", "I_UV"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::PrepareEffectText(c.in), c.out) << c.in;
    }
}

// Here `i_uv` is read in a helper that stands before `main`, so the replacement has to cover the
// whole text and not just what follows the entry point.
TEST(PrepareEffectText, RenamesMainBeforeSubstitutingIuv)
{
    EXPECT_EQ(fx::PrepareEffectText("vec4 f(){return texture(inputTexture, i_uv);}\nvoid main()\n{ fragColor = f(); }"),
              "vec4 f(){return texture(inputTexture, fxUV);}\nvoid fxMainQel()\n{ fragColor = f(); }");
}

// ---------------------------------------------------------------- guards

TEST(GuardBuiltins, CallBoundaries)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A call is a guarded name with nothing before it that could belong to a longer name, number
    // or member access, followed by an opening parenthesis after optional spaces or tabs. It gains
    // the prefix fx and a capital, and its arguments are scanned as well: in `pow(pow(a, b), c)`
    // both calls change. Everything between the calls keeps its exact spacing.
    const Case cases[] = {
        // Calls at the start of the text and after operators or brackets.
        {"sqrt(x)", "fxSqrt(x)"},
        {"pow(x, y)", "fxPow(x, y)"},
        {"a=-pow(x,y)*log(z)", "a=-fxPow(x,y)*fxLog(z)"},
        {"(smoothstep(a,b,c)+normalize(v).x)", "(fxSmoothstep(a,b,c)+fxNormalize(v).x)"},
        {"\tatan(y, x)", "\tfxAtan(y, x)"},
        {"pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)"},
        // Spaces and tabs before the parenthesis stay where they are.
        {"pow (x, y)", "fxPow (x, y)"},
        {"pow \t (x, y)", "fxPow \t (x, y)"},
        // A line break before the parenthesis is not a call.
        {"pow\n(x, y)", "pow\n(x, y)"},
        {"pow \r\n(x, y)", "pow \r\n(x, y)"},
        // Member access, longer identifiers and digits block the match.
        {"x.pow(y)", "x.pow(y)"},
        {"my_pow(y)", "my_pow(y)"},
        {"2pow(y)", "2pow(y)"},
        {"pow2(y)", "pow2(y)"},
        {"powf(y)", "powf(y)"},
        {"inversesqrt(x)", "inversesqrt(x)"},
        {"Pow(x, y)", "Pow(x, y)"},
        // Not a call: name at the end, or followed by something else.
        {"float pow", "float pow"},
        {"x = sqrt   ", "x = sqrt   "},
        {"float sqrt2 = 1.41;", "float sqrt2 = 1.41;"},
        // log2 is guarded by its own pass; the log pass never touches it.
        {"log2(x)", "fxLog2(x)"},
        {"log2 (x) + log(y)", "fxLog2 (x) + fxLog(y)"},
        {"atan2(y, x)", "atan2(y, x)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::GuardBuiltins(c.in), c.out) << c.in;
    }
}

TEST(GuardBuiltins, GuardedNamesStayAsTheyAre)
{
    // In `fxPow` the name has a capital P and follows a letter, so neither the spelling nor the
    // left boundary lets `pow` match. That is why text that is already guarded passes through
    // unchanged.
    const std::string guarded =
        "fxSmoothstep(a,b,c) fxNormalize(v) fxSqrt(x) fxPow(x,y) fxAtan(y,x) fxLog2(x) fxLog(x)";
    EXPECT_EQ(fx::GuardBuiltins(guarded), guarded);
    // Running the guard twice changes nothing more.
    const std::string once = fx::GuardBuiltins("smoothstep(a,b,normalize(v).x) + sqrt(pow(x,y)) + atan(log2(x), log(y))");
    EXPECT_EQ(once, "fxSmoothstep(a,b,fxNormalize(v).x) + fxSqrt(fxPow(x,y)) + fxAtan(fxLog2(x), fxLog(y))");
    EXPECT_EQ(fx::GuardBuiltins(once), once);
}

TEST(GuardBuiltins, SafeMathBlockCallsTheRealBuiltins)
{
    // The guards themselves must stay on the built-ins: guarding them would recurse.
    const std::string safe = fx::kSafeMathFS;
    // Stops here on an empty text, because the next line reads its first character.
    ASSERT_FALSE(safe.empty());
    EXPECT_EQ(safe[0], '\n');
    // The guards work by limiting the argument before the built-in sees it: a base of 0 is raised
    // to 1e-30, and sqrt of -4 becomes sqrt of 0.
    EXPECT_NE(safe.find("return pow(max(b, 1e-30), e);"), std::string::npos);
    EXPECT_NE(safe.find("return sqrt(max(x, 0.0));"), std::string::npos);
    EXPECT_NE(safe.find("log2(max(x, 1e-30))"), std::string::npos);
    // The guard would alter this block, so the assembly has to insert it as it stands and guard
    // the parts after it separately. Guarding the finished source in one go would turn the `pow`
    // inside `fxPow` into a call to itself.
    EXPECT_NE(fx::GuardBuiltins(safe), safe);
}

// ---------------------------------------------------------------- assembly

const char kTinyEffect[] =
    "float k(vec2 p) { return sqrt(p.x); }\n"
    "void main()\n"
    "{\n"
    "    fragColor = vec4(k(i_uv));\n"
    "}\n";

TEST(AssembleEffectSource, DefinitionsFiniteTestSafeMathThenGuardedLibraryEffectWrapper)
{
    fx::ShaderSwitches sw;
    sw.genericInertia = true;
    sw.make3D = true;
    const std::string source = fx::AssembleEffectSource(kTinyEffect, sw);

    // Library, effect and wrapper are guarded, while the finite test and the safe maths go in
    // unchanged. The order matters as well: GLSL needs a function declared before its use, so the
    // safe maths must precede the guarded calls, and the wrapper must follow the entry point it
    // calls.
    const std::string expected = fx::DefinitionsBlock(sw) + fx::kFiniteFS + fx::kSafeMathFS +
                                 fx::GuardBuiltins(fx::kCommonLibraryFS) +
                                 "float k(vec2 p) { return fxSqrt(p.x); }\n"
                                 "void fxMainQel()\n"
                                 "{\n"
                                 "    fragColor = vec4(k(fxUV));\n"
                                 "}\n" +
                                 fx::GuardBuiltins(fx::kWrapperFS);
    EXPECT_EQ(source, expected);

    // The library and the wrapper really are guarded in the result.
    const std::string tail = source.substr(fx::DefinitionsBlock(sw).size() + std::string(fx::kFiniteFS).size() +
                                           std::string(fx::kSafeMathFS).size());
    // Searching starts after the safe maths, whose own calls to the built-ins would be found
    // otherwise. A guarded name has a capital after fx, so these lower-case searches match
    // unguarded calls only.
    EXPECT_EQ(tail.find("smoothstep("), std::string::npos);
    EXPECT_EQ(tail.find(" normalize("), std::string::npos);
    EXPECT_EQ(tail.find(" pow("), std::string::npos);
    // The absence of plain calls would also hold for a text without any, so these two show that
    // such calls exist and were redirected.
    EXPECT_NE(tail.find("fxSmoothstep(0.0015, 0.005, dl)"), std::string::npos);
    EXPECT_NE(tail.find("fxSqrt(float(k) / 8.0)"), std::string::npos);
}

TEST(AssembleEffectSource, WrapperIsTheOnlyMain)
{
    // Uses default switches: renaming and wrapping do not depend on any of them being set.
    const std::string source = fx::AssembleEffectSource(kTinyEffect, fx::ShaderSwitches{});
    EXPECT_EQ(CountOf(source, "void main()"), 1u);
    EXPECT_EQ(CountOf(source, "void fxMainQel()"), 1u);
    // The wrapper comes last and calls the renamed entry point.
    const std::size_t wrapper = source.rfind("void main()");
    EXPECT_GT(wrapper, source.find("void fxMainQel()"));
    // The search text ends in a semicolon, so it matches a call and not the definition, and it
    // starts at the wrapper so that nothing earlier can satisfy it.
    EXPECT_NE(source.find("fxMainQel();", wrapper), std::string::npos);
    // The wrapper keeps reading i_uv: only the effect text is rewritten.
    EXPECT_NE(source.find("fxUV = i_uv;", wrapper), std::string::npos);
}

// The assembly does not count entry points or report an error. The first `main` is renamed, the
// second is passed on next to the wrapper's own, and it is left to the GLSL compiler to reject the
// pair.
TEST(AssembleEffectSource, SecondMainStaysAndIsNotRenamed)
{
    const std::string source = fx::AssembleEffectSource("void main() {}\nvoid main() {}\n", fx::ShaderSwitches{});
    EXPECT_EQ(CountOf(source, "void fxMainQel()"), 1u);
    EXPECT_EQ(CountOf(source, "void main()"), 2u);  // the effect's second plus the wrapper: fails to compile
}

// ---------------------------------------------------------------- variants

const char kMemoryEffect[] =
    "vec4 fxPre(vec2 p) { return vec4(pow(p.x, 2.0)); }\n"
    "vec4 fxState(vec2 p) { return stateAt(p) * 0.9 + vec4(p, 0.0, 1.0); }\n"
    "void main()\n"
    "{\n"
    "    fragColor = fxPre(i_uv) + preAt(i_uv);\n"
    "}\n";

// What the pre and state sources make of the effect above: calls are guarded and `main` gets a
// name that nothing calls, but `i_uv` stays. The endings of these sources never assign `fxUV`, so
// code that read it would get no coordinate.
const char kMemoryEffectAsVariant[] =
    "vec4 fxPre(vec2 p) { return vec4(fxPow(p.x, 2.0)); }\n"
    "vec4 fxState(vec2 p) { return stateAt(p) * 0.9 + vec4(p, 0.0, 1.0); }\n"
    "void fxUnusedMainQel()\n"
    "{\n"
    "    fragColor = fxPre(i_uv) + preAt(i_uv);\n"
    "}\n";

TEST(AssembleVariants, PreSource)
{
    // The ending limits the result to -65000..65000, so negative values survive, and puts 0
    // wherever the value is not a number. That test reads `v` itself and not the limited copy,
    // because GLSL does not define what clamp makes of a NaN.
    const std::string expected = std::string("#define FX_PRE 1\n"
                                             "vec2 fxUV;\n"
                                             "vec2 fxUV0;\n"
                                             "uniform sampler2D revealField;\n") +
                                 fx::kFiniteFS + fx::kSafeMathFS + fx::GuardBuiltins(fx::kCommonLibraryFS) +
                                 kMemoryEffectAsVariant +
                                 "\nvoid main() { vec4 v = fxPre(i_uv / maxUV); "
                                 "fragColor = mix(clamp(v, vec4(-65000.0), vec4(65000.0)), vec4(0.0), fxIsNaN(v)); }\n";
    EXPECT_EQ(fx::AssemblePreSource(kMemoryEffect), expected);
}

TEST(AssembleVariants, StateSource)
{
    // Differs from the pre source in three places: the define, the function called and the lower
    // limit. With a limit of 0, a component of -3 becomes 0 here, while the pre source would keep
    // -3.
    const std::string expected = std::string("#define FX_STATE 1\n"
                                             "vec2 fxUV;\n"
                                             "vec2 fxUV0;\n"
                                             "uniform sampler2D revealField;\n") +
                                 fx::kFiniteFS + fx::kSafeMathFS + fx::GuardBuiltins(fx::kCommonLibraryFS) +
                                 kMemoryEffectAsVariant +
                                 "\nvoid main() { vec4 v = fxState(i_uv / maxUV); "
                                 "fragColor = mix(clamp(v, vec4(0.0), vec4(65000.0)), vec4(0.0), fxIsNaN(v)); }\n";
    EXPECT_EQ(fx::AssembleStateSource(kMemoryEffect), expected);
}

TEST(AssembleVariants, CarryNoFrameworkWrapperOrSwitches)
{
    for (const std::string& source : {fx::AssemblePreSource(kMemoryEffect), fx::AssembleStateSource(kMemoryEffect)}) {
        // The renamed `fxUnusedMainQel` does not contain this text, because "Unused" splits it, so
        // a hit could only come from the main program's entry point or its wrapper.
        EXPECT_EQ(source.find("fxMainQel"), std::string::npos);
        EXPECT_EQ(source.find("FX_GENERIC_INERTIA"), std::string::npos);
        EXPECT_EQ(source.find("FX_MAKE_3D"), std::string::npos);
        EXPECT_EQ(source.find("inertiaField"), std::string::npos);
        // The single `main` is the generated ending, since the effect's own has been renamed.
        EXPECT_EQ(CountOf(source, "void main()"), 1u);
    }
}

// ---------------------------------------------------------------- texts

TEST(CommonLibraryText, BannersAndDeclarationOrder)
{
    const std::string lib = fx::kCommonLibraryFS;
    ASSERT_FALSE(lib.empty());
    EXPECT_EQ(lib[0], '\n');
    // GLSL needs each function before its first use; this is the documented order.
    const std::vector<std::string> order = {
        "QelFX common",
        "uniform vec2 maxUV;",
        "uniform sampler2D maskField;",
        "uniform vec2 fieldTexel;",
        "uniform float beatClock;",
        "uniform sampler2D motionField;",
        "vec4 motionAt(vec2 p)",
        "uniform sampler2D physField;",
        "vec2 bodyVel(vec2 p)",
        "vec2 inertiaD(vec2 p)",
        "uniform sampler2D stateTex;",
        "uniform vec2 stateTexel;",
        "uniform float stateDt;",
        "uniform int stateIter;",
        "uniform sampler2D echoTex0;",
        "uniform sampler2D echoTex3;",
        "uniform vec4 echoAge;",
        "uniform int echoCount;",
        "vec4 echoAt(int i, vec2 p)",
        "vec4 stateAt(vec2 p)",
        "vec4 stateCell(vec2 p)",
        "uniform sampler2D preTex;",
        "uniform vec2 preTexel;",
        "vec4 preAt(vec2 p)",
        "vec4 preCell(vec2 p)",
        "#define PI 3.14159265359",
        "#define TAU 6.28318530718",
        "float ASPECT()",
        "float PX()",
        "vec2 toP(vec2 uv)",
        "vec2 toUV(vec2 P)",
        "mat2 rot2(float a)",
        "float hash11(float p)",
        "float hash21(vec2 p)",
        "vec2 hash22(vec2 p)",
        "vec3 hash32(vec2 p)",
        "float vnoise(vec2 p)",
        "vec3 _m289(vec3 x)",
        "vec4 _m289(vec4 x)",
        "vec4 _perm(vec4 x)",
        "vec4 _tis(vec4 r)",
        "float snoise(vec3 v)",
        "float fbm2(vec2 p)",
        "float fbm3(vec3 p)",
        "float luma(vec3 c)",
        "vec4 srcPM(vec2 p)",
        "vec3 srcRGB(vec2 p)",
        "float maskAt(vec2 p)",
        "vec4 field(vec2 p)",
        "vec3 vol3D(vec3 col, vec2 uv, float amt)",
        "vec4 vol3DPM(vec4 pm, vec2 uv, float amt)",
        "vec2 fieldGrad(vec2 p, int ch)",
        "vec3 grad4(float t,",
        "vec3 hex(int h)",
        "vec4 outPM(vec3 c, float a)",
        "vec4 safePM(vec4 c)",
        "vec4 over(vec4 top, vec4 under)",
        "end common",
        "vec2 bodyVelP(vec2 p)",
        "vec2 inertiaP(vec2 p)",
        "vec4 rimTube3(",
        "vec4 make3DPM(",
        "void hudOver(inout vec3 col, inout float alpha, vec4 hud)",
        "uniform sampler2D brandTex;",
        "uniform float brandRow;",
        "uniform int brandLines;",
        "uniform sampler2D brandLogo;",
        "uniform vec4 brandLogoInfo;",
        "uniform vec2 brandLogoPos;",
        "vec4 brandScreen(vec4 col, vec2 uv)",
    };
    std::size_t last = 0;
    // Each item must start no earlier than the one before it, so a new declaration belongs in the
    // list at the place it has in the library. The `end common` banner is no end of the text: more
    // functions and uniforms follow it. Both `_m289` overloads are listed with their parameter
    // types, which keeps each item unique.
    for (const std::string& item : order) {
        const std::size_t pos = lib.find(item);
        // Stops the test on a text that is not found. The value npos is larger than any position,
        // so it would pass the order check and then make every later item look out of order.
        ASSERT_NE(pos, std::string::npos) << item;
        // A unique match makes the position meaningful: with a second copy, say in a comment
        // higher up, `find` would report that one instead of the declaration.
        EXPECT_EQ(CountOf(lib, item), 1u) << item;
        EXPECT_GE(pos, last) << item << " is out of order";
        last = pos;
    }
    // The banner opens the text: it comes before any declaration.
    EXPECT_LT(lib.find("QelFX common"), lib.find("uniform"));
}

TEST(CommonLibraryText, DeclaresNoHeaderUniforms)
{
    // The quickstart header declares these; a second declaration fails to compile.
    const std::string lib = fx::kCommonLibraryFS;
    // These are plain substrings, so `uniform float time` would also be found at the start of a
    // longer name such as `uniform float timeScale`; library uniforms must avoid such prefixes.
    // `#version` is listed because GLSL allows only white space and comments before it, and the
    // library lands in the middle of the source.
    for (const char* decl : {"uniform vec2 resolution", "uniform float time", "uniform sampler2D inputTexture",
                             "uniform float Scope", "uniform float Inertia", "out vec4 fragColor", "#version"}) {
        EXPECT_EQ(lib.find(decl), std::string::npos) << decl;
    }
}

TEST(ShardwaltzText, FitsTheEffectContract)
{
    const std::string fxText = effects::kShardwaltzFS;
    // The framework adds the inertial displacement only to effects that read
    // neither the body velocity nor the spring themselves.
    EXPECT_EQ(fxText.find("bodyVel"), std::string::npos);
    // The search is case-sensitive and matches parts of names: it catches `inertiaD`, `inertiaP`
    // and `inertiaField`, but not `Inertia` with a capital. The same goes for `bodyVel`, which
    // covers `bodyVelP` too.
    EXPECT_EQ(fxText.find("inertia"), std::string::npos);
    // One entry point, and it comes after the helper block.
    EXPECT_EQ(CountOf(fxText, "void main()"), 1u);
    // The closing banner contains this text as well. If the opening one were lost, the search
    // would land 4 characters into the closing banner, and the check that `open` lies before
    // `close` would fail.
    const std::size_t open = fxText.find("ORVA helpers");
    const std::size_t close = fxText.find("end ORVA helpers");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    EXPECT_LT(open, close);
    EXPECT_LT(close, fxText.find("void main()"));

    fx::ShaderSwitches sw;
    sw.genericInertia = true;
    sw.make3D = true;
    const std::string source = fx::AssembleEffectSource(fxText, sw);
    EXPECT_EQ(CountOf(source, "void fxMainQel()"), 1u);
    EXPECT_EQ(CountOf(source, "void main()"), 1u);
    // Only the wrapper still reads i_uv.
    const std::size_t wrapper = source.rfind("void main()");
    // Equal positions mean that the first `i_uv` of the whole source lies in the wrapper. One left
    // over in the effect, or one written in the library, would be found earlier and give a smaller
    // number.
    EXPECT_EQ(source.find("i_uv"), source.find("i_uv", wrapper));
}

}  // namespace
