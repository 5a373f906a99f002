#pragma once
// Frame inputs (the built-in scene, a PNG still, a video decoded by ffmpeg)
// and video outputs (MP4 and GIF encoded by ffmpeg). Frames are premultiplied
// pictures in GL row order; ffmpeg reads and writes rows top first.
#include <memory>
#include <string>

#include "tools/hostlib/Pictures.h"
#include "tools/render/Process.h"
#include "tools/render/Scene.h"

namespace qelrender {

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The premultiplied input at `seconds`. False at the end of the input;
    // `error` is set when that is a failure rather than the end.
    virtual bool Next(double seconds, qelhost::Picture8& frame, std::string& error) = 0;
};

class SceneSource : public FrameSource {
public:
    SceneSource(int width, int height, bool matte) : scene(width, height, matte) {}
    bool Next(double seconds, qelhost::Picture8& frame, std::string& error) override;

private:
    Scene scene;
};

class StillSource : public FrameSource {
public:
    // `straight` is the image as read; it is scaled to cover the size and premultiplied.
    StillSource(const qelhost::Picture8& straight, int width, int height);
    bool Next(double seconds, qelhost::Picture8& frame, std::string& error) override;

private:
    qelhost::Picture8 picture;
};

class VideoSource : public FrameSource {
public:
    // Starts ffmpeg decoding `path` from `start` seconds, resampled to `fps`
    // and scaled to cover width x height, at most `frames` frames.
    bool Open(const std::string& ffmpeg, const std::string& path, int width, int height, double fps, double start,
              int frames, std::string& error);
    // The same for ever: the file starts again at its end.
    bool OpenLooped(const std::string& ffmpeg, const std::string& path, int width, int height, double fps,
                    std::string& error);
    // A camera (/dev/videoN) through ffmpeg's V4L2 input, at the camera's
    // own rate, scaled to cover width x height.
    bool OpenCamera(const std::string& ffmpeg, const std::string& device, int width, int height, std::string& error);
    // The next decoded frame; waits for it. `seconds` is not used: the
    // decoder delivers frames in order.
    bool Next(double seconds, qelhost::Picture8& frame, std::string& error) override;
    // Ends the decoder from another thread: a Next waiting there returns false.
    void Stop() { decoder.Terminate(); }

private:
    // Starts ffmpeg with `inputOptions` before "-i file" (`path` names the
    // input in messages: the caller sets it), scaling to cover
    // the size after `filter` (when not empty), at most `frames` frames (0: no limit).
    bool Launch(const std::string& ffmpeg, const std::vector<std::string>& inputOptions, const std::string& file,
                const std::string& filter, int w, int h, int frames, std::string& error);

    ChildProcess decoder;
    std::string path;
    int width = 0, height = 0;
    double start = 0;
    int delivered = 0;
};

// What ffprobe says of a picture or video file.
struct ClipInfo {
    int width = 0, height = 0;  // of the first video stream
    double seconds = -1;        // the length; -1 when unknown (a still, a stream)
    bool still = false;         // a single picture (JPEG, PNG, ...), not a video
};
bool ProbeClip(const std::string& ffprobe, const std::string& path, ClipInfo& clip, std::string& error);

// Reads a still picture as 8-bit straight RGBA: a PNG with libpng, any other
// format ffmpeg reads (JPEG, WebP, BMP, TIFF, ...) through ffmpeg and ffprobe.
// False with `error` set when it cannot be read.
bool ReadStill(const std::string& path, qelhost::Picture8& straight, std::string& error);

// Before time 0 the inner source's first picture, held; from time 0 on its
// pictures, the first of them being that same picture. Frames run ahead of a
// clip's start (a preroll) see its first picture.
class HoldBeforeStart : public FrameSource {
public:
    explicit HoldBeforeStart(std::unique_ptr<FrameSource> source) : inner(std::move(source)) {}
    bool Next(double seconds, qelhost::Picture8& frame, std::string& error) override;

private:
    std::unique_ptr<FrameSource> inner;
    qelhost::Picture8 first;
    bool haveFirst = false;
    bool firstUsedAtStart = false;
};

class VideoEncoder {
public:
    enum class Kind { MP4, GIF };
    // Starts ffmpeg writing `path` from frames of width x height at `fps`;
    // a GIF is scaled to `gifWidth`.
    bool Start(const std::string& ffmpeg, Kind kind, const std::string& path, int width, int height, double fps,
               int gifWidth, std::string& error);
    // Adds a frame; the premultiplied picture is composited over black.
    bool Add(const qelhost::Picture8& premultiplied, std::string& error);
    // Ends the stream and waits for ffmpeg to write the file.
    bool Finish(std::string& error);
    const std::string& Path() const { return path; }

private:
    ChildProcess encoder;
    std::string path;
    std::vector<unsigned char> rows;
};

}  // namespace qelrender
