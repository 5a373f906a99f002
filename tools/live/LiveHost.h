#pragma once
// qel-live's window: the plugin's output at the window's size beside a
// panel of its parameters, the tempo, the input and the frame times.
#include "tools/live/LiveOptions.h"

namespace qellive {

// Runs the window until it is closed (or for --frames); the exit status.
int RunLive(const LiveOptions& options);

}  // namespace qellive
