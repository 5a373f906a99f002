#version 410 core
// The atlas of piece pictures: 12 x 8 cells of 32 x 32 pixels, cell i for
// piece i. A piece born this frame gets the square of half-size `size`
// around its birth place cut out of the effect image; every other cell keeps
// the picture it had.
in vec2 uv;
layout(location = 0) out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;

void main()
{
    vec2 t = floor(uv * vec2(12.0, 8.0));
    int i = clamp(int(t.y) * 12 + int(t.x), 0, 95);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texture(prevAtlas, uv);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).rg;
    fragColor = texture(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0));
}
