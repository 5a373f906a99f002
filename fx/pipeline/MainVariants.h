#pragma once
// The effect's main program in variants chosen per frame on the CPU. The
// renderer pays for a block that a uniform switches off as if it ran, so a
// frame draws with a program whose blocks its values leave without effect
// are compiled out: the studio 3D look while it is off, the volume shading
// while the effect's volume amount is 0, and the inertia source the output
// size does not use. Every program is built and drawn once when the instance
// is initialised, so that a frame switching variants (a slider moved
// mid-show) costs no more than any other; programs are shared between
// instances by their text.
#include <string>
#include <vector>

#include <GL/glew.h>

#include "fx/ShaderAssembly.h"
#include "fx/pipeline/InertiaTiles.h"
#include "fx/pipeline/Stages.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace ffglqs {
class Plugin;
}

namespace fx {

// The program for a frame: the variant without the blocks the frame leaves
// unused (which is the full program, ProgramVariant{}, when it leaves none).
// `studio3D` and `volume3D` are the values the program's uniforms get; a
// block is left out only where the full program's own test
// would skip it, not-a-number included. With `blockVariants` the variants
// read the per-block values, and a frame whose block values are not ready
// (`blocksReady` false) draws with the full program.
ProgramVariant ChooseVariant(const ShaderSwitches& switches, bool volumeVariants, float studio3D, float volume3D,
                             bool bigOutput, bool blockVariants = false, bool blocksReady = false);

// What the main pass binds besides the input, the mask field, the physics
// field and the inertia field, so that the draw at initialisation meets the
// same formats (each input's stand-in format is in kMainInputs).
struct MainPassUnits {
    bool motion = false;  // motionField
    bool reveal = false;  // revealField
    bool echoes = false;  // echoTex0 to echoTex3
    bool state = false;   // stateTex
    bool pre = false;     // preTex, in preFormat
    GLenum preFormat = GL_RGBA16F;
    bool blocks = false;  // fxBlocks

    // Whether the warm-up draw binds this input.
    bool Uses(MainInput input) const;
    // The format of the input's stand-in.
    GLenum StandInFormat(MainInput input) const;
};

class MainVariants {
public:
    // Composes the text of every variant (at construction): without the
    // studio look, and with it when the switches have it; with and without
    // the volume shading when `volumeVariants`; with each inertia source when
    // the switches have generic inertia. A variant with the full program's
    // text is left out. With a `blockEffectText` (BlockEffectText) every
    // variant is made from it and reads the per-block values. The studio
    // variants with the taps and Still sources also come without the
    // studio look's tube.
    void Compose(const std::string& effectSource, const ShaderSwitches& switches, bool volumeVariants,
                 const std::string& blockEffectText = std::string());

    // Builds every variant with the plugin's fragment header and vertex stage,
    // and locates their uniforms, then draws each and the full program (whose
    // uniforms `fullUniforms` holds) once into a small target with textures
    // bound as the main pass binds them, so that the renderer's compile at a
    // program's first draw happens here. The viewport, the framebuffers, the
    // current program and the active unit are restored. False on the first
    // program that fails (those built stay until Release).
    // With `tiles` (built, and the context can draw by cells) the taps and
    // field variants and their Still twins are built with the cell stages and drawn
    // by cells, and the marking programs are drawn too; without, the Still
    // variants and those without the tube are not built.
    bool Build(const ffglqs::Plugin& plugin, ffglex::ShaderProgram& fullProgram, const EffectUniforms& fullUniforms,
               const ffglex::ScreenQuad& quad, const MainPassUnits& units, InertiaTiles* tiles = nullptr);
    void Release();

    ProgramVariant Choose(float studio3D, float volume3D, bool bigOutput, bool blocksReady = false) const
    {
        return ChooseVariant(switches, volumeVariants, studio3D, volume3D, bigOutput, blockVariants, blocksReady);
    }
    bool BlockVariants() const { return blockVariants; }
    struct Variant {
        ProgramVariant variant;
        std::string text;  // without the quickstart header
        ffglex::ShaderProgram program;
        EffectUniforms uniforms;
        bool cells = false;  // built with the cell stages (InertiaTiles)
        CellUniforms cellUniforms;
    };
    // The programs that draw a taps or field variant by cells: the variant
    // over the marked cells, its Still twin over the others; both null unless
    // both were built so. For a studio taps variant also both without the
    // studio look's tube, for the cells where it cannot show; both null
    // unless both were built.
    struct CellPair {
        Variant* taps = nullptr;  // the inertia source's, taps or field
        Variant* still = nullptr;
        Variant* tapsNoTube = nullptr;
        Variant* stillNoTube = nullptr;
    };
    CellPair Cells(const ProgramVariant& variant);
    bool DrawsByCells(const ProgramVariant& variant) const;
    // The built variant; null for the full program and for variants that
    // are not built.
    Variant* Find(const ProgramVariant& variant);
    const std::vector<Variant>& Variants() const { return variants; }

private:
    ShaderSwitches switches;
    bool volumeVariants = false;
    bool blockVariants = false;
    std::vector<Variant> variants;
};

}  // namespace fx
