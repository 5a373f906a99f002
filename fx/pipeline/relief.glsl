#version 410 core
in vec2 uv;
// The 3D looks' gradients of the mask field, per field texel: the main pass
// reads them with linear filtering at its pixel instead of four field
// samples. They are differences of samples two texels apart, linear in the
// field, so the filtered read gives what the four samples give there, up to
// float rounding. gL is stored before its mask test, which the main pass
// makes at its own pixel. The target has a margin of one texel on every
// side, so that a filtered read anywhere in the picture has the texels on
// both sides of it: texel uv stands for the field position
// uv * (1 + 2 fieldTexel) - fieldTexel.
layout(location = 0) out vec4 studioOut;  // the body gradient gB, the luma relief gL
layout(location = 1) out vec4 volumeOut;  // 7 gB + 1.2 gM (the silhouette gradient), gL
uniform sampler2D maskField;
uniform vec2 fieldTexel;

vec4 fieldAt(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }
float height(vec4 f) { return 0.65 * f.b + 0.35 * f.g; }

void main()
{
    vec2 p = uv * (1.0 + 2.0 * fieldTexel) - fieldTexel;
    vec2 e = fieldTexel * 2.0;
    vec4 fx1 = fieldAt(p + vec2(e.x, 0.0));
    vec4 fx0 = fieldAt(p - vec2(e.x, 0.0));
    vec4 fy1 = fieldAt(p + vec2(0.0, e.y));
    vec4 fy0 = fieldAt(p - vec2(0.0, e.y));
    vec2 gB = vec2(height(fx1) - height(fx0), height(fy1) - height(fy0));
    vec2 gL = vec2(fx1.a - fx0.a, fy1.a - fy0.a);
    vec2 gM = vec2(fx1.r - fx0.r, fy1.r - fy0.r);
    studioOut = vec4(gB, gL);
    volumeOut = vec4(7.0 * gB + 1.2 * gM, gL);
}
