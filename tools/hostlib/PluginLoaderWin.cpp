// The Windows side of PluginLibrary: LoadLibrary and GetProcAddress.
#include "tools/hostlib/PluginLoader.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qelhost {
namespace {

// The path as UTF-16: UTF-8 when it is valid UTF-8, else the ANSI code page.
std::wstring WidePath(const std::string& path)
{
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int length = MultiByteToWideChar(codePage, flags, path.data(), static_cast<int>(path.size()), nullptr, 0);
        if (length <= 0)
            continue;
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(codePage, flags, path.data(), static_cast<int>(path.size()), wide.data(), length);
        return wide;
    }
    return {};
}

std::string LastErrorText(const std::string& path)
{
    const DWORD code = GetLastError();
    char* message = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = "cannot load " + path + " (Windows error " + std::to_string(code) + ")";
    if (message) {
        std::string why = message;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
            why.pop_back();
        text += ": " + why;
        LocalFree(message);
    }
    return text;
}

template <typename Fn>
Fn Symbol(void* module, const char* name)
{
    const FARPROC found = GetProcAddress(static_cast<HMODULE>(module), name);
    // Through a generic function pointer type: FARPROC's own signature differs.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path)
{
    Unload();
    const std::wstring wide = WidePath(path);
    handle = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
    if (!handle) {
        error = LastErrorText(path);
        return false;
    }
    plugMain = Symbol<PlugMainFn>(handle, "plugMain");
    setLogCallback = Symbol<SetLogCallbackFn>(handle, "SetLogCallback");
    if (!plugMain) {
        error = path + " is not an FFGL plugin: it exports no plugMain";
        Unload();
        return false;
    }
    error.clear();
    return true;
}

void PluginLibrary::Unload()
{
    plugMain = nullptr;
    setLogCallback = nullptr;
    if (handle)
        FreeLibrary(static_cast<HMODULE>(handle));
    handle = nullptr;
}

FFMixed PluginLibrary::Call(uint32_t code, FFMixed input, FFInstanceID instance) const
{
    return plugMain(code, input, instance);
}

}  // namespace qelhost
