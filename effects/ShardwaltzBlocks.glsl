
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
// cyan frame flag, packed by bits so that one read gives them all. A still
// block is a NaN; a moving one is the tile's alpha, with the sign bit set
// when the block is framed. The main takes the tile's alpha only into
// max(a, max(tile alpha, cyan edge)) with a cyan edge of at least +0, where
// an alpha below 0 or not a number counts as 0: it is stored as 0, which
// frees the sign bit.
const uint kStillBlock = 0x7fc00000u;
const uint kFramedBit = 0x80000000u;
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
    tileA = tileA > 0.0 ? tileA : 0.0;
    uint bits = mv >= 0.25 ? floatBitsToUint(tileA) | (edgeM > 0.5 ? kFramedBit : 0u) : kStillBlock;
    return vec4(mag, uintBitsToFloat(bits));
}

void main()
{
    SETUP
    vec2 bs = vec2(max(Block, 1e-3));
    vec2 bid = floor(P / bs);
    vec4 b = fxBlock(bid, 0);
    uint bits = floatBitsToUint(b.a);
    bool moving = (bits & ~kFramedBit) <= 0x7f800000u;  // not a NaN
    float on = moving ? Mosh : 0.0;
    float tileA = moving ? uintBitsToFloat(bits & ~kFramedBit) : 0.0;
    float edgeM = moving && bits >= kFramedBit ? 1.0 : 0.0;
    vec3 still = mix(s, vec3(luma(s) * 0.8), Gray);
    vec2 f = abs(fract(P / bs) - 0.5);
    float cyanEdge = max(f.x, f.y) >= 0.42 ? edgeM * Cyan : 0.0;

    vec3 col = mix(still, b.rgb, on);
    col = mix(col, vec3(0.2, 0.85, 1.0), cyanEdge);
    float al = max(a, max(tileA, cyanEdge));
    fragColor = finish(clamp(col, 0.0, 1.0), al, uv);
}
