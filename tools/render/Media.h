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
    bool Next(double seconds, qelhost::Picture8& frame, std::string& error) override;

private:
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
