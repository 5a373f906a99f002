/*
 * Compares two successive stabilised frames and keeps the result as a fading history in its own
 * texture pair. Prepare must return true before Run, which reads the pair's size and uses the
 * program.
 */
#include "fx/pipeline/Reveal.h"

namespace fx {

bool MotionReveal::EnsureProgram()
{
    bool built = false;
    if (!BuildOnFirstNeed(program, WithPrelude(kRevealFS), failed, built))
        return false;
    // `built` is true just on the call that built the program, so the uniforms are located once
    // per build.
    if (built)
        u = {{program.Require("warm"), program.Require("histTex")},
             program.Require("curTex"),
             program.Require("prevTex"),
             program.Require("texel"),
             program.Require("thr"),
             program.Require("decay")};
    return true;
}

void MotionReveal::BuildProgram() { EnsureProgram(); }

bool MotionReveal::Prepare(int width, int height)
{
    if (!EnsureProgram())
        return false;
    // An existing pair is kept whatever size is asked for; a new size takes effect after
    // ReleaseTextures.
    return field.Exists() || field.Make(width, height, GL_RGBA8);
}

void MotionReveal::Run(const ffglex::ScreenQuad& quad, const FeedbackPass& stabilised, float thr, float decay)
{
    const float texelX = 1.0f / static_cast<float>(field.Previous().Width());
    const float texelY = 1.0f / static_cast<float>(field.Previous().Height());
    field.Run(
        quad, program, u.feedback,
        {{u.curTex, stabilised.Newest().Texture()}, {u.prevTex, stabilised.Previous().Texture()}},
        [&] {
            u.texel.Set(texelX, texelY);
            u.thr.Set(thr);
            u.decay.Set(decay);
        },
        !stabilised.WarmingUp());
}

void MotionReveal::Release()
{
    field.Release();
    program.Release();
    // Clearing the flag lets a program whose build failed be tried again.
    failed = false;
}

}  // namespace fx
