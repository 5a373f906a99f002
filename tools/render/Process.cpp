/*
 * Finds programs on PATH and runs one child per ChildProcess, with a single pipe for data and a
 * temporary file for its error output. The order is Start, then Write or Read to suit the pipe's
 * direction, then Finish, then ErrorText. Finish gives the exit status and may be repeated; the
 * destructor calls it too, so destroying the object waits for a child that is still running.
 */
#include "tools/render/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace qelrender {

std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last entry count: in "/usr/bin:" the second round starts at 9, the
    // length, and searches ".", as empty entries do.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat info {};
        // Directories usually pass the X_OK test as well, so the regular file check is needed.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

ChildProcess::~ChildProcess()
{
    Finish();
    if (errorFd >= 0)
        close(errorFd);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, Pipe direction, std::string& error)
{
    if (argv.empty()) {
        error = "no program to start";
        return false;
    }
    // Close-on-exec everywhere, so that a second child never holds the
    // first one's pipe open (which would keep the first from seeing its end).
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    char errorTemplate[] = "/tmp/qel-render-stderr-XXXXXX";
    // A file, unlike a second pipe, cannot fill up and block the child while the parent is busy
    // with the data pipe. Unlinked at once, it lives until the descriptor closes. Without it the
    // child shares the parent's standard error and ErrorText is empty.
    errorFd = mkostemp(errorTemplate, O_CLOEXEC);
    if (errorFd >= 0)
        unlink(errorTemplate);

    const int childEnd = direction == Pipe::ToChild ? fds[0] : fds[1];
    pipeFd = direction == Pipe::ToChild ? fds[1] : fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates do not inherit close-on-exec, so they stay open in the new program while the
    // original ends close.
    posix_spawn_file_actions_adddup2(&actions, childEnd, direction == Pipe::ToChild ? 0 : 1);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, 2);

    // These pointers refer to the strings in `argv`, and the list must end with a null.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int result = posix_spawn(&child, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy: holding the write end, it would wait forever for the end of
    // the child's output; holding the read end, it would not notice that the child has gone.
    close(childEnd);
    if (result != 0) {
        close(pipeFd);
        pipeFd = -1;
        error = "cannot start " + argv[0] + ": " + std::strerror(result);
        return false;
    }
    pid = child;
    return true;
}

bool ChildProcess::Write(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // A pipe may take fewer bytes than offered, so the loop goes on from where the last write
        // stopped; a signal only causes a retry.
        const ssize_t n = write(pipeFd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

size_t ChildProcess::Read(void* data, size_t size)
{
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(pipeFd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string ChildProcess::ReadAll()
{
    std::string text;
    char buffer[4096];
    while (size_t n = Read(buffer, sizeof buffer)) {
        text.append(buffer, n);
        // Read comes back short only at the end of the output or on an error, so there is nothing
        // more to fetch.
        if (n < sizeof buffer)
            break;
    }
    return text;
}

int ChildProcess::Finish()
{
    // Closing comes before waiting: a child that reads its input to the end would otherwise wait
    // for more data while the parent waits for it.
    if (pipeFd >= 0) {
        close(pipeFd);
        pipeFd = -1;
    }
    if (const pid_t child = pid; child > 0) {
        int raw = 0;
        while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal counts as -1. Clearing pid makes later calls return the stored
        // status without waiting again.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        pid = -1;
    }
    return status;
}

void ChildProcess::Terminate()
{
    if (const pid_t child = pid; child > 0)
        kill(child, SIGTERM);
}

std::string ChildProcess::ErrorText()
{
    if (errorFd < 0)
        return {};
    std::string text;
    char buffer[4096];
    // The child's standard error shares this file offset, which stands after its last output, so
    // reading must start with a rewind. Call this after Finish, since moving the offset would also
    // move where a running child writes.
    lseek(errorFd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(errorFd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace qelrender
