#include "fx/pipeline/Stabilisation.h"

#include "fx/pipeline/QuadShaders.h"

namespace fx {

bool Stabilisation::Build()
{
    return program.Build(kQuadVS, WithFiniteTest(kStabFS));
}

bool Stabilisation::Resume(bool withReveal)
{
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
    pair.Run(quad, program, {{"inputTexture", hostInput}}, "prevTex",
             [&](ffglex::ShaderProgram& p) { p.SetUniform("amin", amin); });
}

void Stabilisation::Release()
{
    pair.Release();
    program.Release();
    width = height = 0;
    Pause();
}

}  // namespace fx
