#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;
#ifdef FX_MOTION
// The motion field from the same input samples, into a second attachment:
// what motion.glsl writes, with the same text.
layout(location = 1) out vec4 motionOut;
#include "motion_history.glsl"
#endif

void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    // 2 x 2 sub-samples inside the field texel.
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        // NaN or infinite texels of a float input count as 0: they never
        // enter the carried fields.
        vec4 c = fxFiniteOrZero(texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV));
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = luma(s);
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
#ifdef FX_MOTION
    // The same reads as the loop's: the compiler makes them once.
    motionOut = motionFrom(inputLuma(o));
#endif
}
