/*
 * Gives the host one picture at a time from whichever input is chosen. Open builds either a
 * generated source, asked for pictures on the caller's thread, or a StreamReader, whose own thread
 * hands decoded frames over through a single slot guarded by its mutex. Frame gets a picture from
 * NextPicture, keeps an unkeyed copy and keys the one it returns, so a new key can be shown
 * without a new picture. WaitForFirstFrame, if used, comes between Open and the first Frame; its
 * picture is parked in pending and handed out first.
 */
#include "tools/live/LiveInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>


namespace qellive {

using qelhost::Picture8;
using namespace std::chrono_literals;

// The wording has to fit inside a sentence, since the error texts below put it after "no picture
// from" and before "stopped:".
std::string InputChoice::Describe() const
{
    switch (kind) {
    case InputKind::Scene:
        return "the built-in scene";
    case InputKind::SceneMatte:
        return "the built-in scene with its matte";
    case InputKind::Image:
        return "the image " + path;
    case InputKind::Video:
        return "the video " + path;
    case InputKind::Camera:
        return "the camera " + path;
    }
    return "?";
}

void StreamReader::Start(std::unique_ptr<qelrender::VideoSource> decoder, bool newest)
{
    // The old thread must be joined first: it still uses source, and assigning to a joinable
    // std::thread ends the program. With no thread running, the fields below can be set without
    // the lock.
    Close();
    source = std::move(decoder);
    newestOnly = newest;
    full = stopping = ended = false;
    failure.clear();
    thread = std::thread([this] { Run(); });
}

void StreamReader::Run()
{
    while (true) {
        Picture8 frame;
        std::string error;
        // Decoding runs outside the mutex, so a slow decoder does not block Take, Failure or Close
        // on the lock.
        const bool ok = source->Next(0, frame, error);
        std::unique_lock<std::mutex> lock(mutex);
        if (!ok) {
            ended = true;
            // An end brought about by Close is no failure and leaves the text empty.
            if (!stopping)
                failure = error.empty() ? "the decoder stopped" : error;
            changed.notify_all();
            return;
        }
        // A video holds its decoded frame here until Take empties the slot, which in turn holds
        // the decoder back. A camera skips the wait and overwrites a frame nobody took.
        if (!newestOnly)
            changed.wait(lock, [this] { return !full || stopping; });
        if (stopping)
            return;
        slot = std::move(frame);
        full = true;
        changed.notify_all();
    }
}

bool StreamReader::Take(Picture8& frame, std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A frame still in the slot is handed out even after the decoder ended; with the slot empty,
    // an ended decoder returns false at once instead of using up the wait. A wait of 0 only polls.
    if (!changed.wait_for(lock, wait, [this] { return full || ended; }) || !full)
        return false;
    frame = std::move(slot);
    full = false;
    changed.notify_all();
    return true;
}

std::string StreamReader::Failure()
{
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
}

// The order matters. stopping is set under the mutex so that Run cannot miss it between its test
// and its sleep, Stop comes before join because the thread may be inside source->Next, and source
// is freed only once the thread that uses it is gone. A second call finds no joinable thread and
// does nothing.
void StreamReader::Close()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    source->Stop();
    thread.join();
    source.reset();  // reaps ffmpeg
}

