#version 410 core
// Vertex stage of the binning pass: instance i is piece i, drawn as one
// rectangle over the bins (a texel per screen tile) that holds every tile its
// reach circle or floor shadow can touch, with a tile to spare on every side
// for rounding; the fragment stage tests each of those tiles exactly and
// adds the piece's bit. A piece with neither collapses to nothing. The
// values come from the piece's state, worked out here once per vertex.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;

#include "DebrisReach.glsl"

uniform vec2 tileUV;     // one screen tile in uv
uniform vec2 pixelUV;    // one output pixel in uv
uniform vec2 tileCount;  // the bins' size in tiles

flat out int piece;
flat out vec4 pieceBin;

void main()
{
    vec4 b = binValues(gl_InstanceID);
    piece = gl_InstanceID;
    pieceBin = b;
    // The box in P space (x scaled by the aspect ratio): the reach circle's,
    // and with a floor shadow also the bottom band along the shadow's reach.
    float r = sqrt(max(b.z, 0.0));
    vec2 lo = b.xy - r, hi = b.xy + r;
    if (b.w >= 0.0) {
        float rs = sqrt(b.w);
        lo = vec2(min(lo.x, b.x - rs), 0.0);
        hi = vec2(max(hi.x, b.x + rs), max(hi.y, 0.08));
    }
    // In tiles, widened by the pixel the tile test adds; a box that is not a
    // number covers every tile and leaves the test to the fragment stage.
    vec2 t0 = floor((vec2(lo.x / aspect, lo.y) - pixelUV) / tileUV) - 1.0;
    vec2 t1 = floor((vec2(hi.x / aspect, hi.y) + pixelUV) / tileUV) + 2.0;
    bool ordered = all(lessThanEqual(t0, t1));
    t0 = ordered ? clamp(t0, vec2(0.0), tileCount) : vec2(0.0);
    t1 = ordered ? clamp(t1, vec2(0.0), tileCount) : tileCount;
    vec2 corner = mix(t0, t1, vUV) / tileCount;
    bool none = b.z < 0.0 && b.w < 0.0;  // dead: the -1 of both
    gl_Position = none ? vec4(2.0, 2.0, 2.0, 1.0) : vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
