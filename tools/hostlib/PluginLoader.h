#pragma once
// Loads an FFGL plugin library by path and calls its entry point as a host does.
#include <cstdint>
#include <cstring>
#include <string>

#include "host/FFGL.h"

namespace qelhost {

using PlugMainFn = FFMixed (*)(uint32_t functionCode, FFMixed inputValue, FFInstanceID instance);
using SetLogCallbackFn = void (*)(FFGLLogCallback);

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Opens the library; false with Error() set when it cannot be loaded or
    // does not export plugMain.
    bool Load(const std::string& path);
    void Unload();
    bool IsLoaded() const { return plugMain != nullptr; }
    const std::string& Error() const { return error; }

    FFMixed Call(uint32_t code, FFMixed input = FFNumber(0), FFInstanceID instance = nullptr) const;
    FFMixed CallNumber(uint32_t code, uint32_t number, FFInstanceID instance = nullptr) const
    {
        return Call(code, FFNumber(number), instance);
    }
    FFMixed CallPointer(uint32_t code, const void* pointer, FFInstanceID instance = nullptr) const
    {
        return Call(code, FFPointer(pointer), instance);
    }

    PlugMainFn PlugMain() const { return plugMain; }
    SetLogCallbackFn SetLogCallback() const { return setLogCallback; }

private:
    void* handle = nullptr;
    PlugMainFn plugMain = nullptr;
    SetLogCallbackFn setLogCallback = nullptr;
    std::string error;
};

// The plugin a tool loads when none is named: the one in the build tree when
// it is there, else the installed one, found from the tool's own folder.
std::string DefaultPluginPath();
// The folder of the presets that come with the plugin, found the same way:
// the source tree's presets/ for a tool in the build tree, else the
// installed one. It may not exist.
std::string DefaultPresetsFolder();

// What each platform provides for PluginLibrary (PluginLoader.cpp on POSIX,
// PluginLoaderWin.cpp on Windows).
namespace detail {
// The loaded library, or null with `error` set.
void* OpenLibrary(const std::string& path, std::string& error);
// An exported function's address, or null.
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);
#ifndef _WIN32
// dlopen's flags for a plugin.
int OpenFlags();
// In leak-checked builds: the GL drivers loaded now stay loaded until exit,
// so that their own allocations can be told apart in the leak report.
void KeepGLDriversLoaded();
#endif
// The running program's folder (UTF-8), or empty when it cannot be told.
std::string ExecutableFolder();
}  // namespace detail

// Low 32 bits of a mixed result.
inline uint32_t Low32(FFMixed m) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m.PointerValue)); }
inline uint64_t Raw64(FFMixed m) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m.PointerValue)); }
inline float AsFloat(FFMixed m)
{
    uint32_t bits = Low32(m);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// What an answer points to (a record, an instance, a text); null when the
// plugin answered null or FF_FAIL. The low half alone decides FF_FAIL: some
// plugins set only the number member and leave the upper half undefined. An
// address whose low half is all ones is odd, which no record or instance is,
// and a text there would start on the last byte of a 4 GiB block.
inline void* AnswerPointer(FFMixed m) { return Low32(m) == FF_FAIL ? nullptr : m.PointerValue; }

}  // namespace qelhost
