#include "fx/diagnostics/PassTiming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fx/diagnostics/Probe.h"

namespace fx {

PassTimingMode PassTimingModeFor(const char* value)
{
    if (!value)
        return PassTimingMode::Off;
    return std::strcmp(value, "wall") == 0 ? PassTimingMode::Wall : PassTimingMode::Queries;
}

// Read once, as the library loads.
PassTimingMode detail::passTimingMode = PassTimingModeFor(std::getenv("FX_PASS_TIMES"));

namespace {

constexpr int kReportEvery = 30;

// The query names of the frame being timed. They are made in the context
// current at the frame's first mark and deleted once the report has read
// them: a name is only ever used in the context that made it, whatever
// contexts a host destroys and makes between frames. A frame that finds an
// elapsed-time query of the host running is not timed at all.
enum class FrameState { Idle, Timing, HostTiming };
struct FrameQueries {
    FrameState state = FrameState::Idle;
    void* context = nullptr;
    unsigned int names[kPassCount] = {};
};
FrameQueries frame;

bool passPending[kPassCount] = {};
double passSums[kPassCount] = {};
int openPass = -1;
double openStart = 0.0;  // wall mode: clock reading at the open mark
int passFrames = 0;      // frames since the last report

// Forgets the frame without a GL call: its names are deleted already, or
// belong to a context that is not current (a frame there ended without its
// report) and go with that context.
void ForgetFrame()
{
    frame = FrameQueries{};
    std::fill(passPending, passPending + kPassCount, false);
    openPass = -1;
}

// Whether this mark is timed on the GPU; opens the frame at its first mark.
bool FrameTimed(DiagnosticsProbe& probe)
{
    void* context = probe.CurrentContext();
    if (frame.state != FrameState::Idle && frame.context != context)
        ForgetFrame();
    if (frame.state == FrameState::Idle) {
        frame.context = context;
        if (probe.ActiveElapsed() != 0) {
            frame.state = FrameState::HostTiming;  // a second one cannot begin, and the host's must not end
        } else {
            probe.GenQueries(kPassCount, frame.names);
            frame.state = FrameState::Timing;
        }
    }
    return frame.state == FrameState::Timing;
}

// Ends the open span's query, and only when it is the one running.
void EndOpenQuery(DiagnosticsProbe& probe)
{
    if (openPass < 0)
        return;
    if (probe.ActiveElapsed() == frame.names[openPass])
        probe.EndElapsed();
    else
        passPending[openPass] = false;  // never ran: nothing to read
    openPass = -1;
}

// Wall mode: ends the open span at the clock's current reading.
void CloseWallSpan(DiagnosticsProbe& probe)
{
    probe.Finish();
    const double now = probe.Now();
    if (openPass >= 0)
        passSums[openPass] += std::max(0.0, now - openStart) * 1000.0;  // a clock going back adds nothing
    openStart = now;
    openPass = -1;
}

}  // namespace

PassTimingMode CurrentPassTimingMode() { return detail::passTimingMode; }

void SetPassTimingMode(PassTimingMode mode)
{
    detail::passTimingMode = mode;
    ForgetFrame();
    std::fill(passSums, passSums + kPassCount, 0.0);
    passFrames = 0;
}

void detail::PassMarkOn(int pass)
{
    if (pass < 0 || pass >= kPassCount)
        return;
    DiagnosticsProbe& probe = Probe();
    if (passTimingMode == PassTimingMode::Wall) {
        CloseWallSpan(probe);
        openPass = pass;
        return;
    }
    if (!FrameTimed(probe))
        return;
    EndOpenQuery(probe);
    probe.BeginElapsed(frame.names[pass]);
    passPending[pass] = true;
    openPass = pass;
}

void detail::PassReportOn()
{
    DiagnosticsProbe& probe = Probe();
    if (passTimingMode == PassTimingMode::Wall) {
        if (openPass >= 0)
            CloseWallSpan(probe);
    } else {
        if (frame.state == FrameState::HostTiming) {
            ForgetFrame();
            return;  // an untimed frame is not counted
        }
        if (frame.state == FrameState::Timing) {
            EndOpenQuery(probe);
            for (int k = 0; k < kPassCount; ++k) {
                if (passPending[k])
                    passSums[k] += static_cast<double>(probe.Result(frame.names[k])) / 1e6;
            }
            probe.DeleteQueries(kPassCount, frame.names);
            ForgetFrame();
        }
    }
    if (++passFrames < kReportEvery)
        return;
    passFrames = 0;
    const std::string line = PassReportLine(passSums);
    std::fwrite(line.data(), 1, line.size(), stderr);  // one write: the line is never split
    std::fflush(stderr);
    std::fill(passSums, passSums + kPassCount, 0.0);
}

std::string PassReportLine(const double sums[kPassCount])
{
    const char* format =
        "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n";
    double v[kPassCount];
    for (int k = 0; k < kPassCount; ++k)
        v[k] = sums[k] / kReportEvery;
    const int n = std::snprintf(nullptr, 0, format, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    if (n <= 0)
        return std::string();
    std::string line(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&line[0], line.size(), format, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    line.resize(static_cast<size_t>(n));
    return line;
}

}  // namespace fx
