// The debris material table, column by column as the presets are published,
// and the choice of a row from the "Material" option.
#include "fx/debris/DebrisMaterials.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using fx::DebrisMaterial;
using fx::kDebrisMaterials;

struct Column {
    const char* name;
    float DebrisMaterial::*field;
    float values[10];  // Fragment, Solid, Leaf Paper, Water, Viscous, Gas Fire, Light, Sparks, Sand Dust, Digital
};

TEST(DebrisMaterials, EveryPresetHoldsItsPublishedValues)
{
    const Column columns[] = {
        {"mG", &DebrisMaterial::mG, {0.03f, 4.9f, 4.9f, 4.9f, 4.9f, -0.9f, 0.0f, 2.2f, 4.9f, 3.0f}},
        {"mTau", &DebrisMaterial::mTau, {0.3f, 2.5f, 0.09f, 1.5f, 0.9f, 0.45f, 0.35f, 0.7f, 0.22f, 0.6f}},
        {"mInherit", &DebrisMaterial::mInherit, {2.0f, 1.2f, 1.4f, 1.3f, 0.9f, 0.8f, 0.7f, 1.6f, 1.1f, 1.0f}},
        {"mPop", &DebrisMaterial::mPop, {0.13f, 0.35f, 0.2f, 0.45f, 0.15f, 0.1f, 0.08f, 0.3f, 0.15f, 0.12f}},
        {"mSpin", &DebrisMaterial::mSpin, {3.5f, 6.0f, 1.5f, 0, 0, 0.8f, 0, 0, 0, 0}},
        {"mFlutA", &DebrisMaterial::mFlutA, {0, 0, 0.28f, 0, 0, 0, 0, 0, 0, 0}},
        {"mFlutW", &DebrisMaterial::mFlutW, {0, 0, 5.0f, 0, 0, 0, 0, 0, 0, 0}},
        {"mStretch", &DebrisMaterial::mStretch, {0, 0, 0, 0.12f, 0.25f, 0, 0, 0.35f, 0.05f, 0}},
        {"mExpand", &DebrisMaterial::mExpand, {0, 0, 0, 0, 0, 2.2f, 0, 0, 0, 0}},
        {"mTwinkle", &DebrisMaterial::mTwinkle, {0, 0, 0, 0, 0, 0, 1.0f, 0.3f, 0, 0}},
        {"mAdditive", &DebrisMaterial::mAdditive, {0, 0, 0, 0, 0, 0.5f, 1.0f, 1.0f, 0, 0}},
        {"mLife", &DebrisMaterial::mLife, {1.8f, 2.2f, 3.0f, 1.4f, 1.6f, 2.0f, 1.0f, 0.9f, 1.6f, 1.2f}},
        {"mSizeMin", &DebrisMaterial::mSizeMin,
         {0.012f, 0.012f, 0.016f, 0.004f, 0.008f, 0.02f, 0.006f, 0.004f, 0.003f, 0.008f}},
        {"mSizeMax", &DebrisMaterial::mSizeMax,
         {0.034f, 0.03f, 0.032f, 0.012f, 0.022f, 0.045f, 0.016f, 0.01f, 0.007f, 0.02f}},
        {"mSpawn", &DebrisMaterial::mSpawn, {1.0f, 1.0f, 1.0f, 2.2f, 1.0f, 1.2f, 1.6f, 2.0f, 3.0f, 1.2f}},
        {"mDrip", &DebrisMaterial::mDrip, {0, 0, 0, 1.0f, 1.0f, 0, 0, 0, 0, 0}},
        {"mQuant", &DebrisMaterial::mQuant, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f}},
        {"mTurb", &DebrisMaterial::mTurb, {0, 0, 0, 0, 0, 0.25f, 0.05f, 0, 0.02f, 0}},
        {"mSizeBy", &DebrisMaterial::mSizeBy, {0.3f, 1.0f, 0.5f, -1.0f, -0.5f, 1.0f, 0, -0.3f, 0, 0.5f}},
        {"mRest", &DebrisMaterial::mRest, {0.25f, 0.45f, 0.1f, 0.05f, 0, 0, 0, 0.5f, 0.2f, 0.3f}},
        {"mFric", &DebrisMaterial::mFric, {0.4f, 0.3f, 0.6f, 0.25f, 0.9f, 0.05f, 0, 0.2f, 0.5f, 0.3f}},
        {"collideScale", &DebrisMaterial::collideScale, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1}},
    };
    for (const Column& c : columns)
        for (int row = 0; row < fx::kDebrisMaterialCount; ++row)
            EXPECT_EQ(kDebrisMaterials[row].*c.field, c.values[row]) << c.name << " of row " << row;
    const int shapes[10] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row)
        EXPECT_EQ(kDebrisMaterials[row].mShape, shapes[row]) << "row " << row;
}

TEST(DebrisMaterials, StoredConstantsAreTheSinglePrecisionValues)
{
    // The shortest decimal of each constant gives back the stored float.
    EXPECT_EQ(kDebrisMaterials[2].mTau, 0.09f);
    EXPECT_EQ(static_cast<double>(kDebrisMaterials[2].mTau), 0.09000000357627869);
    EXPECT_EQ(static_cast<double>(kDebrisMaterials[0].mG), 0.029999999329447746);
    EXPECT_EQ(static_cast<double>(kDebrisMaterials[8].mSizeMin), 0.003000000026077032);
}

// Each shape's draw program leaves out what no row of that shape uses: the
// flutter outside the leaf, the grid snap outside the digital square, and the
// room light of the gas, which glows by at least half.
TEST(DebrisMaterials, EveryRowUsesOnlyWhatItsShapesDrawProgramHolds)
{
    for (int row = 0; row < fx::kDebrisMaterialCount; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const DebrisMaterial& m = kDebrisMaterials[row];
        if (m.mShape != 2) {
            EXPECT_EQ(m.mFlutA, 0.0f);
            EXPECT_EQ(m.mFlutW, 0.0f);
        }
        if (m.mShape != 8) {
            EXPECT_LE(m.mQuant, 0.5f);
        }
        if (m.mShape == 4) {
            EXPECT_GE(m.mAdditive, 0.5f);
        }
    }
}

TEST(DebrisMaterials, RowFollowsTheMaterialOption)
{
    struct Case {
        float value;
        int ownMaterial;
        int row;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.0f, 9, 9},     // "Auto": the effect's own row, "Digital" here
        {1.0f, 3, 3},
        {1.4f, 9, 9},     // names "Auto"
        {1.5f, 9, 9},     // still "Auto": the option a value names is truncated
        {2.9f, 9, 0},     // "Fragment"
        {2.0f, 9, 0},     // "Fragment"
        {7.0f, 9, 5},     // "Gas Fire"
        {11.0f, 9, 9},    // "Digital"
        {12.0f, 0, 9},    // beyond the list: the last row
        {1e30f, 0, 9},
        {inf, 0, 9},
        {-5.0f, 4, 4},    // below: Auto
        {-inf, 4, 4},
        {nan, 2, 2},
        {2.0f, -7, 0},    // the own row is clamped too
        {1.0f, 42, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fx::DebrisMaterialRow(c.value, c.ownMaterial), c.row) << c.value << " own " << c.ownMaterial;
}

}  // namespace
