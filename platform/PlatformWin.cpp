#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

void LogLine(const std::string& text)
{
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
    return (ticks - kTicksTo1970) * 100;
}

int64_t MonotonicNanoseconds()
{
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
    return (c / frequency) * 1000000000LL + (c % frequency) * 1000000000LL / frequency;
}

}  // namespace platform
