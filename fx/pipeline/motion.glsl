#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
#include "motion_history.glsl"

void main()
{
    fragColor = motionFrom(inputLuma(fieldTexel * 0.25));
}
