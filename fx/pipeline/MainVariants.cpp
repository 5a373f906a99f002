#include "fx/pipeline/MainVariants.h"

#include "fx/pipeline/BlockValues.h"
#include "fx/pipeline/FrameMemory.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScopedBindings.h"
#include "quickstart/FragmentSource.h"
#include "quickstart/Plugin.h"

namespace fx {

namespace {

// Draws each program once. The renderer compiles a program for the formats
// and sampler states it meets at a draw, so the stand-ins match the main
// pass's (an 8-bit input, output and pictures, float fields, linear
// filtering, clamped edges) on the same units, with sizes that are not powers
// of two, like the field's and most inputs'.
void DrawOnce(const std::vector<ffglex::ShaderProgram*>& programs, const ffglex::ScreenQuad& quad,
              const MainPassUnits& with)
{
    ffglex::FramebufferTexture target, picture, field, pre, blocks;
    if (target.Initialise(3, 3, GL_RGBA8) && picture.Initialise(3, 3, GL_RGBA8) &&
        field.Initialise(3, 3, GL_RGBA16F) && (!with.pre || pre.Initialise(3, 3, with.preFormat)) &&
        (!with.blocks || blocks.Initialise(3, 3, GL_RGBA32F))) {
        struct Unit {
            bool used;
            int unit;
            const char* sampler;
            GLuint texture;
        };
        const Unit units[] = {
            {true, 0, "inputTexture", picture.Texture()},
            {true, 1, "maskField", field.Texture()},
            {with.motion, 3, "motionField", field.Texture()},
            {with.pre, PrePass::kUnit, "preTex", pre.Texture()},
            {true, 5, "physField", field.Texture()},
            {with.reveal, 6, "revealField", picture.Texture()},
            {with.state, MemoryPass::kUnit, "stateTex", field.Texture()},
            {with.echoes, EchoRing::kFirstUnit, "echoTex0", picture.Texture()},
            {with.echoes, EchoRing::kFirstUnit + 1, "echoTex1", picture.Texture()},
            {with.echoes, EchoRing::kFirstUnit + 2, "echoTex2", picture.Texture()},
            {with.echoes, EchoRing::kFirstUnit + 3, "echoTex3", picture.Texture()},
            {true, 15, "inertiaField", field.Texture()},
            {with.blocks, BlockValues::kUnit, "fxBlocks", blocks.Texture()},
        };
        // The full program (the first) reads the inertia field also where
        // the main pass leaves its unit empty (outputs that are not big), a
        // renderer state of its own: it is drawn both ways.
        for (ffglex::ShaderProgram* program : programs) {
            ffglex::ScopedProgramBinding bound(program->ProgramId());
            for (int draw = 0; draw < (program == programs.front() ? 2 : 1); ++draw) {
                TextureUnits bindings;
                for (const Unit& u : units) {
                    if (!u.used || (draw == 1 && u.unit == 15))
                        continue;
                    bindings.Bind(u.unit, u.texture);
                    program->SetUniform(u.sampler, u.unit);
                }
                DrawPass(quad, target);
            }
        }
    }
    // When a stand-in cannot be made, the first frame of a program compiles it.
    target.Release();
    picture.Release();
    field.Release();
    pre.Release();
    blocks.Release();
}

}  // namespace

ProgramVariant ChooseVariant(const ShaderSwitches& switches, bool volumeVariants, float studio3D, float volume3D,
                             bool bigOutput, bool blockVariants, bool blocksReady)
{
    if ((switches.make3D && studio3D > 0.001f) || (blockVariants && !blocksReady))
        return ProgramVariant{};
    ProgramVariant v;
    v.studio3D = false;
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
        inertia = {InertiaSource::Taps, InertiaSource::Field};
    for (InertiaSource source : inertia) {
        for (bool shading : volume) {
            Variant entry;
            entry.variant.studio3D = false;
            entry.variant.volume3D = shading;
            entry.variant.inertia = source;
            entry.variant.blocks = blockVariants;
            entry.text = AssembleEffectSource(blockVariants ? blockEffectText : effectSource, switches, entry.variant);
            variants.push_back(std::move(entry));
        }
    }
}

bool MainVariants::Build(const ffglqs::Plugin& plugin, ffglex::ShaderProgram& fullProgram,
                         const ffglex::ScreenQuad& quad, const MainPassUnits& units)
{
    std::vector<ffglex::ShaderProgram*> programs = {&fullProgram};
    for (Variant& entry : variants) {
        if (!entry.program.Build(plugin.GetVertexCode(), ffglqs::GenerateFragmentSource(plugin, entry.text)))
            return false;
        programs.push_back(&entry.program);
    }
    const Viewport saved = Viewport::Current();
    GLint hostProgram = 0;
    GLint hostActiveTexture = GL_TEXTURE0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &hostProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &hostActiveTexture);
    MainPassUnits with = units;
    with.blocks = blockVariants;
    DrawOnce(programs, quad, with);
    saved.Apply();
    glUseProgram(static_cast<GLuint>(hostProgram));
    glActiveTexture(static_cast<GLenum>(hostActiveTexture));
    return true;
}

void MainVariants::Release()
{
    for (Variant& entry : variants)
        entry.program.Release();
}

ffglex::ShaderProgram* MainVariants::Program(const ProgramVariant& variant)
{
    for (Variant& entry : variants)
        if (entry.variant == variant && entry.program.IsReady())
            return &entry.program;
    return nullptr;
}

}  // namespace fx
