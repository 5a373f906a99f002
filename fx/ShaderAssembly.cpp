/*
 * Puts GLSL program sources together by editing text. Each program has the same order: defines and
 * global declarations, the finite test and safe-math helpers, then the library, the effect text
 * and a main, these last three passed through GuardBuiltins. The main program takes its defines
 * from DefinitionsBlock and keeps the effect's main as a function beside the wrapper; the block,
 * pre and state programs go through AssembleVariant. The searches are exact, so an effect has to
 * spell its entry point "void main()".
 */
#include "fx/ShaderAssembly.h"

#include "fx/CommonLibrary.h"

#include <cstddef>

namespace fx {

namespace {

// AssembleVariant does not use DefinitionsBlock, so these globals are declared here for the block,
// pre and state programs.
const char kVariantDeclarations[] =
    "vec2 fxUV;\n"
    "vec2 fxUV0;\n"
    "uniform sampler2D revealField;\n";

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Text without a match is left as it is, with no error.
void ReplaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t pos = text.find(from);
    if (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
    }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t pos = text.find(from);
    while (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
        // The search goes on behind the inserted text, so a replacement that contains the searched
        // string is not replaced again.
        pos = text.find(from, pos + to.size());
    }
}

// Renames the calls of one built-in in place. Each hit is checked on both sides: the character
// before must not continue a name, and a parenthesis must follow. Other hits are left alone and
// the search moves on by one character.
void GuardPass(std::string& text, const std::string& name, const std::string& guarded) {
    std::size_t pos = text.find(name);
    while (pos != std::string::npos) {
        bool startsWord = true;
        if (pos > 0) {
            const char before = text[pos - 1];
            // Keeps longer names whole: in "inversesqrt(x)" the hit for sqrt follows an "e" and is
            // skipped. The dot keeps member names out.
            startsWord = !IsAsciiLetterOrDigit(before) && before != '.' && before != '_';
        }
        std::size_t next = pos + name.size();
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
            ++next;
        }
        const bool isCall = next < text.size() && text[next] == '(';
        if (startsWord && isCall) {
            // Only the name is exchanged; spaces before the parenthesis and the arguments stay, so
            // "pow (a, b)" becomes "fxPow (a, b)".
            text.replace(pos, name.size(), guarded);
            pos = text.find(name, pos + guarded.size());
        } else {
            pos = text.find(name, pos + 1);
        }
    }
}

std::string AssembleVariant(const std::string& effectSource, const char* define, const char* variantMain) {
    std::string effect = effectSource;
    // A program can have only one main, and variantMain brings it. The effect's own is renamed
    // rather than cut out, so the rest of its text needs no parsing.
    ReplaceFirst(effect, "void main()", "void fxUnusedMainQel()");
    std::string guarded = GuardBuiltins(std::string(kCommonLibraryFS) + effect + variantMain);
    std::string source = define;
    source += kVariantDeclarations;
    source += kFiniteFS;
    source += kSafeMathFS;
    source += guarded;
    return source;
}

} // namespace

std::string GuardBuiltins(std::string text) {
    // Order matters: log2 is guarded before log, and the log pass then leaves
    // "log2(" alone because a digit follows the name.
    static const char* const kPasses[][2] = {
        {"smoothstep", "fxSmoothstep"},
        {"normalize", "fxNormalize"},
        {"sqrt", "fxSqrt"},
        {"pow", "fxPow"},
        {"atan", "fxAtan"},
        {"log2", "fxLog2"},
        {"log", "fxLog"},
    };
    for (const auto& pass : kPasses) {
        GuardPass(text, pass[0], pass[1]);
    }
    return text;
}

std::string DefinitionsBlock(const ShaderSwitches& switches, const ProgramVariant& variant) {
    std::string text;
    text += "#define FX_GENERIC_INERTIA ";
    // The conditional applies to the whole "and" expression: 1 needs both the switch and a variant
    // that is not Still.
    text += switches.genericInertia && variant.inertia != InertiaSource::Still ? "1\n" : "0\n";
    text += "#define FX_MAKE_3D ";
    text += switches.make3D && variant.studio3D ? "1\n" : "0\n";
    text += "#define FX_MOTION_REVEAL ";
    text += switches.revealEnabled ? "1\n" : "0\n";
    text += "#define FX_BRAND ";
    text += switches.brandEnabled ? "1\n" : "0\n";
    if (switches.reliefFields)
        text += "#define FX_RELIEF_FIELDS 1\n";
    text += "vec2 fxUV;\n";
    text += "vec2 fxUV0;\n";
    text += "uniform sampler2D revealField;\n";
    text += "uniform sampler2D inertiaField;\n";
    // A constant in place of the uniform: the compiler drops the branch of
    // the inertia source that the frame does not use.
    switch (variant.inertia) {
    case InertiaSource::Field:
        text += "const float fxInertiaPre = 1.0;\n";
        break;
    case InertiaSource::Taps:
    case InertiaSource::Still:
        text += "const float fxInertiaPre = 0.0;\n";
        break;
    default:
        text += "uniform float fxInertiaPre;\n";
        break;
    }
    if (!variant.volume3D)
        text += "#define FX_FLAT_VOLUME 1\n";
    if (!variant.rimTube)
        text += "#define FX_NO_RIM_TUBE 1\n#define FX_SHADOW_AT_PIXEL 1\n";
    return text;
}

std::string PrepareEffectText(const std::string& effectSource) {
    std::string text = effectSource;
    ReplaceFirst(text, "void main()", "void fxMainQel()");
    // This matches inside longer names as well, so an identifier that merely contains i_uv changes
    // with it.
    ReplaceAll(text, "i_uv", "fxUV");
    return text;
}

std::string AssembleEffectSource(const std::string& effectSource, const ShaderSwitches& switches,
                                 const ProgramVariant& variant) {
    std::string source = DefinitionsBlock(switches, variant);
    source += kFiniteFS;
    source += kSafeMathFS;
    source += GuardBuiltins(std::string(kCommonLibraryFS) + PrepareEffectText(effectSource) + kWrapperFS);
    return source;
}

std::string BlockEffectText(const std::string& effectSource, const std::string& blockSource) {
    // A text without "void main()" is taken whole, since substr with npos as its length runs to
    // the end. Helpers that the effect defines after its main are cut off and are not available to
    // the block source.
    return effectSource.substr(0, effectSource.find("void main()")) + kBlockValuesFS + blockSource;
}

std::string AssembleBlockPassSource(const std::string& blockEffectText) {
    return AssembleVariant(blockEffectText, "#define FX_BLOCKS 1\n", kBlockMainFS);
}

std::string AssemblePreSource(const std::string& effectSource) {
    return AssembleVariant(effectSource, "#define FX_PRE 1\n", kPreMainFS);
}

std::string AssembleStateSource(const std::string& effectSource) {
    return AssembleVariant(effectSource, "#define FX_STATE 1\n", kStateMainFS);
}

} // namespace fx
