#include "fx/pipeline/MotionField.h"

#include "fx/pipeline/QuadShaders.h"

namespace fx {

bool MotionField::Build()
{
    if (!program.Build(kQuadVS, WithPrelude(kMotionFS)))
        return false;
    u = {{program.Require("warm"), program.Require("prevTex")},
         program.Require("inputTexture"),
         program.Require("maxUV"),
         program.Require("fieldTexel"),
         program.Require("sens"),
         program.Require("decay")};
    return true;
}

void MotionField::Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float sens, float decay)
{
    field.Run(quad, program, u.feedback, {{u.inputTexture, f.input}}, [&] {
        u.maxUV.Set(f.maxU, f.maxV);
        u.fieldTexel.Set(f.texelX, f.texelY);
        u.sens.Set(sens);
        u.decay.Set(decay);
    });
}

void MotionField::Release()
{
    field.Release();
    program.Release();
}

}  // namespace fx
