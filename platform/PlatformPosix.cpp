#include "platform/Platform.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

void LogLine(const std::string& text)
{
    // There is no debugger output channel on POSIX: standard output alone.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace platform {
namespace {

using GetCurrentContextFn = void* (*)();

// Looks a context query up in a library only if the process already has that
// library loaded: the plugin never makes its host load EGL or GLX.
GetCurrentContextFn LoadedSymbol(const char* const* libraries, const char* symbol)
{
    for (const char* const* lib = libraries; *lib; ++lib) {
        void* handle = dlopen(*lib, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            continue;
        void* fn = dlsym(handle, symbol);
        dlclose(handle);  // drops only the reference that RTLD_NOLOAD added
        if (fn)
            return reinterpret_cast<GetCurrentContextFn>(fn);
    }
    return nullptr;
}

}  // namespace

void* CurrentGLContext()
{
    static const char* const eglLibs[] = {"libEGL.so.1", "libEGL.so", nullptr};
    static const char* const glxLibs[] = {"libGLX.so.0", "libGL.so.1", "libGL.so", nullptr};
    // Looked up until found (a host may load its GL library after us), then
    // kept: a library with a current context stays loaded.
    static GetCurrentContextFn egl = nullptr;
    static GetCurrentContextFn glx = nullptr;
    if (!egl)
        egl = LoadedSymbol(eglLibs, "eglGetCurrentContext");
    if (egl)
        if (void* ctx = egl())
            return ctx;
    if (!glx)
        glx = LoadedSymbol(glxLibs, "glXGetCurrentContext");
    if (glx)
        if (void* ctx = glx())
            return ctx;
    return nullptr;
}

int64_t WallClockNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t MonotonicNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// The value of one `XDG_DOCUMENTS_DIR="..."` line: "$HOME" at its start
// stands for the home folder, backslash escapes a character; anything else
// than an absolute or home-relative path counts as no value.
std::string DocumentsDirValue(const std::string& line, const std::string& home)
{
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, key.size(), key) != 0)
        return std::string();
    i += key.size();
    if (i >= line.size() || line[i] != '"')
        return std::string();
    std::string value;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && i + 1 < line.size())
            c = line[++i];
        value += c;
    }
    if (!closed)
        return std::string();
    constexpr std::string_view homeVar = "$HOME";
    if (value.compare(0, homeVar.size(), homeVar) == 0 &&
        (value.size() == homeVar.size() || value[homeVar.size()] == '/'))
        value = home + value.substr(homeVar.size());
    else if (value.empty() || value[0] != '/')
        return std::string();
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    return value;
}

}  // namespace

std::string UserDocumentsDirectory(const char* home, const char* configHome)
{
    if (!home || !*home)
        return std::string();
    const std::string homeDir = home;
    // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
    const std::string config =
        (configHome && configHome[0] == '/') ? std::string(configHome) : homeDir + "/.config";
    std::string documents;
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        std::string value = DocumentsDirValue(line, homeDir);
        if (!value.empty())
            documents = value;  // the last assignment wins, as when the shell reads the file
    }
    return documents.empty() ? homeDir + "/Documents" : documents;
}

std::string DocumentsFolder()
{
    // The desktop's documents directory; none when it does not exist.
    std::string documents = UserDocumentsDirectory(std::getenv("HOME"), std::getenv("XDG_CONFIG_HOME"));
    return PathExists(documents) ? documents : std::string();
}

bool LocalTime(int64_t secondsSinceEpoch, std::tm& out)
{
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    return localtime_r(&t, &out) != nullptr;
}

bool PathExists(const std::string& utf8Path)
{
    struct stat st;
    return !utf8Path.empty() && stat(utf8Path.c_str(), &st) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path)
{
    return utf8Path.empty() ? nullptr : std::fopen(utf8Path.c_str(), "ab");
}

}  // namespace platform