namespace {

// A camera that cannot be opened fails here with the system's reason,
// before ffmpeg is started.
bool CheckCamera(const std::string& device, std::string& error)
{
    const int fd = open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the camera " + device + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

// Everything is built in locals, and each failure returns before a member changes; that is what
// keeps the old input running. New steps that can fail belong above the point where stream is
// reset.
bool LiveInput::Open(const InputChoice& wanted, int w, int h, double rate, const std::string& ffmpegPath,
                     std::string& error)
{
    std::unique_ptr<qelrender::FrameSource> newGenerated;
    std::unique_ptr<StreamReader> newStream;
    switch (wanted.kind) {
    case InputKind::Scene:
    case InputKind::SceneMatte:
        newGenerated = std::make_unique<qelrender::SceneSource>(w, h, wanted.kind == InputKind::SceneMatte);
        break;
    case InputKind::Image: {
        Picture8 straight;
        if (!qelrender::ReadStill(wanted.path, straight, error))
            return false;
        newGenerated = std::make_unique<qelrender::StillSource>(straight, w, h);
        break;
    }
    case InputKind::Video:
    case InputKind::Camera: {
        const bool camera = wanted.kind == InputKind::Camera;
        if (ffmpegPath.empty()) {
            error = std::string(camera ? "a camera" : "video") +
                    " needs the ffmpeg command, which is not on PATH (Debian: apt-get install ffmpeg)";
            return false;
        }
        auto decoder = std::make_unique<qelrender::VideoSource>();
        if (camera) {
            if (!CheckCamera(wanted.path, error) || !decoder->OpenCamera(ffmpegPath, wanted.path, w, h, error))
                return false;
        } else {
            if (access(wanted.path.c_str(), R_OK) != 0) {
                error = "cannot read " + wanted.path + ": " + std::strerror(errno);
                return false;
            }
            qelrender::ClipInfo clip;
            // Without ffprobe the clip is not examined, and the file goes straight to the looped
            // decoder.
            const std::string ffprobe = qelrender::FindProgram("ffprobe");
            if (!ffprobe.empty() && !qelrender::ProbeClip(ffprobe, wanted.path, clip, error))
                return false;
            if (clip.still) {
                // A still picture given as a video is shown as the still it is.
                InputChoice still = wanted;
                still.kind = InputKind::Image;
                // This recurses once at most, because the kind is now Image. choice then records
                // Image too, so NextPicture sends the picture once.
                return Open(still, w, h, rate, ffmpegPath, error);
            }
            if (!decoder->OpenLooped(ffmpegPath, wanted.path, w, h, rate, error))
                return false;
        }
        newStream = std::make_unique<StreamReader>();
        newStream->Start(std::move(decoder), camera);
        break;
    }
    }
    // Only now is the old input let go.
    stream.reset();
    generated = std::move(newGenerated);
    stream = std::move(newStream);
    choice = wanted;
    width = w;
    height = h;
    fps = rate;
    ffmpeg = ffmpegPath;
    // Clock, counters and pictures belong to one input and start afresh; -1 means the clock has
    // not started. The key is left alone and so carries over to the new input.
    havePending = false;
    startSeconds = -1;
    delivered = 0;
    failureTold = false;
    lastPicture = Picture8();
    return true;
}

bool LiveInput::Resize(int w, int h, std::string& error)
{
    if (w == width && h == height)
        return true;
    // A copy, because Open takes its choice by reference and assigns to the member. A video starts
    // again from its beginning after a resize.
    const InputChoice same = choice;
    return Open(same, w, h, fps, ffmpeg, error);
}

void LiveInput::SetKey(const qelrender::Key& newKey)
{
    key = newKey;
    keyChanged = true;
}

bool LiveInput::Frame(double seconds, bool wait, Picture8& frame)
{
    // The copy is made before ApplyKey changes frame, so keying again starts from the untouched
    // picture rather than from one already keyed.
    if (NextPicture(seconds, wait, frame))
        lastPicture = frame;
    else if (keyChanged && !lastPicture.pixels.empty())
        frame = lastPicture;
    else
        return false;
    keyChanged = false;
    qelrender::ApplyKey(key, frame);
    return true;
}

bool LiveInput::NextPicture(double seconds, bool wait, Picture8& frame)
{
    if (generated) {
        // A still picture is sent once after opening; the input texture keeps it.
        if (choice.kind == InputKind::Image && delivered > 0)
            return false;
        ++delivered;
        std::string ignored;
        return generated->Next(seconds, frame, ignored);
    }
    if (!stream)
        return false;
    // The parked frame counts as the first one: it starts the clock and raises delivered, or the
    // due count below would be one off.
    if (havePending) {
        frame = std::move(pending);
        havePending = false;
        if (startSeconds < 0)
            startSeconds = seconds;
        ++delivered;
        return true;
    }
    if (choice.kind == InputKind::Camera)
        return stream->Take(frame, wait ? 2000ms : 0ms);
    // A video plays at its frame rate on the host's clock: take the frames
    // that are due, a few at most per call so that a slow window lets the
    // video fall behind instead of stalling.
    if (startSeconds < 0)
        startSeconds = seconds;
    // Frame 0 is due at once, hence the + 1. At 30 fps and 0.1 s after the start, 0.1 * 30 gives
    // 3, so 4 frames are due. The 1e-6 keeps a product that rounds to just under 3 from counting
    // as 2.
    const long due = static_cast<long>(std::floor((seconds - startSeconds) * fps + 1e-6)) + 1;
    bool got = false;
    for (int i = 0; i < 8 && delivered < due; ++i) {
        // Each Take overwrites frame, so only the last of the batch is shown. The first try does
        // not wait; later ones allow 4 ms for the reader thread to refill its single slot.
        if (!stream->Take(frame, wait ? 5000ms : got ? 4ms : 0ms))
            break;
        got = true;
        ++delivered;
    }
    return got;
}

bool LiveInput::WaitForFirstFrame(std::chrono::milliseconds timeout, std::string& error)
{
    if (!stream)
        return true;
    // A second call must not take another frame, which would replace the parked one and lose it.
    if (havePending || stream->Take(pending, timeout)) {
        havePending = true;
        return true;
    }
    // An empty reason means the time ran out. The message gives whole seconds, so 2500 ms reads as
    // 2 s.
    const std::string why = stream->Failure();
    error = "no picture from " + choice.Describe() +
            (why.empty() ? " within " + std::to_string(timeout.count() / 1000) + " s" : ": " + why);
    return false;
}

std::string LiveInput::TakeFailure()
{
    if (!stream || failureTold)
        return {};
    std::string why = stream->Failure();
    if (why.empty())
        return {};
    // Remembered until the next Open, so this can be polled every frame and reports a failure once
    // per opened input.
    failureTold = true;
    return choice.Describe() + " stopped: " + why;
}

}  // namespace qellive
