/*
 * Advances two feedback pairs, body and spring, by one step per frame from the mask field. Where
 * the extra textures exist, a first pass stores gradients in a texture with a margin, a second
 * gathers the neighbour inputs unless the smoothing has already written them, and the physics pass
 * then samples both; otherwise the physics pass works from the field and the pairs alone. The two
 * pairs must advance together, because the framebuffers that join them are indexed by a single
 * slot number. The inertia pass reads the newest body, so it belongs after the step.
 */
#include "fx/pipeline/Physics.h"

#include <utility>

#include "fx/pipeline/QuadShaders.h"

namespace fx {

std::string PhysFromGradientsFS()
{
    return WithPrelude(kPhysFS, "#define FX_PHYS_GRADIENTS 1\n");
}

std::string PhysGradWithReliefFS()
{
    return WithPrelude(kPhysGradFS, "#define FX_RELIEF 1\n");
}

Physics::PhysUniforms Physics::LocatePhys(ffglex::ShaderProgram& p, bool fromGradients)
{
    PhysUniforms u;
    u.fieldTex = p.Require("fieldTex");
    u.physTex = p.Require("physTex");
    u.physVTex = p.Require("physVTex");
    u.fieldTexel = p.Require("fieldTexel");
    u.dt = p.Require("dt");
    u.warm = p.Require("warm");
    u.inertia = p.Require("inertia");
    u.stage = p.Require("stage");
    // These samplers and the map belong to the variant built with FX_PHYS_GRADIENTS, so the plain
    // program is not asked for them.
    if (fromGradients) {
        u.gradTex = p.Require("gradTex");
        u.gradMap = p.Require("gradMap");
        u.nbrTex = p.Require("nbrTex");
    }
    return u;
}

bool Physics::BuildPhysics()
{
    if (!phys.Build(kQuadVS, WithPrelude(kPhysFS)) || !grad.Build(kQuadVS, WithPrelude(kPhysGradFS)) ||
        !gradWithRelief.Build(kQuadVS, PhysGradWithReliefFS()) || !nbr.Build(kQuadVS, WithPrelude(kPhysNbrFS)) ||
        !physFromGrad.Build(kQuadVS, PhysFromGradientsFS()))
        return false;
    physU = LocatePhys(phys, false);
    physFromGradU = LocatePhys(physFromGrad, true);
    // Both gradient programs take the same uniforms, so one loop fills both structs; the order
    // must follow the members of GradUniforms.
    for (auto [p, u] : {std::pair{&grad, &gradU}, std::pair{&gradWithRelief, &gradWithReliefU}})
        *u = {p->Require("fieldTex"), p->Require("physVTex"),  p->Require("fieldTexel"),
              p->Require("dt"),       p->Require("gradScale"), p->Require("gradOffset")};
    nbrU = {nbr.Require("fieldTex"), nbr.Require("physTex")};
    return true;
}

bool Physics::BuildInertia()
{
    if (!inertia.Build(kQuadVS, WithPrelude(kInertiaFS)))
        return false;
    inertiaU = {inertia.Require("physTex"), inertia.Require("aspYX")};
    return true;
}

bool Physics::MakeTextures(int width, int height, bool withInertia)
{
    // The joint framebuffers hold attachments to the textures about to be replaced, so they go
    // first and are rebuilt at the end.
    ReleaseBothStagesFramebuffers();
    if (!body.Make(width, height, GL_RGBA16F) || !spring.Make(width, height, GL_RGBA16F))
        return false;
    if (withInertia && !MakeTarget(inertiaField, width, height, GL_RGBA16F))
        return false;
    // Without them the physics pass computes the gradients itself and reads
    // the neighbours from the field and the body.
    if (!MakeTarget(gradients, width + 2 * kGradientMargin, height + 2 * kGradientMargin, GL_RGBA32F) ||
        !MakeTarget(neighbours, width, height, GL_RGBA16F)) {
        // Both are dropped even if only one failed, since Run takes the two-step path only when it
        // has the pair. The function still succeeds.
        gradients.Release();
        neighbours.Release();
    }
    if (!MakeBothStagesFramebuffers())
        ReleaseBothStagesFramebuffers();  // the stages are then drawn one by one
    return true;
}

bool Physics::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, GLuint maskField, float dt, float inertiaGain,
                  const ReliefTargets& relief)
{
    // Decides the path for the whole frame: the gradient pass, the neighbour pass and the choice
    // of physics program all depend on it.
    const bool twoSteps = gradientsFirst && gradients.FramebufferId() != 0 && neighbours.FramebufferId() != 0;
    const float fieldW = static_cast<float>(body.Previous().Width());
    const float fieldH = static_cast<float>(body.Previous().Height());
    const float margin = static_cast<float>(kGradientMargin);
    const float gradW = static_cast<float>(gradients.Width());
    const float gradH = static_cast<float>(gradients.Height());
    // The relief beside the gradients when its textures have their size.
    const bool withRelief = twoSteps && relief.studio && relief.volume && gradWithRelief.IsReady() &&
                            relief.studio->Width() == gradients.Width() &&
                            relief.studio->Height() == gradients.Height() &&
                            relief.volume->Width() == gradients.Width() &&
                            relief.volume->Height() == gradients.Height() &&
                            AttachColourTargets(gradientsAndRelief, {gradients.Texture(), relief.studio->Texture(),
                                                                     relief.volume->Texture()});
    if (twoSteps) {
        ffglex::ShaderProgram& program = withRelief ? gradWithRelief : grad;
        const GradUniforms& u = withRelief ? gradWithReliefU : gradU;
        PassBinding pass(program, {{u.fieldTex, maskField}, {u.physVTex, spring.Newest().Texture()}});
        u.fieldTexel.Set(f.texelX, f.texelY);
        u.dt.Set(dt);
        // Relates the wider gradient texture to field coordinates. With a field 480 wide and a
        // margin of 2, for example, the gradients are 484 wide, the scale is 484/480 and the
        // offset 2/480.
        u.gradScale.Set(gradW / fieldW, gradH / fieldH);
        u.gradOffset.Set(margin / fieldW, margin / fieldH);
        if (withRelief)
            DrawPass(quad, gradientsAndRelief, gradients.Width(), gradients.Height());
        else
            DrawPass(quad, gradients);
    }
    // When the smoothing draw has filled the neighbours texture this frame, a separate pass would
    // only repeat the work.
    if (twoSteps && !neighboursWritten) {
        PassBinding pass(nbr, {{nbrU.fieldTex, maskField}, {nbrU.physTex, body.Newest().Texture()}});
        DrawPass(quad, neighbours);
    }
    neighboursFromSmoothing = twoSteps && neighboursWritten;
    // The flag holds for one step only; left set, the next frame would sample old neighbours.
    neighboursWritten = false;
    {
        ffglex::ShaderProgram& program = twoSteps ? physFromGrad : phys;
        const PhysUniforms& u = twoSteps ? physFromGradU : physU;
        PassBinding pass(program, {{u.fieldTex, maskField},
                                   {u.physTex, body.Newest().Texture()},
                                   {u.physVTex, spring.Newest().Texture()}});
        if (twoSteps) {
            pass.Add({u.gradTex, gradients.Texture()});
            pass.Add({u.nbrTex, neighbours.Texture()});
            // The inverse of the mapping above. In the same example, field coordinate 0 lands at
            // 2/484, just inside the margin, and 1 lands at 482/484.
            u.gradMap.Set(fieldW / gradW, fieldH / gradH, margin / gradW, margin / gradH);
        }
        u.fieldTexel.Set(f.texelX, f.texelY);
        u.dt.Set(dt);
        u.warm.Set(body.Warm());
        u.inertia.Set(inertiaGain);
        u.stage.Set(0.0f);
        // Selects the framebuffer whose attachments are the textures to be written in this step,
        // not the ones being sampled.
        const GLuint together = bothStages[body.NextSlot()];
        if (drawStagesTogether && together != 0) {
            DrawPass(quad, together, body.Previous().Width(), body.Previous().Height());
        } else {
            DrawPass(quad, spring.Previous());
            // The second stage still samples the old spring texture, because neither pair has
            // advanced yet. It therefore sees the same inputs as in the joint draw.
            u.stage.Set(1.0f);
            DrawPass(quad, body.Previous());
        }
    }
    // Both advance only after every stage is drawn, and always together, so that body.NextSlot()
    // also holds for the spring.
    body.Advance();
    spring.Advance();
    return withRelief;
}

