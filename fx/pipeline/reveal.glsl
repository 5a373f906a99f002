#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

float rawAt(vec2 q)
{
    vec4 c = texture(curTex, q);
    vec4 p = texture(prevTex, q);
    float d = max(abs(luma(c.rgb) - luma(p.rgb)), abs(c.a - p.a) * 0.8);
    return d >= thr ? 1.0 : 0.0;
}

void main()
{
    float n = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            n += rawAt(uv + vec2(float(i), float(j)) * texel);
        }
    }
    // Isolated changed pixels count for nothing, a solid changed region for 1.
    float raw = smoothstep(2.5, 5.0, n) * warm;

    vec2 dx = vec2(2.0 * texel.x, 0.0);
    vec2 dy = vec2(0.0, 2.0 * texel.y);
    float hb = 0.5 * texture(histTex, uv).r
             + 0.125 * (texture(histTex, uv + dx).r + texture(histTex, uv - dx).r
                      + texture(histTex, uv + dy).r + texture(histTex, uv - dy).r);
    float h = max(raw, hb * decay);

    fragColor = vec4(h, raw, 0.0, 1.0);
}
