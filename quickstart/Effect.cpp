/*
 * Draws one input texture through the effect's shader onto a quad. The constructor sets up the
 * shader text and fixes the input count at one; Render fails before touching GL state when
 * FirstInput finds no usable texture.
 */
#include "quickstart/Effect.h"

#include "gl/ScopedBindings.h"
#include "quickstart/FragmentSource.h"

namespace ffglqs {

Effect::Effect(bool supportTopLeftTextureOrientation) : Plugin(supportTopLeftTextureOrientation)
{
    SetMinInputs(1);
    SetMaxInputs(1);
    fragmentHeader += kEffectHeaderFS;
    vertexCode = kEffectVS;
}

const FFGLTextureStruct* Effect::FirstInput(const ProcessOpenGLStruct* frame)
{
    // The record comes from the host, so each level is checked before it is dereferenced.
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0])
        return nullptr;
    const FFGLTextureStruct* input = frame->inputTextures[0];
    // Render divides by both hardware sizes, so neither may be zero.
    return input->HardwareWidth != 0 && input->HardwareHeight != 0 ? input : nullptr;
}

FFResult Effect::Render(ProcessOpenGLStruct* frameRecord)
{
    const FFGLTextureStruct* first = FirstInput(frameRecord);
    if (!first)
        return FF_FAIL;
    const FFGLTextureStruct& input = *first;
    ffglex::ScopedProgramBinding bindProgram(shader.ProgramId());
    ffglex::ScopedActiveTexture unit0(0);
    ffglex::Scoped2DTextureBinding bindInput(input.Handle);
    const FrameUniforms& u = FrameUniformsOf(shader);
    u.inputTexture.Set(0);
    // A 1920x1080 image in a 2048x2048 texture gives 0.9375 and about 0.527.
    u.maxUV.Set(static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
                static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
    quad.Draw();
    return FF_SUCCESS;
}

}  // namespace ffglqs
