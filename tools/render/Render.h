#pragma once
// qel-render's work: drives an FFGL effect plugin frame by frame as a host
// does and writes the frames, videos and grids the options ask for.
#include "tools/render/Options.h"

namespace qelrender {

// Runs with parsed options; the process exit status (0 done, 1 a file,
// plugin, OpenGL or ffmpeg failure, 2 a bad parameter name or value).
int Run(const Options& options);

}  // namespace qelrender
