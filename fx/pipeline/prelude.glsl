#include "../Finite.glsl"
// ===== QelFX pipeline prelude =====
// Luma of a colour (the effect library has the same from the same file).
#include "../Luma.glsl"

// The physics signal: the soft mask with a little luma for texture, from a
// mask-field texel; and the same as the spring field keeps it from the frame
// that wrote it (b soft mask, a luma).
float fieldSignal(vec4 f) { return 0.75 * f.g + 0.25 * f.a; }
float springSignal(vec4 v) { return 0.75 * v.b + 0.25 * v.a; }

// The signal's spatial gradient at p by central differences one field texel
// `e` apart, in signal per uv.
vec2 signalGradient(sampler2D fieldTex, vec2 p, vec2 e)
{
    return vec2(fieldSignal(texture(fieldTex, p + vec2(e.x, 0.0))) - fieldSignal(texture(fieldTex, p - vec2(e.x, 0.0))),
                fieldSignal(texture(fieldTex, p + vec2(0.0, e.y))) - fieldSignal(texture(fieldTex, p - vec2(0.0, e.y))))
         / (2.0 * e);
}

// Its change per second at p since the frame that wrote springTex.
float signalRate(sampler2D fieldTex, sampler2D springTex, vec2 p, float dt)
{
    return (fieldSignal(texture(fieldTex, p)) - springSignal(texture(springTex, p))) / dt;
}
