#include "fx/pipeline/Reveal.h"

namespace fx {

void MotionReveal::BuildProgram() { BuildOnFirstNeed(program, kRevealFS, failed); }

bool MotionReveal::Prepare(int width, int height)
{
    if (!BuildOnFirstNeed(program, kRevealFS, failed))
        return false;
    return field.Exists() || field.Make(width, height, GL_RGBA8);
}

void MotionReveal::Run(const ffglex::ScreenQuad& quad, const FeedbackPass& stabilised, float thr, float decay)
{
    const float texelX = 1.0f / static_cast<float>(field.Previous().Width());
    const float texelY = 1.0f / static_cast<float>(field.Previous().Height());
    field.Run(
        quad, program, {{"curTex", stabilised.Newest().Texture()}, {"prevTex", stabilised.Previous().Texture()}},
        "histTex",
        [&](ffglex::ShaderProgram& p) {
            p.SetUniform("texel", texelX, texelY);
            p.SetUniform("thr", thr);
            p.SetUniform("decay", decay);
        },
        !stabilised.WarmingUp());
}

void MotionReveal::Release()
{
    field.Release();
    program.Release();
    failed = false;
}

}  // namespace fx
