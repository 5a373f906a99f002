#pragma once
// The plugin information record: identity, versions and the instance factory.
#include <cstddef>
#include <string>

#include "host/FFGL.h"

class CFFGLPlugin;

typedef uint32_t (*FPCREATEINSTANCEGL)(CFFGLPlugin** instance);
typedef uint32_t (*FPINITIALISE)();
typedef uint32_t (*FPDEINITIALISE)();

class CFFGLPluginInfo {
public:
    // Builds the record and registers it as the library's plugin information.
    CFFGLPluginInfo(FPCREATEINSTANCEGL factory, const char* uniqueId, const char* name, uint32_t apiMajor,
                    uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor, uint32_t pluginType,
                    const char* description, const char* about, uint32_t extendedDataSize = 0,
                    void* extendedDataBlock = nullptr, FPINITIALISE initialise = nullptr,
                    FPDEINITIALISE deinitialise = nullptr);
    // Unregisters the record if it is the registered one.
    ~CFFGLPluginInfo();
    CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
    CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

    const PluginInfoStruct* GetPluginInfo() const { return &record.info; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &record.extended; }
    FPCREATEINSTANCEGL GetFactoryMethod() const { return factory; }
    FPINITIALISE GetInitialiseCallback() const { return initialise; }
    FPDEINITIALISE GetDeinitialiseCallback() const { return deinitialise; }

private:
    // Both parts in the interface's memory layout: the extended part starts at offset 32.
    struct Record {
        PluginInfoStruct info;
        PluginExtendedInfoStruct extended;
    } record;
    static_assert(offsetof(Record, extended) == 32, "the extended part starts at offset 32");
    std::string description;
    std::string about;
    FPCREATEINSTANCEGL factory;
    FPINITIALISE initialise;
    FPDEINITIALISE deinitialise;
};

// The registered record, or null.
CFFGLPluginInfo* RegisteredPluginInfo();
