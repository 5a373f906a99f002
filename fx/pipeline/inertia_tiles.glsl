#version 410 core
layout(location = 0) out vec4 fragColor;

// One texel per screen cell: 1 where the main wrapper's nine taps can move a
// pixel of the cell, 0 where they cannot. The taps take a weighted mean of
// bilinear samples, so the mean is no longer than the longest spring
// displacement in the texels they reach; the wrapper's smoothstep makes the
// offset exactly 0 for a mean no longer than 0.0015. A cell stays 0 only when
// every texel within reach (the cell, the taps' radius, the bilinear
// footprint and one texel more for rounding) is finite and shorter than
// that, with a margin, and the gain is finite. Two steps: blocks of
// kBlock x kBlock field texels first (FX_CELL_BLOCKS), then the cells from
// the blocks their reach touches.
//
// For the studio look the cells also get, in g, 1 where its outline tube can
// show. The tube is 0 wherever the wide mask blur (b) at the pixel lies
// outside the window below: its level is 0.57, its half width at most 0.134
// (at "Studio 3D" 1) and its noise adds at most a third of that. A pixel's b
// is a bilinear mean of four mask texels, so it lies outside the window when
// all texels within reach are on the same side of it. FX_CELL_RIM (with
// FX_CELL_BLOCKS) makes, as a second output of the first step, the blocks of
// kBlock x kBlock mask texels: g for a texel inside the window or not
// finite, b for one below, a for one above.
//
// Such a cell is marked in g too when the look's two shadows can differ
// between its pixels. Each is a smoothstep of b sampled at a fixed offset
// from the pixel, 0 for a b of at most 0.05 and 1 for one of at least 0.6.
// So both are the same at every pixel when all mask texels under the cell
// and under its two shadow samples are at most kShadowLow or all at least
// kShadowHigh (margins for the rounding of the bilinear means), and the
// pixel's own b then gives them (FX_SHADOW_AT_PIXEL in the cells' program).
// The blocks hold in r 0.5 for a texel above kShadowLow and 0.25 for one
// below kShadowHigh, added; a texel that is not finite counts as both.
const float kStill = 0.0015 * 0.999;
const int kBlock = 8;
const float kRimLow = 0.38;
const float kRimHigh = 0.76;
const float kShadowLow = 0.04;
const float kShadowHigh = 0.61;
// The shadows' sample offsets from the pixel, in uv (make3DPM).
const vec2 kShadowOffsets[2] = vec2[2](vec2(-0.02, 0.032), vec2(-0.004, 0.006));

// The first step's blocks lie in a strip kStrip texels wide, block b = y x
// columns + x at texel (b % kStrip, b / kStrip): the renderer gives each 64 x
// 64 texel tile of a target to one of its threads, and a field's 2,040 blocks
// in a 60 x 34 grid would all go to one.
const int kStrip = 4;
ivec2 stripTexel(int x, int y, int columns)
{
    int b = y * columns + x;
    return ivec2(b % kStrip, b / kStrip);
}
// The block of this first-step fragment, for a field of `columns` blocks across.
ivec2 blockOfFragment(int columns)
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    int b = t.y * kStrip + t.x;
    return ivec2(b % columns, b / columns);
}

#ifdef FX_CELL_BLOCKS
uniform sampler2D physField;

// Whether a displacement of the block is not still (or not finite).
bool blockMoves()
{
    ivec2 size = textureSize(physField, 0);
    ivec2 first = blockOfFragment((size.x + kBlock - 1) / kBlock) * kBlock;
    bool moves = false;
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            vec4 d = vec4(texelFetch(physField, min(first + ivec2(x, y), size - 1), 0).ba, 0.0, 0.0);
            if (!all(fxIsFinite(d)) || dot(d, d) > kStill * kStill)
                moves = true;
        }
    }
    return moves;
}

#ifdef FX_CELL_RIM
// The tube's blocks from the mask field, of the same size, as a second
// output beside the displacement's.
uniform sampler2D maskField;
layout(location = 1) out vec4 rimOut;

vec4 rimBlock()
{
    ivec2 size = textureSize(maskField, 0);
    ivec2 first = blockOfFragment((size.x + kBlock - 1) / kBlock) * kBlock;
    bool inside = false, below = false, above = false, notLow = false, notHigh = false;
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            float b = texelFetch(maskField, min(first + ivec2(x, y), size - 1), 0).b;
            bool low = b < kRimLow, high = b > kRimHigh;
            bool finite = fxIsFinite(vec4(b)).x;
            if (!finite || !(low || high))
                inside = true;
            below = below || low;
            above = above || high;
            notLow = notLow || !finite || !(b <= kShadowLow);
            notHigh = notHigh || !finite || !(b >= kShadowHigh);
        }
    }
    return vec4((notLow ? 0.5 : 0.0) + (notHigh ? 0.25 : 0.0), inside ? 1.0 : 0.0, below ? 1.0 : 0.0,
                above ? 1.0 : 0.0);
}
#endif

