#include "fx/diagnostics/PassTiming.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fx/diagnostics/Probe.h"
#include "platform/Platform.h"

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

// Query names belong to the GL context that made them: each context that
// runs marks gets its own eight, so a host that replaces its context keeps
// valid names. They are never deleted (a dead context took them along).
struct ContextQueries {
    void* context;
    unsigned int names[kPassCount];
};
std::vector<ContextQueries> querySets;
int frameSet = -1;  // the set of the frame being timed

bool passPending[kPassCount] = {};
double passSums[kPassCount] = {};
int openPass = -1;
double openStart = 0.0;  // wall mode: clock reading at the open mark
int passFrames = 0;      // frames since the last report

unsigned int* FrameQueries(DiagnosticsProbe& probe)
{
    // Looked up at the frame's first mark; the frame stays in its context.
    if (frameSet < 0 || (openPass < 0 && std::none_of(passPending, passPending + kPassCount, [](bool p) { return p; }))) {
        void* context = platform::CurrentGLContext();
        frameSet = -1;
        for (size_t i = 0; i < querySets.size(); ++i)
            if (querySets[i].context == context)
                frameSet = static_cast<int>(i);
        if (frameSet < 0) {
            ContextQueries set{context, {}};
            probe.GenQueries(kPassCount, set.names);
            querySets.push_back(set);
            frameSet = static_cast<int>(querySets.size()) - 1;
        }
    }
    return querySets[static_cast<size_t>(frameSet)].names;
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
    querySets.clear();
    frameSet = -1;
    std::fill(passPending, passPending + kPassCount, false);
    std::fill(passSums, passSums + kPassCount, 0.0);
    openPass = -1;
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
    unsigned int* names = FrameQueries(probe);
    if (openPass >= 0) {
        probe.EndElapsed();
        openPass = -1;
    }
    probe.BeginElapsed(names[pass]);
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
        if (openPass >= 0) {
            probe.EndElapsed();
            openPass = -1;
        }
        for (int k = 0; k < kPassCount; ++k) {
            if (!passPending[k])
                continue;
            passSums[k] += static_cast<double>(probe.Result(querySets[static_cast<size_t>(frameSet)].names[k])) / 1e6;
            passPending[k] = false;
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
