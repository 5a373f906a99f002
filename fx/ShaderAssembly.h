#pragma once

#include <string>

namespace fx {

// The one test for values that are not finite, on the bits (fxIsFinite,
// fxIsNaN, fxFiniteOrZero): every guard against NaN or infinity uses it.
// Embedded from Finite.glsl; starts with a newline. Effect programs get it
// before kSafeMathFS, pipeline programs through WithFiniteTest.
extern const char kFiniteFS[];

// Guarded replacements of fragile GLSL built-ins (fxPow, fxSqrt, fxLog,
// fxLog2, fxAtan, fxNormalize, fxSmoothstep). Embedded from SafeMath.glsl;
// starts with a newline. Not passed through GuardBuiltins, so the guards
// call the real built-ins.
extern const char kSafeMathFS[];

// The framework main: inertial displacement, the effect's fxMainQel, studio
// 3D look, motion reveal and brand kit, each behind its FX_ switch.
// Embedded from Wrapper.glsl: a newline followed by "void main()".
extern const char kWrapperFS[];

// Feature switches compiled into the effect program.
struct ShaderSwitches {
    bool genericInertia = false;
    bool make3D = false;
    bool revealEnabled = false;
    bool brandEnabled = false;
    // The 3D looks read their gradients from the pipeline's relief pass
    // (studioRelief, volumeRelief) instead of four mask-field samples.
    bool reliefFields = false;
};

// Where the wrapper takes the inertial displacement from: the full
// program's run-time choice by fxInertiaPre, or only the inertiaField read,
// or only the nine taps of the spring field; or nowhere (Still): the block
// is compiled out, for the screen cells where the taps' offset is exactly 0.
enum class InertiaSource { Uniform, Field, Taps, Still };

// A variant of the effect program: blocks that a frame's values leave without
// effect are compiled out, because the renderer pays for a block a uniform
// switches off as if it ran. The default is the full program.
struct ProgramVariant {
    bool studio3D = true;  // false: FX_MAKE_3D reads 0
    bool volume3D = true;  // false: FX_FLAT_VOLUME is defined, vol3D returns its colour
    InertiaSource inertia = InertiaSource::Uniform;
    bool blocks = false;  // true: the effect's per-block text, reading the block texture
    // false: FX_NO_RIM_TUBE and FX_SHADOW_AT_PIXEL are defined, the studio
    // look's outline tube is left out and its shadows come from the pixel's
    // own mask sample, for the screen cells where the mask field keeps the
    // tube at 0 and both shadows constant.
    bool rimTube = true;

    bool operator==(const ProgramVariant& other) const
    {
        return studio3D == other.studio3D && volume3D == other.volume3D && inertia == other.inertia &&
               blocks == other.blocks && rimTube == other.rimTube;
    }
};

// Renames calls of smoothstep, normalize, sqrt, pow, atan, log2 and log to
// their fx-prefixed guards. A name counts as a call when it starts the text
// or follows a character other than a letter, digit, '.' or '_', and when
// the next character after spaces and tabs is '('.
std::string GuardBuiltins(std::string text);

// The four #define switches and the framework's global declarations. A
// variant turns FX_MAKE_3D to 0, declares fxInertiaPre as a constant in place
// of the uniform (Still also turns FX_GENERIC_INERTIA to 0), and adds "#define FX_FLAT_VOLUME 1" and
// "#define FX_NO_RIM_TUBE 1" after the last line.
std::string DefinitionsBlock(const ShaderSwitches& switches, const ProgramVariant& variant = {});

// The effect text as the main program sees it: its first "void main()" is
// renamed to "void fxMainQel()" and every "i_uv" reads "fxUV".
std::string PrepareEffectText(const std::string& effectSource);

// Effect program source (without the quickstart header): definitions,
// safe-math, then the guarded library, prepared effect text and wrapper.
// Variants differ from the full program only in the definitions block.
std::string AssembleEffectSource(const std::string& effectSource, const ShaderSwitches& switches,
                                 const ProgramVariant& variant = {});

// The block texture's declarations and reader fxBlock (block_values.glsl),
// and the block pass's main, which writes fxBlockValues of the texel's block
// (block_main.glsl).
extern const char kBlockValuesFS[];
extern const char kBlockMainFS[];

// The effect text of the per-block path: the effect's text before its main,
// the block texture's declarations, then `blockSource` (fxBlockValues and the
// main that reads the block values).
std::string BlockEffectText(const std::string& effectSource, const std::string& blockSource);

// Source of the block pass program, from BlockEffectText's result: the
// effect's main is kept under another name and the block pass main calls
// fxBlockValues.
std::string AssembleBlockPassSource(const std::string& blockEffectText);

// The one-line mains of the pre-pass and state variants (PreMain.glsl,
// StateMain.glsl; each a newline, then the main): they call fxPre or fxState
// and write its value clamped to the half-float range (the state's to 0 and
// up). Clamping NaN is undefined in GLSL, so a NaN component is written as 0
// and cannot settle in the memory that is carried from frame to frame.
extern const char kPreMainFS[];
extern const char kStateMainFS[];

// Sources of the pre-pass and state variants: the effect's own main is kept
// under another name and a one-line main calls fxPre or fxState.
std::string AssemblePreSource(const std::string& effectSource);
std::string AssembleStateSource(const std::string& effectSource);

} // namespace fx
