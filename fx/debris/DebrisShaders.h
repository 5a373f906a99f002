#pragma once
// GLSL of the debris stage, embedded from the .glsl files beside this header.
#include <string>

namespace fx {

extern const char kDebrisSimFS[];    // one simulation step: the whole state, or one quarter of it
extern const char kDebrisAtlasFS[];  // keeps each piece's birth picture
extern const char kDebrisDrawFS[];   // the pieces over and behind the effect image (switches below)
extern const char kDebrisTileVS[];   // one quad per screen tile for the tiled draw
extern const char kDebrisBinsVS[];   // one rectangle of bins per piece for the binning pass

// How the draw program finds the pieces of a pixel (FX_DEBRIS_LOOP).
enum class DebrisLoop {
    Empty = 0,       // none: the effect image alone (with kQuadVS)
    EveryPiece = 1,  // all 96 at every pixel (with kQuadVS)
    TileBins = 2,    // the pieces binned to the pixel's screen tile (with kDebrisTileVS)
    Binning = 3,     // the binning pass itself (with kDebrisBinsVS), piece by piece from the reach texels
    Reach = 4,       // the piece pass: what the binning pass tests, the gas's values (with kQuadVS)
    BinningInline = 5,  // the binning pass working out each piece's reach itself (tests)
};

// kDebrisDrawFS with FX_DEBRIS_SHAPE and FX_DEBRIS_LOOP defined after its
// version line.
std::string DebrisDrawSource(int shape, DebrisLoop loop);

}  // namespace fx
