
// ===== block values =====
// Every pixel of a block computes the same motion test, neighbour taps, hash
// and tile colour. This text computes them once per block (fxBlockValues,
// drawn into the framework's block texture) and gives a main that reads them
// back; both repeat the expressions of the effect's main, so the pixels stay
// the same. The samples use level 0 as a pixel inside a block does.
vec4 motionAt0(vec2 p) { return textureLod(motionField, clamp(p, 0.0, 1.0), 0.0); }
vec4 srcPM0(vec2 p) { return textureLod(inputTexture, clamp(p, 0.0, 1.0) * maxUV, 0.0); }

// Texel 0: the magenta tile colour and the glitch amount on; texel 1: the
// tile's alpha times on, and the cyan frame flag edgeM.
vec4 fxBlockValues(vec2 bid, int k)
{
    vec2 bs = vec2(max(Block, 1e-3));
    vec2 bc = (bid + 0.5) * bs;
    float mv = motionAt0(toUV(bc)).r;
    float on = mv >= 0.25 ? Mosh : 0.0;
    vec3 h = hash32(bid + floor(time * 10.0));
    vec4 bsrc = srcPM0(toUV(bc + (h.xy - 0.5) * bs * 2.0 * on));
    vec3 bcol = bsrc.a > 1e-3 ? bsrc.rgb / bsrc.a : vec3(0.0);
    vec3 mag = mix(bcol, vec3(1.0, 0.1, 0.75) * (0.35 + 0.9 * luma(bcol)), Magenta);
    float edgeM = 0.0;
    if (mv >= 0.25) {
        float n0 = motionAt0(toUV(bc + vec2(bs.x, 0.0))).r;
        float n1 = motionAt0(toUV(bc - vec2(bs.x, 0.0))).r;
        float n2 = motionAt0(toUV(bc + vec2(0.0, bs.y))).r;
        float n3 = motionAt0(toUV(bc - vec2(0.0, bs.y))).r;
        if (min(min(n0, n1), min(n2, n3)) < 0.25) edgeM = 1.0;
    }
    return k == 0 ? vec4(mag, on) : vec4(on * bsrc.a, edgeM, 0.0, 0.0);
}

void main()
{
    SETUP
    vec2 bs = vec2(max(Block, 1e-3));
    vec2 bid = floor(P / bs);
    vec4 b0 = fxBlock(bid, 0);
    vec4 b1 = fxBlock(bid, 1);
    vec3 still = mix(s, vec3(luma(s) * 0.8), Gray);
    vec2 f = abs(fract(P / bs) - 0.5);
    float cyanEdge = max(f.x, f.y) >= 0.42 ? b1.g * Cyan : 0.0;

    vec3 col = mix(still, b0.rgb, b0.a);
    col = mix(col, vec3(0.2, 0.85, 1.0), cyanEdge);
    float al = max(a, max(b1.r, cyanEdge));
    fragColor = finish(clamp(col, 0.0, 1.0), al, uv);
}
