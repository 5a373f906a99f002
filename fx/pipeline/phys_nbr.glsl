#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physTex;

// What the physics pass's neighbour spread reads, side by side in one
// texture of the field's size and format: the mask field's g (this frame's)
// and the body's velocity (the last frame's), copied texel for texel. Each
// of the spread's eight filtered reads then gives both, with the weights and
// values the two reads of the separate textures had.
void main()
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    fragColor = vec4(texelFetch(fieldTex, t, 0).g, texelFetch(physTex, t, 0).rg, 0.0);
}
