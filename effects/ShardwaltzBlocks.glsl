
// ===== block values =====
// Every pixel of a block computes the same motion test, neighbour taps, hash
// and tile colour. This text computes them once per block (fxBlockValues,
// drawn into the framework's block texture) and gives a main that reads them
// back; both repeat the expressions of the effect's main, so the pixels stay
// the same. The samples use level 0 as a pixel inside a block does.
vec4 motionAt0(vec2 p) { return textureLod(motionField, clamp(p, 0.0, 1.0), 0.0); }
vec4 srcPM0(vec2 p) { return textureLod(inputTexture, clamp(p, 0.0, 1.0) * maxUV, 0.0); }

// One texel a block: the magenta tile colour, and in alpha whether the block
// moves, the tile's alpha (on times the alpha of the tile's source) and the
// cyan frame flag, so that one read gives them all. The main takes the
// tile's alpha only into max(a, max(tile alpha, cyan edge)), with a cyan edge
// of at least +0, clamped to 0..1 afterwards: an alpha below 0 or not a number
// counts as 0 there and one above 1 as 1, so it is stored clamped to 0..1.
// Alpha is then 2 for a still block, the tile's alpha for a moving one, its
// negative for a framed one, or -2 for a framed one whose tile's alpha is 0
// (a negative zero could not be told from +0 without reading bits).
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
    float tileA = on * bsrc.a;
    tileA = fxIsNaN(vec4(tileA)).x ? 0.0 : clamp(tileA, 0.0, 1.0);
    float state = edgeM < 0.5 ? tileA : tileA > 0.0 ? -tileA : -2.0;
    return vec4(mag, mv >= 0.25 ? state : 2.0);
}

void main()
{
    SETUP
    vec2 bs = vec2(max(Block, 1e-3));
    vec2 bid = floor(P / bs);
    vec4 b = fxBlock(bid, 0);
    bool moving = b.a < 1.5;
    float on = moving ? Mosh : 0.0;
    float tileA = moving && b.a > -1.5 ? abs(b.a) : 0.0;
    float edgeM = b.a < 0.0 ? 1.0 : 0.0;
    vec3 still = mix(s, vec3(luma(s) * 0.8), Gray);
    vec2 f = abs(fract(P / bs) - 0.5);
    float cyanEdge = max(f.x, f.y) >= 0.42 ? edgeM * Cyan : 0.0;

    vec3 col = mix(still, b.rgb, on);
    col = mix(col, vec3(0.2, 0.85, 1.0), cyanEdge);
    float al = max(a, max(tileA, cyanEdge));
    fragColor = finish(clamp(col, 0.0, 1.0), al, uv);
}
