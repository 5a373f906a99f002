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

}  // namespace

namespace detail {

void* OpenLibrary(const std::string& path, std::string& error)
{
    const std::wstring wide = WidePath(path);
    HMODULE library = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
    if (!library)
        error = LastErrorText(path);
    return library;
}

void* FindSymbol(void* library, const char* name)
{
    // Through a generic function pointer type: FARPROC's own signature differs.
    return reinterpret_cast<void*>(
        reinterpret_cast<void (*)()>(GetProcAddress(static_cast<HMODULE>(library), name)));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace detail
}  // namespace qelhost
