// The Windows side of PluginLibrary: LoadLibrary and GetProcAddress.
#include "tools/hostlib/PluginLoader.h"

#include "platform/Platform.h"
#include "platform/WindowsInclude.h"

namespace qelhost {
namespace {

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
    // UTF-8 paths, and paths in the ANSI code page, both load.
    std::wstring wide = platform::Utf8ToWide(path);
    // LoadLibrary searches for a name without a folder (and for a relative
    // path): the file the user names is the one it names from here.
    if (!wide.empty()) {
        wchar_t full[32768];
        const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(sizeof full / sizeof full[0]), full, nullptr);
        if (n > 0 && n < sizeof full / sizeof full[0])
            wide.assign(full, n);
    }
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

std::string ExecutableFolder()
{
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(sizeof path / sizeof path[0]));
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return {};
    std::string exe = platform::WideToUtf8(std::wstring(path, n));
    const size_t slash = exe.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace detail
}  // namespace qelhost
