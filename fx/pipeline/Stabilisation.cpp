/*
 * Blends the input's alpha with the previous result in a feedback pair, and tracks from frame to
 * frame whether that pass and the reveal were wanted. Run relies on a successful Build and
 * EnsureTextures.
 */
#include "fx/pipeline/Stabilisation.h"

#include "fx/pipeline/QuadShaders.h"

namespace fx {

bool Stabilisation::Build()
{
    if (!program.Build(kQuadVS, WithPrelude(kStabFS)))
        return false;
    u = {{program.Require("warm"), program.Require("prevTex")}, program.Require("inputTexture"),
         program.Require("amin")};
    return true;
}

bool Stabilisation::Resume(bool withReveal)
{
    // Worked out before the flags change. If the last frame was active without the reveal and this
    // one wants it, only the reveal starts; after a pause the answer is true even without the
    // reveal.
    const bool revealStarts = !active || (withReveal && !revealActive);
    if (!active)
        pair.RestartWarmUp();
    active = true;
    revealActive = withReveal;
    return revealStarts;
}

bool Stabilisation::EnsureTextures(int w, int h, bool& remade)
{
    remade = false;
    if (w == width && h == height && pair.Exists())
        return true;
    remade = true;
    width = w;
    height = h;
    // New textures start transparent: the warm-up run reads prevTex where the
    // input is nearly transparent.
    return pair.Make(w, h, GL_RGBA8);
}

void Stabilisation::Run(const ffglex::ScreenQuad& quad, GLuint hostInput, float amin)
{
    pair.Run(quad, program, u.feedback, {{u.inputTexture, hostInput}}, [&] { u.amin.Set(amin); });
}

void Stabilisation::Release()
{
    pair.Release();
    program.Release();
    width = height = 0;
    Pause();
}

}  // namespace fx
