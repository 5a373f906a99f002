/*
 * Runs pushed jobs one at a time on a worker thread, fed through a bounded queue. One mutex guards
 * the queue and the flags, and one condition variable serves the caller and the worker, so each
 * wait rechecks its own condition.
 */
#include "tools/render/FrameWriter.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace qelrender {

// A depth of 0 would make Push wait forever, as no queue is shorter than that.
FrameWriter::FrameWriter(size_t depth) : depth_(std::max<size_t>(depth, 1)), thread_([this] { Run(); }) {}

FrameWriter::~FrameWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool FrameWriter::Push(Job job, std::string& error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || jobs_.size() < depth_; });
    if (failed_) {
        error = failure_;
        return false;
    }
    jobs_.push_back(std::move(job));
    changed_.notify_all();
    return true;
}

bool FrameWriter::Finish(std::string& error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A job leaves the queue before it runs, so an empty queue alone could mean the last frame is
    // still being written.
    changed_.wait(lock, [this] { return failed_ || (jobs_.empty() && !busy_); });
    if (failed_)
        error = failure_;
    return !failed_;
}

void FrameWriter::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // The destructor still runs what was pushed: a frame handed over is written.
        if (jobs_.empty())
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // Running the job unlocked lets Push queue another frame meanwhile.
        lock.unlock();
        std::string error;
        bool ok = false;
        try {
            ok = job(error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        lock.lock();
        busy_ = false;
        if (!ok && !failed_) {
            failed_ = true;
            failure_ = error.empty() ? "a frame could not be written" : error;
        }
        if (failed_)
            jobs_.clear();
        changed_.notify_all();
    }
}

}  // namespace qelrender
