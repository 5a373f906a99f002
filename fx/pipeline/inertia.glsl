#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;

void main()
{
    // Nine taps on a golden-angle spiral, round in screen space.
    vec2 sum = vec2(0.0);
    float wSum = 0.0;
    for (int k = 0; k < 9; ++k) {
        float angle = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(angle) * r * aspYX, sin(angle) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += w * texture(physTex, clamp(uv + o, 0.0, 1.0)).ba;
        wSum += w;
    }
    fragColor = vec4(sum / wSum, 0.0, 1.0);
}
