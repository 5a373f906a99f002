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

// The 3D looks' gradients of the mask field at field position p, from
// samples two texels apart (positions clamped to the field): the studio
// look's (body gradient gB, luma relief gL) and the volume shading's
// (7 gB + 1.2 gM with the silhouette gradient gM, gL). gL is given before
// its mask test, which the main pass makes at its own pixel.
float reliefHeight(vec4 f) { return 0.65 * f.b + 0.35 * f.g; }
void reliefGradients(sampler2D field, vec2 p, vec2 fieldTexel, out vec4 studio, out vec4 volume)
{
    vec2 e = fieldTexel * 2.0;
    vec4 fx1 = texture(field, clamp(p + vec2(e.x, 0.0), 0.0, 1.0));
    vec4 fx0 = texture(field, clamp(p - vec2(e.x, 0.0), 0.0, 1.0));
    vec4 fy1 = texture(field, clamp(p + vec2(0.0, e.y), 0.0, 1.0));
    vec4 fy0 = texture(field, clamp(p - vec2(0.0, e.y), 0.0, 1.0));
    vec2 gB = vec2(reliefHeight(fx1) - reliefHeight(fx0), reliefHeight(fy1) - reliefHeight(fy0));
    vec2 gL = vec2(fx1.a - fx0.a, fy1.a - fy0.a);
    vec2 gM = vec2(fx1.r - fx0.r, fy1.r - fy0.r);
    studio = vec4(gB, gL);
    volume = vec4(7.0 * gB + 1.2 * gM, gL);
}
