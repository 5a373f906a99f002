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
#ifdef FX_RELIEF
// The 3D looks' gradients at the same texels, what relief.glsl writes.
layout(location = 1) out vec4 studioOut;
layout(location = 2) out vec4 volumeOut;
#endif

// The spatial gradient and the time difference of the signal at one field
// texel. Both are linear in the signal, so the physics pass reading this
// texture with linear filtering between texels gets what it would compute
// from the signal there; beyond the field's edge the margin holds what the
// clamped reads give.
void main()
{
    vec2 e = fieldTexel;
    vec2 c = uv * gradScale - gradOffset;
    fragColor = vec4(signalGradient(fieldTex, c, e), signalRate(fieldTex, physVTex, c, dt), 0.0);
#ifdef FX_RELIEF
    reliefGradients(fieldTex, c, e, studioOut, volumeOut);
#endif
}
