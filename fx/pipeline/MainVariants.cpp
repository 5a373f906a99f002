#include "fx/pipeline/MainVariants.h"

#include "fx/pipeline/PassUtil.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScopedBindings.h"
#include "quickstart/FragmentSource.h"
#include "quickstart/Plugin.h"

namespace fx {

namespace {

constexpr bool MarksUnitFree()
{
    for (const MainInputSlot& slot : kMainInputs)
        if (slot.unit == InertiaTiles::kMarksUnit)
            return false;
    return true;
}
static_assert(MarksUnitFree(), "the cell marks' unit is one of the main pass's inputs");

struct WarmUpProgram {
    ffglex::ShaderProgram* program;
    const EffectUniforms* uniforms;
    const CellUniforms* cells;  // drawn by cells when set
};

// Draws each program once. The renderer compiles a program for the formats
// and sampler states it meets at a draw, so the stand-ins match the main
// pass's (kMainInputs: an 8-bit input, output and pictures, float fields,
// linear filtering, clamped edges) on the same units, with sizes that are not
// powers of two, like the field's and most inputs'.
void DrawOnce(const std::vector<WarmUpProgram>& programs, const ffglex::ScreenQuad& quad, const MainPassUnits& with,
              InertiaTiles* tiles)
{
    // One stand-in per format the used inputs need.
    constexpr GLenum kFormats[] = {GL_RGBA8, GL_RGBA16F, GL_RGBA32F};
    constexpr size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);
    ffglex::FramebufferTexture target, standIns[kFormatCount];
    auto standInIndex = [&](GLenum format) {
        size_t i = 0;
        while (i + 1 < kFormatCount && kFormats[i] != format)
            ++i;
        return i;
    };
    bool made = target.Initialise(3, 3, GL_RGBA8);
    bool needed[kFormatCount] = {};
    for (const MainInputSlot& slot : kMainInputs)
        if (with.Uses(slot.input))
            needed[standInIndex(with.StandInFormat(slot.input))] = true;
    for (size_t i = 0; i < kFormatCount && made; ++i)
        made = !needed[i] || standIns[i].Initialise(3, 3, kFormats[i]);
    if (made) {
        // The full program (the first) reads the inertia field also where
        // the main pass leaves its unit empty (outputs that are not big), a
        // renderer state of its own: it is drawn both ways.
        for (const WarmUpProgram& p : programs) {
            ffglex::ScopedProgramBinding bound(p.program->ProgramId());
            for (int draw = 0; draw < (&p == &programs.front() ? 2 : 1); ++draw) {
                TextureUnits bindings;
                for (const MainInputSlot& slot : kMainInputs) {
                    if (!with.Uses(slot.input) || (draw == 1 && slot.input == MainInput::Inertia))
                        continue;
                    p.uniforms->Bind(bindings, slot.input,
                                     standIns[standInIndex(with.StandInFormat(slot.input))].Texture());
                }
                if (p.cells && tiles) {
                    // The stand-in marks are 0: the cells a frame leaves still.
                    ffglex::ScopedFramebufferBinding drawTarget(target.FramebufferId());
                    glViewport(0, 0, target.Width(), target.Height());
                    tiles->Draw(*p.cells, quad, false);
                } else {
                    DrawPass(quad, target);
                }
            }
        }
        // The marking programs, on a field stand-in of 17 texels a side, so
        // that its 8 x 8 texel blocks are 3 a side, not a power of two, as a
        // field's are.
        if (tiles) {
            ffglex::FramebufferTexture field;
            if (field.Initialise(17, 17, SlotOf(MainInput::Physics).standIn)) {
                static_assert(SlotOf(MainInput::Physics).standIn == SlotOf(MainInput::Mask).standIn,
                              "the stand-in field serves as both fields");
                tiles->Mark(quad, field.Texture(), field.Width(), field.Height(), 3.0f, 3.0f, 1.0f, field.Texture(),
                            field.Width(), field.Height());
            }
            field.Release();
        }
    }
    // When a stand-in cannot be made, the first frame of a program compiles it.
    target.Release();
    for (ffglex::FramebufferTexture& standIn : standIns)
        standIn.Release();
}

}  // namespace

bool MainPassUnits::Uses(MainInput input) const
{
    switch (input) {
    case MainInput::Motion:
        return motion;
    case MainInput::Reveal:
        return reveal;
    case MainInput::Echo0:
    case MainInput::Echo1:
    case MainInput::Echo2:
    case MainInput::Echo3:
        return echoes;
    case MainInput::State:
        return state;
    case MainInput::Pre:
        return pre;
    case MainInput::Blocks:
        return blocks;
    default:
        return true;  // the input, the fields and the inertia field
    }
}

GLenum MainPassUnits::StandInFormat(MainInput input) const
{
    const GLenum format = SlotOf(input).standIn;
    return format == kPreFormatStandIn ? preFormat : format;
}

ProgramVariant ChooseVariant(const ShaderSwitches& switches, bool volumeVariants, float studio3D, float volume3D,
                             bool bigOutput, bool blockVariants, bool blocksReady)
{
    if (blockVariants && !blocksReady)
        return ProgramVariant{};
    ProgramVariant v;
    v.studio3D = switches.make3D && studio3D > 0.001f;
    v.volume3D = !volumeVariants || !(volume3D <= 0.001f);
    if (switches.genericInertia)
        v.inertia = bigOutput ? InertiaSource::Field : InertiaSource::Taps;
    v.blocks = blockVariants;
    return v;
}

