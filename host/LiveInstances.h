#pragma once
// The instances this library made through FF_INSTANTIATE_GL and has not yet
// destroyed. The entry point uses an instance handle only when it is listed:
// a stale handle (after FF_DEINSTANTIATE_GL) or one that was never ours is
// answered with a failure and never touched. The list is made on first use
// and never destroyed, so that a host that ends its instances from its own
// exit handlers, after the library's static objects are gone, still finds it.
#include "host/FFGLPlugin.h"

void AddLiveInstance(CFFGLPlugin* instance);
void RemoveLiveInstance(const CFFGLPlugin* instance);
bool IsLiveInstance(const void* handle);
