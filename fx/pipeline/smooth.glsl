#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
#ifdef FX_NEIGHBOURS
// The physics's neighbour spread reads the field's g beside the body's
// velocity (the last frame's) from one texture: written here as a second
// output, texel for texel what a copy of both would hold.
uniform sampler2D bodyTex;
layout(location = 1) out vec4 neighbours;
#endif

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
#ifdef FX_NEIGHBOURS
    neighbours = vec4(fragColor.g, texelFetch(bodyTex, ivec2(gl_FragCoord.xy), 0).rg, 0.0);
#endif
}
