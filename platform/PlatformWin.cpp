/*
 * Answers the platform layer's questions through Win32 calls and the Microsoft C runtime. Paths
 * cross between UTF-8 and UTF-16 here: the file functions widen their argument through Utf8ToWide,
 * and DocumentsFolder narrows the system's answer through WideToUtf8. Failures come back as empty
 * strings, null or false rather than as exceptions. The only state kept between calls is the
 * counter frequency in MonotonicNanoseconds.
 */
#include "platform/Platform.h"

#include "platform/WindowsInclude.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>

void LogLine(const std::string& text)
{
    // The debugger call stops at the first zero byte, while fwrite below writes the full size of
    // the text.
    OutputDebugStringA(text.c_str());
    OutputDebugStringA("\n");
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace platform {

void* CurrentGLContext() { return wglGetCurrentContext(); }

int64_t WallClockNanoseconds()
{
    // FILETIME counts 100 ns ticks since 1601-01-01; the Unix epoch is
    // 11644473600 s later.
    constexpr int64_t kTicksTo1970 = 116444736000000000LL;
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    // One second after the epoch the difference is 10,000,000 ticks, which gives 1,000,000,000 ns.
    return (ticks - kTicksTo1970) * 100;
}

int64_t MonotonicNanoseconds()
{
    // The frequency is fixed at system start, so one query serves the whole process.
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);  // never fails on Windows XP and later
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // Whole seconds and the remainder separately: counter * 1e9 would
    // overflow after a few weeks of uptime at a 10 MHz counter.
    const int64_t c = static_cast<int64_t>(counter.QuadPart);
    // With a 10 MHz counter at 25,000,003 this gives 2,000,000,000 + 500,000,300 ns.
    return (c / frequency) * 1000000000LL + (c % frequency) * 1000000000LL / frequency;
}

std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    UINT codePage = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    // The first call only measures; codePage and flags keep the choice that worked, so the second
    // call fills exactly n units. The explicit size keeps a terminator out of the count.
    int n = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (n <= 0) {
        codePage = CP_ACP;
        flags = 0;
        n = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
        if (n <= 0)
            return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), size, &wide[0], n);
    return wide;
}

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &utf8[0], n, nullptr, nullptr);
    return utf8;
}

std::string DocumentsFolder()
{
    // SHGetFolderPathW is taken from shell32 at run time, so the DLL imports
    // nothing beyond the system's core libraries; any failure gives no folder.
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell)
        return std::string();
    using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    auto getFolderPath = reinterpret_cast<GetFolderPath>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(shell, "SHGetFolderPathW")));
    std::string result;
    wchar_t path[260] = {};
    const int kPersonal = 5;  // CSIDL_PERSONAL: the user's Documents
    // Only S_OK passes: S_FALSE, the answer for a folder that does not exist, is also nonzero. The
    // call needs a buffer of at least 260 characters.
    if (getFolderPath && getFolderPath(nullptr, kPersonal, nullptr, 0, path) == 0)
        result = WideToUtf8(path);
    FreeLibrary(shell);
    return result;
}

bool LocalTime(int64_t secondsSinceEpoch, std::tm& out)
{
    const __time64_t t = static_cast<__time64_t>(secondsSinceEpoch);
    // The arguments run opposite to POSIX localtime_r, and success is zero; times before 1970 are
    // refused.
    return _localtime64_s(&out, &t) == 0;
}

bool PathExists(const std::string& utf8Path)
{
    const std::wstring wide = Utf8ToWide(utf8Path);
    struct _stat64 st;
    // Empty or unconvertible paths count as absent.
    return !wide.empty() && _wstat64(wide.c_str(), &st) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path)
{
    const std::wstring wide = Utf8ToWide(utf8Path);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"ab");
}

}  // namespace platform