void MainVariants::Compose(const std::string& effectSource, const ShaderSwitches& switches_, bool volumeVariants_,
                           const std::string& blockEffectText)
{
    switches = switches_;
    volumeVariants = volumeVariants_;
    blockVariants = !blockEffectText.empty();
    variants.clear();
    std::vector<bool> volume = {true};
    if (volumeVariants)
        volume.push_back(false);
    std::vector<InertiaSource> inertia = {InertiaSource::Uniform};
    if (switches.genericInertia)
        inertia = {InertiaSource::Taps, InertiaSource::Field, InertiaSource::Still};
    std::vector<bool> studio = {false};
    if (switches.make3D)
        studio.push_back(true);
    for (bool look : studio) {
        for (InertiaSource source : inertia) {
            // The programs drawn by cells have twins without the studio
            // look's tube, for the cells where it cannot show.
            std::vector<bool> tube = {true};
            if (look && (source == InertiaSource::Taps || source == InertiaSource::Still))
                tube.push_back(false);
            for (bool withTube : tube) {
                for (bool shading : volume) {
                    Variant entry;
                    entry.variant.studio3D = look;
                    entry.variant.volume3D = shading;
                    entry.variant.inertia = source;
                    entry.variant.blocks = blockVariants;
                    entry.variant.rimTube = withTube;
                    if (entry.variant == ProgramVariant{})
                        continue;  // the full program's own text
                    entry.text =
                        AssembleEffectSource(blockVariants ? blockEffectText : effectSource, switches, entry.variant);
                    variants.push_back(std::move(entry));
                }
            }
        }
    }
}

bool MainVariants::Build(const ffglqs::Plugin& plugin, ffglex::ShaderProgram& fullProgram,
                         const EffectUniforms& fullUniforms, const ffglex::ScreenQuad& quad,
                         const MainPassUnits& units, InertiaTiles* tiles)
{
    // Three cells a side: marks whose sides are not powers of two, like a
    // frame's (the renderer compiles per sampler state, which tells powers of
    // two apart); the cells beyond the 3 x 3 warm-up target draw nothing.
    if (tiles && !tiles->Prepare(3 * InertiaTiles::kCellPixels, 3 * InertiaTiles::kCellPixels))
        tiles = nullptr;
    std::vector<WarmUpProgram> programs = {{&fullProgram, &fullUniforms, nullptr}};
    for (Variant& entry : variants) {
        const InertiaSource source = entry.variant.inertia;
        entry.cells = tiles && source != InertiaSource::Uniform;
        if ((source == InertiaSource::Still || !entry.variant.rimTube) && !entry.cells)
            continue;
        const std::string fragment = ffglqs::GenerateFragmentSource(plugin, entry.text);
        if (entry.cells ? !InertiaTiles::BuildCellProgram(entry.program, fragment, entry.cellUniforms)
                        : !entry.program.Build(plugin.GetVertexCode(), fragment))
            return false;
        entry.uniforms.Locate(entry.program);
        programs.push_back({&entry.program, &entry.uniforms, entry.cells ? &entry.cellUniforms : nullptr});
    }
    const Viewport saved = Viewport::Current();
    GLint hostProgram = 0;
    GLint hostActiveTexture = GL_TEXTURE0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &hostProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &hostActiveTexture);
    MainPassUnits with = units;
    with.blocks = blockVariants;
    DrawOnce(programs, quad, with, tiles);
    saved.Apply();
    glUseProgram(static_cast<GLuint>(hostProgram));
    glActiveTexture(static_cast<GLenum>(hostActiveTexture));
    return true;
}

void MainVariants::Release()
{
    for (Variant& entry : variants) {
        entry.program.Release();
        entry.cells = false;
    }
}

MainVariants::CellPair MainVariants::Cells(const ProgramVariant& variant)
{
    CellPair pair;
    if ((variant.inertia != InertiaSource::Taps && variant.inertia != InertiaSource::Field) || !variant.rimTube)
        return pair;
    ProgramVariant twin = variant;
    twin.inertia = InertiaSource::Still;
    ProgramVariant plainTaps = variant, plainStill = twin;
    plainTaps.rimTube = plainStill.rimTube = false;
    for (Variant& entry : variants) {
        if (!entry.cells || !entry.program.IsReady())
            continue;
        if (entry.variant == variant)
            pair.taps = &entry;
        else if (entry.variant == twin)
            pair.still = &entry;
        else if (variant.studio3D && entry.variant == plainTaps)
            pair.tapsNoTube = &entry;
        else if (variant.studio3D && entry.variant == plainStill)
            pair.stillNoTube = &entry;
    }
    if (!pair.taps || !pair.still)
        pair = CellPair{};
    if (!pair.tapsNoTube || !pair.stillNoTube)
        pair.tapsNoTube = pair.stillNoTube = nullptr;
    return pair;
}

bool MainVariants::DrawsByCells(const ProgramVariant& variant) const
{
    return const_cast<MainVariants*>(this)->Cells(variant).taps != nullptr;
}

MainVariants::Variant* MainVariants::Find(const ProgramVariant& variant)
{
    for (Variant& entry : variants)
        if (entry.variant == variant && entry.program.IsReady())
            return &entry;
    return nullptr;
}

}  // namespace fx
