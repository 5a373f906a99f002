#version 410 core
in vec2 uv;
// The 3D looks' gradients of the mask field, per field texel: the main pass
// reads them with linear filtering at its pixel instead of four field
// samples. They are differences of samples two texels apart, linear in the
// field, so the filtered read gives what the four samples give there, up to
// float rounding. The target is the physics gradients' size, the field with
// a margin on every side, so that a filtered read anywhere in the picture
// has the texels on both sides of it: texel uv stands for the field
// position uv * gradScale - gradOffset. The physics gradients pass writes
// the same beside its own output where it can (phys_grad.glsl, FX_RELIEF).
layout(location = 0) out vec4 studioOut;  // the body gradient gB, the luma relief gL
layout(location = 1) out vec4 volumeOut;  // 7 gB + 1.2 gM (the silhouette gradient), gL
uniform sampler2D maskField;
uniform vec2 fieldTexel;
uniform vec2 gradScale;
uniform vec2 gradOffset;

void main()
{
    reliefGradients(maskField, uv * gradScale - gradOffset, fieldTexel, studioOut, volumeOut);
}
