#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture(curTex, uv);
    if (warm > 0.5) {
        vec4 p = texture(prevTex, uv);
        // Small changes are low-passed, a jump of 0.35 or more is taken at once.
        vec4 a = clamp(vec4(amin) + smoothstep(vec4(0.06), vec4(0.35), abs(c - p)), 0.0, 1.0);
        fragColor = mix(p, c, a);
    } else {
        fragColor = c;
    }
}
