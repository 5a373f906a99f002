/*
 * Moves pictures between memory and ffmpeg child processes, and supplies the scene and still
 * inputs through the same Next call. A video source starts one ffmpeg that sends raw RGBA rows
 * down a pipe; each Next reads one frame's worth of bytes, puts the rows in GL order and
 * premultiplies. Encoding runs the other way: Start launches ffmpeg, Add writes one RGB frame,
 * Finish waits and checks the exit status. The pipes carry no frame headers, so width, height and
 * pixel format fixed at launch must match the buffers exactly.
 */
#include "tools/render/Media.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "tools/render/ImageIO.h"

namespace qelrender {

using qelhost::Picture8;

namespace {

// Six significant digits without trailing zeros: 15 gives "15", 29.97003 gives "29.97".
// VideoSource::Next also uses it to print a start time in seconds.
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

// What the child wrote to its error output, set to follow a message on a new line; empty when it
// wrote nothing, so the message then ends cleanly.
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

// Resizing and premultiplying happen once, here; Next then only hands out copies, whatever the
// time asked for.
StillSource::StillSource(const Picture8& straight, int width, int height)
    : picture(Premultiply(ResizeToCover(straight, width, height)))
{
}

bool StillSource::Next(double, Picture8& frame, std::string&)
{
    frame = picture;
    return true;
}

// Builds the command line shared by the three Open methods. Order matters to ffmpeg: options
// before "-i" apply to the input, those after it to the output, so a seek, a loop or a capture
// format must come in through inputOptions.
bool VideoSource::Launch(const std::string& ffmpeg, const std::vector<std::string>& inputOptions,
                         const std::string& file, const std::string& filter, int w, int h, int frames,
                         std::string& error)
{
    width = w;
    height = h;
    // Cleared for each launch; Open sets the real start afterwards, so the looped and camera
    // inputs keep 0 and their messages name no start time.
    start = 0;
    delivered = 0;
    std::vector<std::string> args{ffmpeg, "-v", "error", "-nostdin"};
    args.insert(args.end(), inputOptions.begin(), inputOptions.end());
    // Cropped to the output's aspect ratio first, then scaled: the filter
    // never makes a picture larger than the output (a 4000x2 clip scaled to
    // cover 1280x720 first would be 1440000 pixels wide).
    const std::string W = std::to_string(w), H = std::to_string(h);
    // Example: 1920x1080 to cover 500x500 crops to min(1920, 1080*500/500) = 1080 by min(1080,
    // 1920*500/500) = 1080, then scales that square to 500x500. The single quotes keep the commas
    // inside min() from being read as filter separators.
    const std::string cover = "crop='min(iw,ih*" + W + "/" + H + ")':'min(ih,iw*" + H + "/" + W + ")',scale=" + W +
                              ":" + H;
    args.insert(args.end(), {"-i", file, "-an", "-vf", filter.empty() ? cover : filter + "," + cover});
    if (frames > 0)
        args.insert(args.end(), {"-frames:v", std::to_string(frames)});
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
    return decoder.Start(args, ChildProcess::Pipe::FromChild, error);
}

bool VideoSource::Open(const std::string& ffmpeg, const std::string& file, int w, int h, double fps, double from,
                       int frames, std::string& error)
{
    std::vector<std::string> input;
    // A seek is added only when there is something to skip; from 0 on, the file is read from its
    // beginning.
    if (from > 0) {
        char at[32];
        std::snprintf(at, sizeof at, "%.6f", from);
        input = {"-ss", at};
    }
    path = file;
    // Launch takes 0 as "no limit", so a count of 0 or less is raised to 1 to keep the clip
    // bounded.
    const bool ok = Launch(ffmpeg, input, FileArgument(file), "fps=" + Fps(fps), w, h, std::max(frames, 1), error);
    start = std::max(0.0, from);
    return ok;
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

// A full frame is a success. A short read is either the end or a failure, and the exit status
// together with the count of delivered frames decides which.
bool VideoSource::Next(double, Picture8& frame, std::string& error)
{
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    if (decoder.Read(rgba.data(), rgba.size()) != rgba.size()) {
        const int status = decoder.Finish();
        // The plain end, after at least one frame and with status 0, leaves `error` untouched,
        // which tells the caller it was no failure. An input that ends with status 0 but gave no
        // frame at all is reported, for example when the start lies past the clip's end.
        if (delivered == 0 || status != 0)
            error = "ffmpeg could not decode " + path +
                    (status != 0 ? Why(decoder)
                     : start > 0 ? ": it holds no frames from " + Fps(start) + " s on"
                                 : ": it holds no frames");
        return false;
    }
    Picture8 straight(width, height);
    FillFromRowsTopFirst(straight, rgba.data());
    frame = Premultiply(straight);
    ++delivered;
    return true;
}

// Asks ffprobe for key=value lines such as "width=1920" and picks out the known keys in whatever
// order they come. The exit status is checked only after parsing, together with the size, so one
// message covers an unreadable file and a file without a video stream.
bool ProbeClip(const std::string& ffprobe, const std::string& path, ClipInfo& clip, std::string& error)
{
    ChildProcess probe;
    if (!probe.Start({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height:format=format_name,duration", "-of", "default=noprint_wrappers=1",
                      FileArgument(path)},
                     ChildProcess::Pipe::FromChild, error))
        return false;
    std::istringstream answer(probe.ReadAll());
    const int status = probe.Finish();
    clip = ClipInfo{};
    for (std::string line; std::getline(answer, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "width")
            clip.width = std::atoi(value.c_str());
        else if (key == "height")
            clip.height = std::atoi(value.c_str());
        else if (key == "duration") {
            // The whole value must be a positive number; an answer such as "N/A" leaves the length
            // at -1, unknown.
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            if (end != value.c_str() && *end == '\0' && seconds > 0)
                clip.seconds = seconds;
        } else if (key == "format_name") {
            // Single pictures come through the image demuxers: "image2",
            // "jpeg_pipe", "png_pipe", ...
            clip.still = value == "image2" || (value.size() > 5 && value.compare(value.size() - 5, 5, "_pipe") == 0);
        }
    }
    if (status != 0 || clip.width <= 0 || clip.height <= 0) {
        error = path + " is not a picture or video that ffmpeg can read" + Why(probe);
        return false;
    }
    // Done after the loop because the duration line may come before or after the format line; a
    // still has no length even if ffprobe reports one.
    if (clip.still)
        clip.seconds = -1;
    return true;
}

bool ReadStill(const std::string& path, Picture8& straight, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // The content decides, not the file name: a JPEG named .png goes to ffmpeg. A file shorter
    // than 8 bytes counts as no PNG.
    unsigned char signature[8] = {};
    const bool png = std::fread(signature, 1, sizeof signature, file) == sizeof signature &&
                     std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0;
    std::fclose(file);
    if (png)
        return ReadPNG(path, straight, error);

    const std::string ffprobe = FindProgram("ffprobe"), ffmpeg = FindProgram("ffmpeg");
    if (ffprobe.empty() || ffmpeg.empty()) {
        error = path + " is no PNG, and other picture formats need the ffmpeg and ffprobe commands, which are not "
                "on PATH (Debian: apt-get install ffmpeg)";
        return false;
    }
    ClipInfo clip;
    if (!ProbeClip(ffprobe, path, clip, error))
        return false;
    // Checked before the buffer below is allocated, since its size comes straight from what the
    // file claims.
    if (clip.width > kMaxPictureSide || clip.height > kMaxPictureSide) {
        error = path + " is " + std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                " pixels; pictures are at most " + std::to_string(kMaxPictureSide) + " pixels a side";
        return false;
    }
    ChildProcess decoder;
    if (!decoder.Start({ffmpeg, "-v", "error", "-nostdin", "-i", FileArgument(path), "-an", "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", "rgba", "pipe:1"},
                       ChildProcess::Pipe::FromChild, error))
        return false;
    std::vector<unsigned char> rgba(static_cast<size_t>(clip.width) * clip.height * 4);
    const size_t got = decoder.Read(rgba.data(), rgba.size());
    // Finish comes first in the condition so that the child is waited for even when too few bytes
    // arrived. `straight` is assigned only after both checks pass, so a failed decode leaves it
    // alone.
    if (decoder.Finish() != 0 || got != rgba.size()) {
        error = "ffmpeg could not decode " + path + Why(decoder);
        return false;
    }
    Picture8 picture(clip.width, clip.height);
    FillFromRowsTopFirst(picture, rgba.data());
    straight = std::move(picture);
    return true;
}

// At 15 fps with two preroll frames the times are -2/15, -1/15, 0, 1/15. The first call fetches
// the inner picture for time 0, the second repeats it, the third hands it over, and the fourth is
// the first to ask the inner source again. Without that handover a video, which delivers in order,
// would run one frame ahead. Times must not go below 0 again afterwards, because the held picture
// has been moved out.
bool HoldBeforeStart::Next(double seconds, Picture8& frame, std::string& error)
{
    if (!haveFirst && seconds < 0) {
        if (!inner->Next(0, first, error))
            return false;
        haveFirst = true;
    }
    if (seconds < 0) {
        frame = first;
        return true;
    }
    if (haveFirst && !firstUsedAtStart) {
        // The held picture is also the first one from time 0 on.
        firstUsedAtStart = true;
        frame = std::move(first);
        return true;
    }
    return inner->Next(seconds, frame, error);
}

bool VideoEncoder::Start(const std::string& ffmpeg, Kind kind, const std::string& file, int width, int height,
                         double fps, int gifWidth, std::string& error)
{
    path = file;
    // One RGB frame, 3 bytes a pixel, reused by each Add; pictures given to Add must therefore
    // have the size given here.
    rows.resize(static_cast<size_t>(width) * height * 3);
    // -xerror: a failed write (a full disk) ends ffmpeg with a failure
    // status; without it ffmpeg reports the error and still exits 0.
    std::vector<std::string> args{ffmpeg, "-v", "error", "-xerror", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                  std::to_string(width) + "x" + std::to_string(height), "-framerate", Fps(fps),
                                  "-i", "pipe:0"};
    // For the MP4 padding, 641x359 becomes 642x360. The GIF width is capped at the frame width, so
    // a GIF is never enlarged, and the -1 lets its height follow the aspect ratio.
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
    // A failed write means ffmpeg has gone; waiting for it here lets its own error text be added
    // to the message.
    if (!encoder.Write(rows.data(), rows.size())) {
        encoder.Finish();
        error = "ffmpeg stopped while writing " + path + Why(encoder);
        return false;
    }
    return true;
}

// Does nothing when no encoder is running, so it can be called without a Start. The file is
// complete only once this returns true for a running encoder.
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
