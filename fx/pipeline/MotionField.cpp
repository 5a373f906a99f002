#include "fx/pipeline/MotionField.h"

#include "fx/pipeline/QuadShaders.h"

namespace fx {

bool MotionField::Build()
{
    return program.Build(kQuadVS, WithFiniteTest(kMotionFS));
}

void MotionField::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float sens, float decay)
{
    field.Run(quad, program, {{"inputTexture", f.input}}, "prevTex", [&](ffglex::ShaderProgram& p) {
        p.SetUniform("maxUV", f.maxU, f.maxV);
        p.SetUniform("fieldTexel", f.texelX, f.texelY);
        p.SetUniform("sens", sens);
        p.SetUniform("decay", decay);
    });
}

void MotionField::Release()
{
    field.Release();
    program.Release();
}

}  // namespace fx
