#pragma once

// Fragment text of the block glitch effect: the ORVA helper block and a
// plain quickstart main that writes premultiplied fragColor. Reads the
// parameter uniforms Block, Mosh, Magenta, Cyan, Gray, Volume_3D and Mix.
extern const char kShardwaltzFS[];
