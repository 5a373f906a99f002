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
    int delivered = 0;
};

// The size of the first video stream of `path`, asked of ffprobe.
bool ProbeVideoSize(const std::string& ffprobe, const std::string& path, int& width, int& height,
                    std::string& error);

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
