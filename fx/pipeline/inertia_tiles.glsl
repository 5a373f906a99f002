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
// all texels within reach are on the same side of it. FX_CELL_RIM makes the
// blocks of kBlock x kBlock mask texels: g for a texel inside the window or
// not finite, b for one below, a for one above.
const float kStill = 0.0015 * 0.999;
const int kBlock = 8;
const float kRimLow = 0.38;
const float kRimHigh = 0.76;

#ifdef FX_CELL_RIM
uniform sampler2D maskField;

void main()
{
    ivec2 size = textureSize(maskField, 0);
    ivec2 first = ivec2(gl_FragCoord.xy) * kBlock;
    bool inside = false, below = false, above = false;
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            float b = texelFetch(maskField, min(first + ivec2(x, y), size - 1), 0).b;
            bool low = b < kRimLow, high = b > kRimHigh;
            if (!fxIsFinite(vec4(b)).x || !(low || high))
                inside = true;
            below = below || low;
            above = above || high;
        }
    }
    fragColor = vec4(0.0, inside ? 1.0 : 0.0, below ? 1.0 : 0.0, above ? 1.0 : 0.0);
}
#elif defined(FX_CELL_BLOCKS)
uniform sampler2D physField;

void main()
{
    ivec2 size = textureSize(physField, 0);
    ivec2 first = ivec2(gl_FragCoord.xy) * kBlock;
    bool moves = false;
    for (int y = 0; y < kBlock; ++y) {
        for (int x = 0; x < kBlock; ++x) {
            vec4 d = vec4(texelFetch(physField, min(first + ivec2(x, y), size - 1), 0).ba, 0.0, 0.0);
            if (!all(fxIsFinite(d)) || dot(d, d) > kStill * kStill)
                moves = true;
        }
    }
    fragColor = vec4(moves ? 1.0 : 0.0, 0.0, 0.0, 1.0);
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

void main()
{
    vec2 cell = floor(gl_FragCoord.xy);
    ivec2 size = ivec2(fieldSize);
    vec2 lo = clamp(cell * cellUV - reach, 0.0, 1.0) * fieldSize - 0.5;
    vec2 hi = clamp((cell + 1.0) * cellUV + reach, 0.0, 1.0) * fieldSize - 0.5;
    ivec2 first = clamp(ivec2(floor(lo)) - 1, ivec2(0), size - 1) / kBlock;
    ivec2 last = clamp(ivec2(floor(hi)) + 2, ivec2(0), size - 1) / kBlock;
    bool moves = !fxIsFinite(vec4(inertia)).x;
    for (int y = first.y; y <= last.y; ++y)
        for (int x = first.x; x <= last.x; ++x)
            moves = moves || texelFetch(blocks, ivec2(x, y), 0).r > 0.5;
    // The tube samples the mask at the pixel itself: the cell, the bilinear
    // footprint and one texel more.
    ivec2 mSize = ivec2(maskSize);
    vec2 mLo = clamp(cell * cellUV, 0.0, 1.0) * maskSize - 0.5;
    vec2 mHi = clamp((cell + 1.0) * cellUV, 0.0, 1.0) * maskSize - 0.5;
    ivec2 mFirst = clamp(ivec2(floor(mLo)) - 1, ivec2(0), mSize - 1) / kBlock;
    ivec2 mLast = clamp(ivec2(floor(mHi)) + 2, ivec2(0), mSize - 1) / kBlock;
    bool inside = false, below = false, above = false;
    for (int y = mFirst.y; y <= mLast.y; ++y) {
        for (int x = mFirst.x; x <= mLast.x; ++x) {
            vec4 t = texelFetch(rimBlocks, ivec2(x, y), 0);
            inside = inside || t.g > 0.5;
            below = below || t.b > 0.5;
            above = above || t.a > 0.5;
        }
    }
    bool rim = rimMarks > 0.5 && (inside || (below && above));
    fragColor = vec4(moves && inertia > 0.0 ? 1.0 : 0.0, rim ? 1.0 : 0.0, 0.0, 1.0);
}
#endif
