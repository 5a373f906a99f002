#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
    vec4 c = texture(src, uv);
#ifdef FX_FULL_FRAME
    // "Full Frame": the coverage is 1 everywhere, and so are both of its
    // blurs; r and a pass through as below.
    fragColor = vec4(c.r, 1.0, 1.0, c.a);
#else
    bool horizontal = passIndex < 0.5;

    // Soft mask: 9 taps, sigma 2 texels.
    float gSum = 0.0;
    float gW = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 s = texture(src, uv + dir * float(i));
        gSum += w * (horizontal ? s.r : s.g);
        gW += w;
    }

    // Wide mask: 15 taps at a stride of 3 texels.
    float bSum = 0.0;
    float bW = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texture(src, uv + dir * (float(i) * 3.0));
        bSum += w * (horizontal ? s.r : s.b);
        bW += w;
    }

    fragColor = vec4(c.r, gSum / gW, bSum / bW, c.a);
#endif
}
