#pragma once
// The live host's input, switchable while it runs: the built-in scene (with
// or without its matte), a still picture, a looped video or a camera, keyed
// into its alpha when a key is set. Videos and
// cameras are decoded by ffmpeg in a child process, read on a thread of
// their own so that a slow or stalled decoder never stops the window.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/hostlib/Pictures.h"
#include "tools/render/Key.h"
#include "tools/render/Media.h"

namespace qellive {

enum class InputKind { Scene, SceneMatte, Image, Video, Camera };

struct InputChoice {
    InputKind kind = InputKind::Scene;
    std::string path;  // the picture, the video file or the camera device
    // "the built-in scene", "camera /dev/video0", ...
    std::string Describe() const;
};

// Frames of a decoder read on a thread. A camera keeps only its newest
// frame; a video waits until its frame is taken, so none is skipped.
class StreamReader {
public:
    StreamReader() = default;
    ~StreamReader() { Close(); }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    void Start(std::unique_ptr<qelrender::VideoSource> source, bool newestOnly);
    // A frame that arrived since the last take, waiting up to `wait` for it.
    bool Take(qelhost::Picture8& frame, std::chrono::milliseconds wait);
    // Why the decoder ended ("" while it runs).
    std::string Failure();
    // Stops the decoder and the thread.
    void Close();

private:
    void Run();

    std::unique_ptr<qelrender::VideoSource> source;
    bool newestOnly = false;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    qelhost::Picture8 slot;
    bool full = false;
    bool stopping = false;
    bool ended = false;
    std::string failure;
};

class LiveInput {
public:
    // Opens `choice` for pictures of width x height. On failure the input
    // that was open stays and `error` says why. `ffmpeg` is the command's
    // path ("" when it is missing).
    bool Open(const InputChoice& choice, int width, int height, double fps, const std::string& ffmpeg,
              std::string& error);
    // The same input again at another size.
    bool Resize(int width, int height, std::string& error);
    // The premultiplied picture for host time `seconds` (counted from any
    // start). False when there is no new one (a camera or video between
    // frames): the last picture stays. `wait` makes a video wait for its
    // frame, for runs on a fixed clock.
    bool Frame(double seconds, bool wait, qelhost::Picture8& frame);
    // Why a video or camera stopped delivering, once; "" when nothing failed.
    std::string TakeFailure();
    // Waits up to `timeout` for a camera's or video's first frame; false with
    // `error` when the decoder ended first or nothing came.
    bool WaitForFirstFrame(std::chrono::milliseconds timeout, std::string& error);

    const InputChoice& Choice() const { return choice; }

    // The keyer every picture passes before the plugin sees it. A change
    // makes the next Frame give the last picture again, keyed anew.
    void SetKey(const qelrender::Key& newKey);
    const qelrender::Key& Key() const { return key; }

private:
    // The next picture from the input, before keying.
    bool NextPicture(double seconds, bool wait, qelhost::Picture8& frame);

    InputChoice choice;
    int width = 0, height = 0;
    double fps = 30;
    std::string ffmpeg;
    std::unique_ptr<qelrender::FrameSource> generated;  // scene or still
    std::unique_ptr<StreamReader> stream;               // video or camera
    qelhost::Picture8 pending;  // a first frame taken by WaitForFirstFrame
    bool havePending = false;
    double startSeconds = -1;   // host time of the first video frame
    long delivered = 0;
    bool failureTold = false;
    qelrender::Key key;
    qelhost::Picture8 lastPicture;  // the last picture before keying
    bool keyChanged = false;
};

}  // namespace qellive
