#pragma once
// Child processes for the ffmpeg command-line tools: a program found on PATH,
// started with one pipe to its standard input or from its standard output,
// its standard error kept for error messages.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qelrender {

// The full path of `name` found on PATH (or `name` itself when it holds a
// slash and is executable); "" when there is none.
std::string FindProgram(const std::string& name);

class ChildProcess {
public:
    enum class Pipe { ToChild, FromChild };

    ChildProcess() = default;
    ~ChildProcess();  // closes the pipe and waits for the child
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a full path) with the given arguments; the pipe becomes
    // the child's standard input or standard output. False with `error` set.
    bool Start(const std::vector<std::string>& argv, Pipe pipe, std::string& error);

    // Writes everything; false when the child has gone (broken pipe).
    bool Write(const void* data, size_t size);
    // Reads up to `size` bytes, waiting until that many arrive or the child
    // closes its output; returns the number read.
    size_t Read(void* data, size_t size);
    // Reads what the child writes until it closes its output.
    std::string ReadAll();

    // Closes the pipe and waits; the exit status (0 = success, -1 when it
    // did not exit normally or was never started).
    int Finish();
    // What the child wrote to its standard error, trailing newlines removed.
    std::string ErrorText();
    bool Running() const { return pid > 0; }
    // Asks the child to end (SIGTERM) without waiting; safe to call from
    // another thread while one is blocked in Read or Write, which then
    // return. Finish still reaps it.
    void Terminate();

private:
    std::atomic<pid_t> pid{-1};
    int pipeFd = -1;
    int errorFd = -1;  // a deleted temporary file that holds the child's standard error
    int status = -1;
};

}  // namespace qelrender
