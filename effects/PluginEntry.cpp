// Registers the plugin information record when the library loads.
#include "effects/Shardwaltz.h"
#include "host/FFGLPluginInfo.h"

static CFFGLPluginInfo pluginInfo(ffglqs::CreateInstance<ORVA_Shardwaltz>, "QW7K", "Qel Shardwaltz", 2, 1, 1, 0,
                                  FF_EFFECT, "", "");
