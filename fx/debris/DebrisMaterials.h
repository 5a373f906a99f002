#pragma once
// The ten debris material presets and the choice of one from the "Material"
// option. Each row sets how pieces fly (gravity, drag, kick, spin, life, size,
// spawning, collision) and how they are drawn (shape, stretch, glow).
#include <cstdint>

namespace fx {

struct DebrisMaterial {
    float mG;         // gravity; 0 <= mG < 0.5 selects the light-float rule
    float mTau;       // drag time constant in seconds
    float mInherit;   // share of the body's velocity a piece takes
    float mPop;       // outward kick
    float mSpin;      // tumbling
    float mFlutA;     // flutter amplitude (drawing)
    float mFlutW;     // flutter frequency (drawing)
    float mStretch;   // stretch along the travel (drawing)
    float mExpand;    // growth over the life (drawing)
    float mTwinkle;   // twinkle or flicker (drawing)
    float mAdditive;  // share of the colour that glows (drawing)
    float mLife;      // lifetime in seconds
    float mSizeMin;   // size range, half-extent in frame heights
    float mSizeMax;
    float mSpawn;     // spawn rate factor
    float mDrip;      // drops may drip from under a still body
    float mQuant;     // snap to a grid of the piece's size (drawing)
    float mTurb;      // random walk
    int32_t mShape;   // outline and lighting, 0 to 8 (drawing)
    float mSizeBy;    // how the size follows the violence of the move
    float mRest;      // restitution
    float mFric;      // friction
    float collideScale;  // scales "Collide"; 0 lets pieces pass through everything
};

constexpr int kDebrisMaterialCount = 10;
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

// Row of the table for a "Material" value: the option it selects
// (ffglqs::OptionIndex, 2.7 is 2), options 2 ("Fragment") to 11 ("Digital") are rows 0 to 9, "Auto" (and
// anything at or below 1) is the effect's own row; the result is 0..9.
int DebrisMaterialRow(float materialValue, int ownMaterial);

}  // namespace fx
