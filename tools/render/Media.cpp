#include "tools/render/Media.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/render/ImageIO.h"

namespace qelrender {

using qelhost::Picture8;

namespace {

std::string Fps(double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", fps);
    return text;
}

// A path as ffmpeg's input or output argument: through its file protocol,
// so that a name starting with '-' or holding a ':' ("v:1.mp4",
// "concat:x.mp4") is read as the file it names, never as an option or
// another protocol.
std::string FileArgument(const std::string& path) { return "file:" + path; }

std::string Why(ChildProcess& child)
{
    const std::string text = child.ErrorText();
    return text.empty() ? std::string() : ":\n" + text;
}

}  // namespace

bool SceneSource::Next(double seconds, Picture8& frame, std::string&)
{
    frame = scene.Frame(seconds);
    return true;
}

StillSource::StillSource(const Picture8& straight, int width, int height)
    : picture(Premultiply(ResizeToCover(straight, width, height)))
{
}

bool StillSource::Next(double, Picture8& frame, std::string&)
{
    frame = picture;
    return true;
}

bool VideoSource::Launch(const std::string& ffmpeg, const std::vector<std::string>& inputOptions,
                         const std::string& file, const std::string& filter, int w, int h, int frames,
                         std::string& error)
{
    width = w;
    height = h;
    delivered = 0;
    std::vector<std::string> args{ffmpeg, "-v", "error", "-nostdin"};
    args.insert(args.end(), inputOptions.begin(), inputOptions.end());
    // Cropped to the output's aspect ratio first, then scaled: the filter
    // never makes a picture larger than the output (a 4000x2 clip scaled to
    // cover 1280x720 first would be 1440000 pixels wide).
    const std::string W = std::to_string(w), H = std::to_string(h);
    const std::string cover = "crop='min(iw,ih*" + W + "/" + H + ")':'min(ih,iw*" + H + "/" + W + ")',scale=" + W +
                              ":" + H;
    args.insert(args.end(), {"-i", file, "-an", "-vf", filter.empty() ? cover : filter + "," + cover});
    if (frames > 0)
        args.insert(args.end(), {"-frames:v", std::to_string(frames)});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    return decoder.Start(args, ChildProcess::Pipe::FromChild, error);
}

bool VideoSource::Open(const std::string& ffmpeg, const std::string& file, int w, int h, double fps, double start,
                       int frames, std::string& error)
{
    std::vector<std::string> input;
    if (start > 0) {
        char at[32];
        std::snprintf(at, sizeof at, "%.6f", start);
        input = {"-ss", at};
    }
    path = file;
    return Launch(ffmpeg, input, FileArgument(file), "fps=" + Fps(fps), w, h, std::max(frames, 1), error);
}

bool VideoSource::OpenLooped(const std::string& ffmpeg, const std::string& file, int w, int h, double fps,
                             std::string& error)
{
    path = file;
    return Launch(ffmpeg, {"-stream_loop", "-1"}, FileArgument(file), "fps=" + Fps(fps), w, h, 0, error);
}

bool VideoSource::OpenCamera(const std::string& ffmpeg, const std::string& device, int w, int h, std::string& error)
{
    path = device;
    return Launch(ffmpeg, {"-f", "v4l2"}, device, "", w, h, 0, error);
}

bool VideoSource::Next(double, Picture8& frame, std::string& error)
{
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    if (decoder.Read(rgba.data(), rgba.size()) != rgba.size()) {
        const int status = decoder.Finish();
        if (delivered == 0 || status != 0)
            error = "ffmpeg could not decode " + path + (status != 0 ? Why(decoder) : ": it holds no frames");
        return false;
    }
    Picture8 straight(width, height);
    FillFromRowsTopFirst(straight, rgba.data());
    frame = Premultiply(straight);
    ++delivered;
    return true;
}

bool ProbeVideoSize(const std::string& ffprobe, const std::string& path, int& width, int& height, std::string& error)
{
    ChildProcess probe;
    if (!probe.Start({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                      "csv=p=0:s=x", FileArgument(path)},
                     ChildProcess::Pipe::FromChild, error))
        return false;
    const std::string answer = probe.ReadAll();
    const int status = probe.Finish();
    if (status != 0 || std::sscanf(answer.c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        error = path + " is not a video that ffmpeg can read" + Why(probe);
        return false;
    }
    return true;
}

bool VideoEncoder::Start(const std::string& ffmpeg, Kind kind, const std::string& file, int width, int height,
                         double fps, int gifWidth, std::string& error)
{
    path = file;
    rows.resize(static_cast<size_t>(width) * height * 3);
    // -xerror: a failed write (a full disk) ends ffmpeg with a failure
    // status; without it ffmpeg reports the error and still exits 0.
    std::vector<std::string> args{ffmpeg, "-v", "error", "-xerror", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                  std::to_string(width) + "x" + std::to_string(height), "-framerate", Fps(fps),
                                  "-i", "pipe:0"};
    if (kind == Kind::MP4) {
        // yuv420p needs even sizes: pad odd ones by a pixel.
        args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "veryfast",
                                 "-crf", "18", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4",
                                 FileArgument(file)});
    } else {
        // One palette for the whole clip, made from the frames that change.
        const std::string filter = "scale=" + std::to_string(std::min(gifWidth, width)) +
                                   ":-1:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
                                   "[b][p]paletteuse=dither=bayer:bayer_scale=3";
        args.insert(args.end(), {"-vf", filter, "-loop", "0", "-f", "gif", FileArgument(file)});
    }
    return encoder.Start(args, ChildProcess::Pipe::ToChild, error);
}

bool VideoEncoder::Add(const Picture8& premultiplied, std::string& error)
{
    // Premultiplied colour over black is the colour itself: drop the alpha.
    CopyRowsTopFirst(premultiplied, false, rows.data());
    if (!encoder.Write(rows.data(), rows.size())) {
        encoder.Finish();
        error = "ffmpeg stopped while writing " + path + Why(encoder);
        return false;
    }
    return true;
}

bool VideoEncoder::Finish(std::string& error)
{
    if (!encoder.Running())
        return true;
    if (encoder.Finish() != 0) {
        error = "ffmpeg could not write " + path + Why(encoder);
        return false;
    }
    return true;
}

}  // namespace qelrender