NeighbourCopy Physics::NeighboursToCopy() const
{
    // The tests mirror the two-step condition in Run, so a copy is offered only when that path
    // will read it.
    if (!copyWithSmoothing || !gradientsFirst || gradients.FramebufferId() == 0 || neighbours.FramebufferId() == 0 ||
        !body.Exists())
        return {};
    // This is the body before the coming step, the same texture Run would sample in its own
    // neighbour pass, so it must be fetched before Run advances the pair. The target pointer
    // refers to a member of this object.
    return {body.Newest().Texture(), &neighbours};
}

void Physics::RunInertia(const ffglex::ScreenQuad& quad, float aspYX)
{
    PassBinding pass(inertia, {{inertiaU.physTex, body.Newest().Texture()}});
    inertiaU.aspYX.Set(aspYX);
    DrawPass(quad, inertiaField);
}

bool Physics::MakeBothStagesFramebuffers()
{
    // Slot k of both pairs shares framebuffer k, spring at colour 0 and body at colour 1. On
    // failure the caller clears up whatever was already made.
    for (int k = 0; k < 2; ++k)
        if (!AttachColourTargets(bothStages[k], {spring.Slot(k).Texture(), body.Slot(k).Texture()}))
            return false;
    return true;
}

void Physics::ReleaseBothStagesFramebuffers()
{
    for (GLuint& fb : bothStages) {
        if (fb != 0)
            glDeleteFramebuffers(1, &fb);
        fb = 0;
    }
}

void Physics::ReleaseTextures()
{
    ReleaseBothStagesFramebuffers();
    if (gradientsAndRelief != 0)
        glDeleteFramebuffers(1, &gradientsAndRelief);
    gradientsAndRelief = 0;
    // Any neighbours written earlier are lost with their texture, so the next step must not rely
    // on them.
    neighboursWritten = false;
    body.Release();
    spring.Release();
    inertiaField.Release();
    gradients.Release();
    neighbours.Release();
}

void Physics::Release()
{
    // Textures can be released on their own, for instance to change size, while the programs stay
    // built; only this full release drops both.
    ReleaseTextures();
    phys.Release();
    inertia.Release();
    grad.Release();
    gradWithRelief.Release();
    nbr.Release();
    physFromGrad.Release();
}

}  // namespace fx
