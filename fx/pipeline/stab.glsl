#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    // NaN or infinite texels of a float input count as 0.
    vec4 c = fxFiniteOrZero(texture(inputTexture, uv));
    vec4 p = texture(prevTex, uv);

    // Small alpha changes are low-passed, jumps of 0.45 or more taken at once.
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float sa = warm > 0.5 ? mix(p.a, c.a, k) : c.a;

    // Colour of the current frame; where it is nearly transparent the
    // previous stabilised colour stands in.
    vec3 rgb = vec3(0.0);
    if (c.a > 0.02) {
        rgb = c.rgb / c.a;
    } else if (p.a > 1e-3) {
        rgb = p.rgb / p.a;
    }

    fragColor = vec4(rgb * sa, sa);
}
