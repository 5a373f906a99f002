// Registers the plugin information record when the library loads. The
// plugin's version is the project's (major and minor; the record has no
// field for more).
#include "QelVersion.h"
#include "effects/Shardwaltz.h"
#include "host/FFGLPluginInfo.h"

// Never destroyed: a host may call plugMain from its exit handlers, after the
// library's static objects are gone, and still finds the record.
static const CFFGLPluginInfo* const pluginInfo =
    new CFFGLPluginInfo(ffglqs::CreateInstance<effects::ORVA_Shardwaltz>, "QW7K", "Qel Shardwaltz", 2, 1, QEL_VERSION_MAJOR,
                        QEL_VERSION_MINOR, FF_EFFECT, "", "");
