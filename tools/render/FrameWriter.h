// Writes finished frames on a thread of its own, so that compressing a PNG or
// feeding ffmpeg overlaps the rendering of the next frame. Jobs run in the
// order they are pushed; when `depth` jobs wait, Push waits for the oldest.
// The first job that fails stops the writer: its error is what Push and
// Finish report from then on, and the jobs after it are dropped unrun.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qelrender {

class FrameWriter {
public:
    // A write: true when done, false with `error` saying why not.
    using Job = std::function<bool(std::string& error)>;

    explicit FrameWriter(size_t depth = 2);
    ~FrameWriter();  // waits for the jobs already pushed
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Queues `job`; false with the error of a job that failed before (then
    // `job` is not queued).
    bool Push(Job job, std::string& error);
    // Waits until every queued job has run; false with the first failure.
    bool Finish(std::string& error);

private:
    void Run();

    const size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool busy_ = false;      // a job is running outside the lock
    bool stopping_ = false;  // the destructor asks the thread to end
    std::string failure_;    // the first job's error; empty while all went well
    bool failed_ = false;
    std::thread thread_;     // last: starts once the members above exist
};

}  // namespace qelrender