void main()
{
    fragColor = vec4(blockMoves() ? 1.0 : 0.0, 0.0, 0.0, 1.0);
#ifdef FX_CELL_RIM
    rimOut = rimBlock();
#endif
}
#else
uniform sampler2D blocks;  // the first step's result
uniform vec2 fieldSize;    // in texels
uniform vec2 cellUV;       // one cell of the main pass in its uv
uniform vec2 reach;        // the nine taps' radius in uv, per axis
uniform float inertia;
uniform sampler2D rimBlocks;  // FX_CELL_RIM's result
uniform vec2 maskSize;        // in texels
uniform float rimMarks;       // 1: mark the cells where the tube can show

// The mask blocks under the uv rectangle lo..hi (clamped to the picture, as
// the look's samples are): its bilinear footprint and one texel more.
void maskBlocks(vec2 lo, vec2 hi, out ivec2 first, out ivec2 last)
{
    ivec2 mSize = ivec2(maskSize);
    vec2 mLo = clamp(lo, 0.0, 1.0) * maskSize - 0.5;
    vec2 mHi = clamp(hi, 0.0, 1.0) * maskSize - 0.5;
    first = clamp(ivec2(floor(mLo)) - 1, ivec2(0), mSize - 1) / kBlock;
    last = clamp(ivec2(floor(mHi)) + 2, ivec2(0), mSize - 1) / kBlock;
}

void main()
{
    vec2 cell = floor(gl_FragCoord.xy);
    ivec2 size = ivec2(fieldSize);
    vec2 lo = clamp(cell * cellUV - reach, 0.0, 1.0) * fieldSize - 0.5;
    vec2 hi = clamp((cell + 1.0) * cellUV + reach, 0.0, 1.0) * fieldSize - 0.5;
    ivec2 first = clamp(ivec2(floor(lo)) - 1, ivec2(0), size - 1) / kBlock;
    ivec2 last = clamp(ivec2(floor(hi)) + 2, ivec2(0), size - 1) / kBlock;
    int columns = (size.x + kBlock - 1) / kBlock;
    bool moves = !fxIsFinite(vec4(inertia)).x;
    for (int y = first.y; y <= last.y; ++y)
        for (int x = first.x; x <= last.x; ++x)
            moves = moves || texelFetch(blocks, stripTexel(x, y, columns), 0).r > 0.5;
    // The tube samples the mask at the pixel itself: the cell's blocks.
    vec2 cLo = cell * cellUV, cHi = (cell + 1.0) * cellUV;
    ivec2 mFirst, mLast;
    int mColumns = (int(maskSize.x) + kBlock - 1) / kBlock;
    maskBlocks(cLo, cHi, mFirst, mLast);
    bool inside = false, below = false, above = false, notLow = false, notHigh = false;
    for (int y = mFirst.y; y <= mLast.y; ++y) {
        for (int x = mFirst.x; x <= mLast.x; ++x) {
            vec4 t = texelFetch(rimBlocks, stripTexel(x, y, mColumns), 0);
            inside = inside || t.g > 0.5;
            below = below || t.b > 0.5;
            above = above || t.a > 0.5;
            notLow = notLow || t.r > 0.375;
            notHigh = notHigh || abs(t.r - 0.25) < 0.125 || t.r > 0.625;
        }
    }
    // The shadows sample it at their offsets: those rectangles' blocks too.
    for (int k = 0; k < 2; ++k) {
        maskBlocks(cLo + kShadowOffsets[k], cHi + kShadowOffsets[k], mFirst, mLast);
        for (int y = mFirst.y; y <= mLast.y; ++y) {
            for (int x = mFirst.x; x <= mLast.x; ++x) {
                float r = texelFetch(rimBlocks, stripTexel(x, y, mColumns), 0).r;
                notLow = notLow || r > 0.375;
                notHigh = notHigh || abs(r - 0.25) < 0.125 || r > 0.625;
            }
        }
    }
    bool rim = rimMarks > 0.5 && (inside || (below && above) || (notLow && notHigh));
    fragColor = vec4(moves && inertia > 0.0 ? 1.0 : 0.0, rim ? 1.0 : 0.0, 0.0, 1.0);
}
#endif
