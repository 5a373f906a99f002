#version 410 core
// Vertex stage of the tiled debris draw: instance k is screen tile k (16 x 16
// output pixels, row by row). Tiles whose bins hold no piece collapse to
// nothing: the pass before has drawn them already.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;

uniform sampler2D binTex;
uniform int tileColumns;
uniform vec2 tileUV;  // one tile in uv

out vec2 uv;
flat out vec4 tileBins;

void main()
{
    ivec2 t = ivec2(gl_InstanceID % tileColumns, gl_InstanceID / tileColumns);
    tileBins = texelFetch(binTex, t, 0);
    uv = min((vec2(t) + vUV) * tileUV, vec2(1.0));
    gl_Position = any(notEqual(tileBins, vec4(0.0))) ? vec4(uv * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
