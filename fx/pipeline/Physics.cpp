#include "fx/pipeline/Physics.h"

#include "fx/pipeline/QuadShaders.h"
#include "gl/ScopedBindings.h"

namespace fx {

std::string PhysFromGradientsFS()
{
    return WithSwitch(kPhysFS, "FX_PHYS_GRADIENTS");
}

bool Physics::BuildPhysics()
{
    return phys.Build(kQuadVS, kPhysFS) && grad.Build(kQuadVS, kPhysGradFS) &&
           physFromGrad.Build(kQuadVS, PhysFromGradientsFS().c_str());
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
    // Without it the physics pass computes the gradients itself.
    if (!MakeTarget(gradients, width + 2 * kGradientMargin, height + 2 * kGradientMargin, GL_RGBA32F))
        gradients.Release();
    if (!MakeBothStagesFramebuffers())
        ReleaseBothStagesFramebuffers();  // the stages are then drawn one by one
    return true;
}

void Physics::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, GLuint maskField, float dt, float inertiaGain)
{
    const bool twoSteps = gradientsFirst && gradients.FramebufferId() != 0;
    const float fieldW = static_cast<float>(body.Previous().Width());
    const float fieldH = static_cast<float>(body.Previous().Height());
    const float margin = static_cast<float>(kGradientMargin);
    const float gradW = static_cast<float>(gradients.Width());
    const float gradH = static_cast<float>(gradients.Height());
    if (twoSteps) {
        PassBinding pass(grad, {{"fieldTex", maskField}, {"physVTex", spring.Newest().Texture()}});
        grad.SetUniform("fieldTexel", f.texelX, f.texelY);
        grad.SetUniform("dt", dt);
        grad.SetUniform("gradScale", gradW / fieldW, gradH / fieldH);
        grad.SetUniform("gradOffset", margin / fieldW, margin / fieldH);
        DrawPass(quad, gradients);
    }
    {
        ffglex::ShaderProgram& program = twoSteps ? physFromGrad : phys;
        PassBinding pass(program, {{"fieldTex", maskField},
                                   {"physTex", body.Newest().Texture()},
                                   {"physVTex", spring.Newest().Texture()}});
        if (twoSteps) {
            pass.Add({"gradTex", gradients.Texture()});
            program.SetUniform("gradMap", fieldW / gradW, fieldH / gradH, margin / gradW, margin / gradH);
        }
        program.SetUniform("fieldTexel", f.texelX, f.texelY);
        program.SetUniform("dt", dt);
        program.SetUniform("warm", body.Warm());
        program.SetUniform("inertia", inertiaGain);
        program.SetUniform("stage", 0.0f);
        const GLuint together = bothStages[body.NextSlot()];
        if (drawStagesTogether && together != 0) {
            DrawPass(quad, together, body.Previous().Width(), body.Previous().Height());
        } else {
            DrawPass(quad, spring.Previous());
            program.SetUniform("stage", 1.0f);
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
    gradients.Release();
}

void Physics::Release()
{
    ReleaseTextures();
    phys.Release();
    inertia.Release();
    grad.Release();
    physFromGrad.Release();
}

}  // namespace fx
