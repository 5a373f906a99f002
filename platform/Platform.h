#pragma once
// The small layer between the plugin and the operating system: diagnostics,
// the GL context identity, clocks. Windows and POSIX each have one source file.
#include <cstdint>
#include <string>

// Writes one diagnostic line: to the debugger output where the platform has
// one (text, then "\n"), then to standard output followed by a newline, and
// flushes standard output. No prefix, level or time stamp is added.
void LogLine(const std::string& text);

namespace platform {

// An opaque handle that is unique for each live GL context and can be read on
// the calling thread; null when no context is current.
void* CurrentGLContext();

// System real-time clock in nanoseconds since the epoch (moves with the system time).
int64_t WallClockNanoseconds();

// Monotonic clock in nanoseconds from an unspecified origin.
int64_t MonotonicNanoseconds();

}  // namespace platform
