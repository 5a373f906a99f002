// The render tool's frame writer: jobs in order on its own thread, the first
// failure reported and the rest dropped, pushed frames written even when the
// writer ends early.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/render/FrameWriter.h"

namespace {

using qelrender::FrameWriter;

TEST(FrameWriter, RunsJobsInTheOrderPushedOffTheCallersThread)
{
    std::vector<int> order;
    std::atomic<bool> offThread{true};
    const std::thread::id caller = std::this_thread::get_id();
    std::string error;
    {
        FrameWriter writer(2);
        for (int k = 0; k < 20; ++k)
            ASSERT_TRUE(writer.Push(
                [&, k](std::string&) {
                    offThread = offThread && std::this_thread::get_id() != caller;
                    order.push_back(k);  // one writer thread: no lock needed
                    return true;
                },
                error));
        EXPECT_TRUE(writer.Finish(error)) << error;
        EXPECT_EQ(order.size(), 20u);
    }
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(order[k], k);
    EXPECT_TRUE(offThread);
}

// A failing job's error comes back from the next Push (which queues nothing)
// and from Finish; jobs queued behind it do not run. A throwing job counts
// as a failure with its message.
TEST(FrameWriter, TheFirstFailureStopsTheWriterAndIsReported)
{
    const struct {
        const char* name;
        FrameWriter::Job failing;
        const char* said;
    } cases[] = {
        {"false", [](std::string& e) { return e = "disk full", false; }, "disk full"},
        {"false, no text", [](std::string&) { return false; }, "a frame could not be written"},
        {"throws", [](std::string&) -> bool { throw std::runtime_error("pipe closed"); }, "pipe closed"},
    };
    for (const auto& c : cases) {
        std::atomic<int> ranAfter{0};
        std::mutex gate;
        std::string error;
        FrameWriter writer(4);
        gate.lock();  // holds the failing job until the jobs behind it are queued
        ASSERT_TRUE(writer.Push(
            [&](std::string& e) {
                std::lock_guard<std::mutex> wait(gate);
                return c.failing(e);
            },
            error));
        ASSERT_TRUE(writer.Push([&](std::string&) { return ++ranAfter, true; }, error));
        gate.unlock();
        EXPECT_FALSE(writer.Finish(error)) << c.name;
        EXPECT_EQ(error, c.said) << c.name;
        error.clear();
        EXPECT_FALSE(writer.Push([&](std::string&) { return ++ranAfter, true; }, error)) << c.name;
        EXPECT_EQ(error, c.said) << c.name;
        EXPECT_EQ(ranAfter, 0) << c.name;
    }
}

// Push waits while `depth` jobs are queued, so a slow disk holds the
// renderer back instead of filling memory with frames.
TEST(FrameWriter, PushWaitsWhileTheQueueIsFull)
{
    std::mutex gate;
    std::atomic<int> started{0};
    std::string error;
    FrameWriter writer(1);
    gate.lock();
    auto slow = [&](std::string&) {
        ++started;
        std::lock_guard<std::mutex> wait(gate);
        return true;
    };
    ASSERT_TRUE(writer.Push(slow, error));  // runs, held at the gate
    while (started == 0)
        std::this_thread::yield();
    ASSERT_TRUE(writer.Push(slow, error));  // queued: the queue is full
    std::atomic<bool> thirdIn{false};
    std::thread pusher([&] { thirdIn = writer.Push(slow, error); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(thirdIn) << "pushed past a full queue";
    gate.unlock();
    pusher.join();
    EXPECT_TRUE(thirdIn);
    EXPECT_TRUE(writer.Finish(error));
    EXPECT_EQ(started, 3);
}

// Ending the writer (a render that fails elsewhere) still runs the jobs
// that were handed over.
TEST(FrameWriter, EndingRunsWhatWasPushed)
{
    std::atomic<int> ran{0};
    std::string error;
    {
        FrameWriter writer(3);
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(writer.Push([&](std::string&) { return ++ran, true; }, error));
    }
    EXPECT_EQ(ran, 3);
}

}  // namespace
