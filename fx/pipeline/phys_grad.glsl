#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
// This target is the field with a margin of texels on every side: the
// texel at uv stands for the field position uv * gradScale - gradOffset.
uniform vec2 gradScale;
uniform vec2 gradOffset;
uniform float dt;

// Soft mask with a little luma for texture; physVTex keeps last frame's.
float sig(vec2 p)
{
    vec4 f = texture(fieldTex, p);
    return 0.75 * f.g + 0.25 * f.a;
}

float prevSig(vec2 p)
{
    vec4 v = texture(physVTex, p);
    return 0.75 * v.b + 0.25 * v.a;
}

// The spatial gradient and the time difference of the signal at one field
// texel. Both are linear in the signal, so the physics pass reading this
// texture with linear filtering between texels gets what it would compute
// from the signal there; beyond the field's edge the margin holds what the
// clamped reads give.
void main()
{
    vec2 e = fieldTexel;
    vec2 c = uv * gradScale - gradOffset;
    vec2 g = vec2(sig(c + vec2(e.x, 0.0)) - sig(c - vec2(e.x, 0.0)),
                  sig(c + vec2(0.0, e.y)) - sig(c - vec2(0.0, e.y))) / (2.0 * e);
    float t = (sig(c) - prevSig(c)) / dt;
    fragColor = vec4(g, t, 0.0);
}
