#include "fx/pipeline/MaskField.h"

namespace fx {

const char* const kMaskFS = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    // 2 x 2 sub-samples inside the field texel.
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = lum(s);
        float mm = c.a;
        if (mode == 1) {
            mm = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
        } else if (mode == 2) {
            mm = 1.0;
        }
        m += mm;
        l += y * c.a;
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
}
)GLSL";

const char* const kBlurFS = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    // Soft mask: 9 taps, sigma 2 texels.
    float gSum = 0.0;
    float gW = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 s = texture(src, uv + dir * float(i));
        gSum += w * (horizontal ? s.r : s.g);
        gW += w;
    }

    // Wide mask: 15 taps at a stride of 3 texels.
    float bSum = 0.0;
    float bW = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texture(src, uv + dir * (float(i) * 3.0));
        bSum += w * (horizontal ? s.r : s.b);
        bW += w;
    }

    fragColor = vec4(c.r, gSum / gW, bSum / bW, c.a);
}
)GLSL";

const char* const kSmoothFS = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture(curTex, uv);
    if (warm > 0.5) {
        vec4 p = texture(prevTex, uv);
        // Small changes are low-passed, a jump of 0.35 or more is taken at once.
        vec4 a = clamp(vec4(amin) + smoothstep(vec4(0.06), vec4(0.35), abs(c - p)), 0.0, 1.0);
        fragColor = mix(p, c, a);
    } else {
        fragColor = c;
    }
}
)GLSL";

}  // namespace fx
