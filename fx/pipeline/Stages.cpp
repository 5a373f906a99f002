#include "fx/pipeline/Stages.h"

#include "fx/pipeline/MaskField.h"
#include "fx/pipeline/MotionField.h"
#include "fx/pipeline/Physics.h"
#include "fx/pipeline/QuadShaders.h"
#include "fx/pipeline/Stabilisation.h"
#include "gl/ScopedBindings.h"

namespace fx {

using ffglex::ScopedProgramBinding;

// ---- mask field -------------------------------------------------------------

bool MaskFieldStage::MakeTextures(int width, int height)
{
    bool ok = MakeTarget(freshMask, width, height, GL_RGBA16F) && MakeTarget(blurScratch, width, height, GL_RGBA16F) &&
              MakeTarget(maskField.tex[0], width, height, GL_RGBA16F) &&
              MakeTarget(maskField.tex[1], width, height, GL_RGBA16F);
    smoothWarm = 2;
    return ok;
}

void MaskFieldStage::ReleaseTextures()
{
    freshMask.Release();
    blurScratch.Release();
    maskField.Release();
}

void MaskFieldStage::ReleasePrograms()
{
    mask.Release();
    blur.Release();
    smooth.Release();
}

void MaskFieldStage::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float maskMode, float lumaKey,
                         float amin)
{
    {
        ScopedProgramBinding p(mask.ProgramId());
        mask.SetUniform("inputTexture", 0);
        mask.SetUniform("maxUV", f.maxU, f.maxV);
        mask.SetUniform("fieldTexel", f.texelX, f.texelY);
        mask.SetUniform("maskMode", maskMode);
        mask.SetUniform("lumaKey", lumaKey);
        TextureUnits units;
        units.Bind(0, f.input);
        DrawPass(quad, freshMask);
    }
    {
        ScopedProgramBinding p(blur.ProgramId());
        blur.SetUniform("src", 0);
        {
            blur.SetUniform("dir", 1.0f / 480.0f, 0.0f);
            blur.SetUniform("passIndex", 0.0f);
            TextureUnits units;
            units.Bind(0, freshMask.Texture());
            DrawPass(quad, blurScratch);
        }
        {
            blur.SetUniform("dir", 0.0f, 1.0f / static_cast<float>(freshMask.Height()));
            blur.SetUniform("passIndex", 1.0f);
            TextureUnits units;
            units.Bind(0, blurScratch.Texture());
            DrawPass(quad, freshMask);
        }
    }
    {
        ScopedProgramBinding p(smooth.ProgramId());
        smooth.SetUniform("curTex", 0);
        smooth.SetUniform("prevTex", 1);
        smooth.SetUniform("amin", amin);
        smooth.SetUniform("warm", smoothWarm < 1 ? 1.0f : 0.0f);
        TextureUnits units;
        units.Bind(0, freshMask.Texture());
        units.Bind(1, maskField.Newest().Texture());
        DrawPass(quad, maskField.Next());
    }
    maskField.Flip();
    if (smoothWarm > 0)
        --smoothWarm;
}

// ---- motion field and reveal --------------------------------------------------

bool MotionStage::MakeMotionTextures(int width, int height)
{
    if (!MakeTarget(motionField.tex[0], width, height, GL_RGBA16F) ||
        !MakeTarget(motionField.tex[1], width, height, GL_RGBA16F))
        return false;
    ClearTarget(motionField.tex[0]);
    ClearTarget(motionField.tex[1]);
    motionWarm = 2;
    return true;
}

void MotionStage::RunMotion(const ffglex::ScreenQuad& quad, const FieldFrame& f, float sens, float decay)
{
    {
        ScopedProgramBinding p(motion.ProgramId());
        motion.SetUniform("inputTexture", 0);
        motion.SetUniform("prevTex", 1);
        motion.SetUniform("maxUV", f.maxU, f.maxV);
        motion.SetUniform("fieldTexel", f.texelX, f.texelY);
        motion.SetUniform("sens", sens);
        motion.SetUniform("decay", decay);
        motion.SetUniform("warm", motionWarm < 1 ? 1.0f : 0.0f);
        TextureUnits units;
        units.Bind(0, f.input);
        units.Bind(1, motionField.Newest().Texture());
        DrawPass(quad, motionField.Next());
    }
    motionField.Flip();
    if (motionWarm > 0)
        --motionWarm;
}

