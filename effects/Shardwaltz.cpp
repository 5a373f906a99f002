/*
 * Declares the effect's own parameters and per-block path, then hands over to SetupEffect, which
 * adds the framework's parameters and assembles the shaders.
 */
#include "effects/Shardwaltz.h"

#include "effects/ShardwaltzShader.h"

namespace effects {

using ffglqs::ParamRange;

ORVA_Shardwaltz::ORVA_Shardwaltz()
{
    // Set by hand: SetupEffect turns motion on only for effects without a Motion_Sens of their
    // own.
    motionEnabled = true;
    AddParam(ParamRange::Create("Block", 0.022f, {0.006f, 0.08f}));
    AddParam(ParamRange::Create("Mosh", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Magenta", 0.9f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Cyan", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Gray", 1.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Motion_Decay", 0.9f, {0.0f, 0.99f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
    volumeParam = "Volume_3D";
    blockSource = kShardwaltzBlocksFS;
    blockParam = "Block";
    blockMinimum = 1e-3f;
    blockTexels = 1;
    // Stays last, because it looks for Motion_Sens and reads volumeParam and blockSource.
    SetupEffect(kShardwaltzFS, true, 9, 2);
}

}  // namespace effects
