#pragma once
// The small layer between the plugin and the operating system: diagnostics,
// the GL context identity, clocks. Windows and POSIX each have one source file.
#include <cstdint>
#include <cstdio>
#include <ctime>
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

// The user's Documents folder as UTF-8, without a trailing separator; empty
// when the system gives none or it does not exist. Asks the system at every
// call (the performance log asks once per process and keeps the answer).
std::string DocumentsFolder();

// Breaks seconds since the epoch down into local calendar time; false when
// the system cannot.
bool LocalTime(int64_t secondsSinceEpoch, std::tm& out);

// Whether a file or folder exists at a UTF-8 path.
bool PathExists(const std::string& utf8Path);

// Opens a file at a UTF-8 path for appending in binary mode; null when it
// cannot be opened (for example in a folder that does not exist).
std::FILE* OpenForAppend(const std::string& utf8Path);

#if !defined(_WIN32)
// The user's documents directory as the desktop's user-dirs file names it
// (XDG_DOCUMENTS_DIR in <configHome>/user-dirs.dirs, configHome defaulting
// to <home>/.config), else <home>/Documents; whether it exists is not asked.
// Empty without a home folder. Null arguments count as unset.
std::string UserDocumentsDirectory(const char* home, const char* configHome);
#endif

#if defined(_WIN32)
// A UTF-8 path as UTF-16 for the wide-character file calls. Strict UTF-8
// first; text that is not valid UTF-8 (environment values arrive in the ANSI
// code page) is converted from the ANSI code page instead.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
#endif

}  // namespace platform