bool MotionStage::PrepareReveal(int width, int height)
{
    if (!reveal.IsReady() && !revealFailed && !reveal.Build(kQuadVS, kRevealFS))
        revealFailed = true;
    if (!reveal.IsReady())
        return false;
    if (revealField.tex[0].FramebufferId() == 0) {
        if (!MakeTarget(revealField.tex[0], width, height, GL_RGBA8) ||
            !MakeTarget(revealField.tex[1], width, height, GL_RGBA8)) {
            revealField.Release();
            return false;
        }
        revealWarm = 2;
    }
    return revealField.Exists();
}

void MotionStage::RunReveal(const ffglex::ScreenQuad& quad, GLuint current, GLuint previous, float thr, float decay,
                            bool stabWarm)
{
    const ffglex::FramebufferTexture& target = revealField.Next();
    {
        ScopedProgramBinding p(reveal.ProgramId());
        reveal.SetUniform("curTex", 0);
        reveal.SetUniform("prevTex", 1);
        reveal.SetUniform("histTex", 2);
        reveal.SetUniform("texel", 1.0f / static_cast<float>(target.Width()),
                          1.0f / static_cast<float>(target.Height()));
        reveal.SetUniform("thr", thr);
        reveal.SetUniform("decay", decay);
        reveal.SetUniform("warm", (revealWarm < 1 && !stabWarm) ? 1.0f : 0.0f);
        TextureUnits units;
        units.Bind(0, current);
        units.Bind(1, previous);
        units.Bind(2, revealField.Newest().Texture());
        DrawPass(quad, target);
    }
    revealField.Flip();
    if (revealWarm > 0)
        --revealWarm;
}

void MotionStage::ReleaseTextures()
{
    motionField.Release();
    revealField.Release();
}

void MotionStage::ReleasePrograms()
{
    motion.Release();
    reveal.Release();
    revealFailed = false;
}

// ---- stabilisation ----------------------------------------------------------

bool StabilisationStage::EnsureTextures(int w, int h, bool& remade)
{
    remade = false;
    if (w == width && h == height && stabTex.Exists())
        return true;
    remade = true;
    width = w;
    height = h;
    stabWarm = 2;
    if (!MakeTarget(stabTex.tex[0], w, h, GL_RGBA8) || !MakeTarget(stabTex.tex[1], w, h, GL_RGBA8)) {
        stabTex.Release();
        return false;
    }
    // New textures start transparent: the warm-up run reads prevTex where the
    // input is nearly transparent.
    ClearTarget(stabTex.tex[0]);
    ClearTarget(stabTex.tex[1]);
    return true;
}

void StabilisationStage::Run(const ffglex::ScreenQuad& quad, GLuint hostInput, float amin)
{
    {
        ScopedProgramBinding p(stab.ProgramId());
        stab.SetUniform("inputTexture", 0);
        stab.SetUniform("prevTex", 1);
        stab.SetUniform("amin", amin);
        stab.SetUniform("warm", stabWarm < 1 ? 1.0f : 0.0f);
        TextureUnits units;
        units.Bind(0, hostInput);
        units.Bind(1, stabTex.Newest().Texture());
        DrawPass(quad, stabTex.Next());
    }
    stabTex.Flip();
    if (stabWarm > 0)
        --stabWarm;
}

void StabilisationStage::ReleaseTextures()
{
    stabTex.Release();
    width = height = 0;
    stabActive = false;
    revealActive = false;
}

// ---- physics ------------------------------------------------------------------

