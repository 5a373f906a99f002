/*
 * Fills the plugin's identity record once, at construction, and publishes the object through a
 * single process-wide pointer, where the entry point finds the record, the factory and the
 * callbacks. The pointer does not own the object, which must stay alive for as long as the host
 * may call.
 */
#include "host/FFGLPluginInfo.h"

#include <cstddef>
#include <cstring>

namespace {
CFFGLPluginInfo* registeredInfo = nullptr;
}

CFFGLPluginInfo* RegisteredPluginInfo() { return registeredInfo; }

CFFGLPluginInfo::CFFGLPluginInfo(FPCREATEINSTANCEGL factory_, const char* uniqueId, const char* name,
                                 uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor,
                                 uint32_t pluginType, const char* description_, const char* about_,
                                 uint32_t extendedDataSize, void* extendedDataBlock, FPINITIALISE initialise_,
                                 FPDEINITIALISE deinitialise_)
    : description(description_ ? description_ : ""), about(about_ ? about_ : ""), factory(factory_),
      initialise(initialise_), deinitialise(deinitialise_)
{
    // Zeroes the padding and the unused tail of the fixed-size texts, since the host gets this
    // memory as it is.
    std::memset(&record, 0, sizeof record);
    record.info.APIMajorVersion = apiMajor;
    record.info.APIMinorVersion = apiMinor;
    // Copy up to and including the terminating NUL, at most the field's size.
    for (size_t i = 0; uniqueId && i < sizeof record.info.PluginUniqueID; ++i) {
        record.info.PluginUniqueID[i] = uniqueId[i];
        if (!uniqueId[i])
            break;
    }
    for (size_t i = 0; name && i < sizeof record.info.PluginName; ++i) {
        // A name of 16 characters or more fills the field and gets no NUL.
        record.info.PluginName[i] = name[i];
        if (!name[i])
            break;
    }
    record.info.PluginType = pluginType;
    record.extended.PluginMajorVersion = pluginMajor;
    record.extended.PluginMinorVersion = pluginMinor;
    // Points into this object's own string, so that string must not be changed afterwards.
    record.extended.Description = description.c_str();
    record.extended.About = about.c_str();
    record.extended.FreeFrameExtendedDataSize = extendedDataSize;
    record.extended.FreeFrameExtendedDataBlock = extendedDataBlock;
    // Done last, when the record is complete; an object built later replaces this one.
    registeredInfo = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo()
{
    // If a newer object has taken over, its registration stays.
    if (registeredInfo == this)
        registeredInfo = nullptr;
}

