#pragma once

namespace effects {

// Fragment text of the block glitch effect: the ORVA helper block and a
// plain quickstart main that writes premultiplied fragColor. Reads the
// parameter uniforms Block, Mosh, Magenta, Cyan, Gray, Volume_3D and Mix.
// Embedded from ShardwaltzShader.glsl. Kept byte-identical between builds:
// programs are shared by their source. The text must name neither the
// physics field reader nor the spring displacement, so that the framework
// displaces the block grid by itself.
extern const char kShardwaltzFS[];

// The effect's per-block path (ShardwaltzBlocks.glsl): fxBlockValues, the
// values every pixel of a block shares, and a main that reads them instead of
// computing them. Gives the same pixels as the effect's main.
extern const char kShardwaltzBlocksFS[];

}  // namespace effects
