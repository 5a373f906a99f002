#include "fx/pipeline/Physics.h"

#include "fx/pipeline/QuadShaders.h"
#include "gl/ScopedBindings.h"

namespace fx {

bool Physics::BuildPhysics()
{
    return phys.Build(kQuadVS, kPhysFS);
}

bool Physics::BuildInertia()
{
    return inertia.Build(kQuadVS, kInertiaFS);
}

bool Physics::MakeTextures(int width, int height, bool withInertia)
{
    ReleaseBothStagesFramebuffers();
    if (!body.Make(width, height, GL_RGBA16F) || !spring.Make(width, height, GL_RGBA16F))
        return false;
    if (withInertia && !MakeTarget(inertiaField, width, height, GL_RGBA16F))
        return false;
    if (!MakeBothStagesFramebuffers())
        ReleaseBothStagesFramebuffers();  // the stages are then drawn one by one
    return true;
}

void Physics::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, GLuint maskField, float dt, float inertiaGain)
{
    {
        PassBinding pass(phys, {{"fieldTex", maskField},
                                {"physTex", body.Newest().Texture()},
                                {"physVTex", spring.Newest().Texture()}});
        phys.SetUniform("fieldTexel", f.texelX, f.texelY);
        phys.SetUniform("dt", dt);
        phys.SetUniform("warm", body.Warm());
        phys.SetUniform("inertia", inertiaGain);
        phys.SetUniform("stage", 0.0f);
        const GLuint together = bothStages[body.NextSlot()];
        if (drawStagesTogether && together != 0) {
            DrawPass(quad, together, body.Previous().Width(), body.Previous().Height());
        } else {
            DrawPass(quad, spring.Previous());
            phys.SetUniform("stage", 1.0f);
            DrawPass(quad, body.Previous());
        }
    }
    body.Advance();
    spring.Advance();
}

void Physics::RunInertia(const ffglex::ScreenQuad& quad, float aspYX)
{
    PassBinding pass(inertia, {{"physTex", body.Newest().Texture()}});
    inertia.SetUniform("aspYX", aspYX);
    DrawPass(quad, inertiaField);
}

bool Physics::MakeBothStagesFramebuffers()
{
    for (int k = 0; k < 2; ++k) {
        glGenFramebuffers(1, &bothStages[k]);
        if (bothStages[k] == 0)
            return false;
        ffglex::ScopedFramebufferBinding bind(bothStages[k], ffglex::restorePrevious);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, spring.Slot(k).Texture(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, body.Slot(k).Texture(), 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return false;
    }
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
    body.Release();
    spring.Release();
    inertiaField.Release();
}

void Physics::Release()
{
    ReleaseTextures();
    phys.Release();
    inertia.Release();
}

}  // namespace fx
