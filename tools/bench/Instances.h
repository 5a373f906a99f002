#pragma once
// qel-bench --instances: 1, 2 and 4 instances of the plugin in one GL
// context, each drawing its own output from the same moving picture; the
// median time of a frame of all of them, per instance, against a
// passthrough of the same size.
#include "tools/hostlib/PluginSession.h"

namespace qelbench {

// Prints the table for one size; false when it cannot be set up.
bool InstancesTable(qelhost::PluginSession& session, int width, int height, int frames);

}  // namespace qelbench