bool PhysicsStage::MakeTextures(int width, int height, bool withInertia)
{
    ReleaseBothStagesFramebuffers();
    bool ok = MakeTarget(physTex.tex[0], width, height, GL_RGBA16F) &&
              MakeTarget(physVTex.tex[0], width, height, GL_RGBA16F);
    if (ok && withInertia)
        ok = MakeTarget(inertiaField, width, height, GL_RGBA16F);
    ok = ok && MakeTarget(physTex.tex[1], width, height, GL_RGBA16F) &&
         MakeTarget(physVTex.tex[1], width, height, GL_RGBA16F);
    if (!ok)
        return false;
    for (ffglex::FramebufferTexture* t : {&physTex.tex[0], &physTex.tex[1], &physVTex.tex[0], &physVTex.tex[1]})
        ClearTarget(*t);
    if (!MakeBothStagesFramebuffers())
        ReleaseBothStagesFramebuffers();  // the stages are then drawn one by one
    physWarm = 2;
    return true;
}

void PhysicsStage::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, GLuint maskField, float dt,
                       float inertiaGain)
{
    {
        ScopedProgramBinding p(phys.ProgramId());
        phys.SetUniform("fieldTex", 0);
        phys.SetUniform("physTex", 1);
        phys.SetUniform("physVTex", 2);
        phys.SetUniform("fieldTexel", f.texelX, f.texelY);
        phys.SetUniform("dt", dt);
        phys.SetUniform("warm", physWarm < 1 ? 1.0f : 0.0f);
        phys.SetUniform("inertia", inertiaGain);
        TextureUnits units;
        units.Bind(0, maskField);
        units.Bind(1, physTex.Newest().Texture());
        units.Bind(2, physVTex.Newest().Texture());
        phys.SetUniform("stage", 0.0f);
        const GLuint together = bothStages[physTex.index ^ 1];
        if (drawStagesTogether && together != 0) {
            DrawPass(quad, together, physTex.Next().Width(), physTex.Next().Height());
        } else {
            DrawPass(quad, physVTex.Next());
            phys.SetUniform("stage", 1.0f);
            DrawPass(quad, physTex.Next());
        }
    }
    physTex.Flip();
    physVTex.Flip();
    if (physWarm > 0)
        --physWarm;
}

void PhysicsStage::ReleaseBothStagesFramebuffers()
{
    for (GLuint& fb : bothStages) {
        if (fb != 0)
            glDeleteFramebuffers(1, &fb);
        fb = 0;
    }
}

bool PhysicsStage::MakeBothStagesFramebuffers()
{
    for (int k = 0; k < 2; ++k) {
        glGenFramebuffers(1, &bothStages[k]);
        if (bothStages[k] == 0)
            return false;
        ffglex::ScopedFramebufferBinding bind(bothStages[k], ffglex::restorePrevious);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, physVTex.tex[k].Texture(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, physTex.tex[k].Texture(), 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
    }
    return true;
}

void PhysicsStage::RunInertia(const ffglex::ScreenQuad& quad, float aspYX)
{
    ScopedProgramBinding p(inertia.ProgramId());
    inertia.SetUniform("physTex", 0);
    inertia.SetUniform("aspYX", aspYX);
    TextureUnits units;
    units.Bind(0, physTex.Newest().Texture());
    DrawPass(quad, inertiaField);
}

void PhysicsStage::ReleaseTextures()
{
    ReleaseBothStagesFramebuffers();
    physTex.Release();
    physVTex.Release();
    inertiaField.Release();
}

void PhysicsStage::ReleasePrograms()
{
    phys.Release();
    inertia.Release();
}

// ---- scaled output ------------------------------------------------------------

bool ScaledOutput::Prepare(int renderWidth, int renderHeight)
{
    if (!blit.IsReady() && !blitFailed && !blit.Build(kQuadVS, kBlitFS))
        blitFailed = true;
    if (blit.IsReady() && AcquireSharedTarget(target, renderWidth, renderHeight)) {
        width = renderWidth;
        height = renderHeight;
        return true;
    }
    width = height = 0;
    return false;
}

void ScaledOutput::Blit(const ffglex::ScreenQuad& quad)
{
    ScopedProgramBinding p(blit.ProgramId());
    blit.SetUniform("src", 0);
    TextureUnits units;
    units.Bind(0, target.entry->target.Texture());
    quad.Draw();
}

void ScaledOutput::Release()
{
    ReleaseSharedTarget(target);
    blit.Release();
    width = height = 0;
    blitFailed = false;
}

}  // namespace fx
