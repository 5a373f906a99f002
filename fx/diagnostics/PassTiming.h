#pragma once
// Per-pass timing: marks cut each frame into eight spans ("stab" to
// "debris"); every 30th frame their averages go to standard error. Switched
// by "FX_PASS_TIMES" as the library loads: any value times the spans with
// GL_TIME_ELAPSED queries; "wall" finishes the GL work at every mark and
// reads the monotonic clock instead, for software rasterisers whose elapsed
// time queries do not measure the drawing. Off, a mark is one flag test.
#include <string>

namespace fx {

enum class PassTimingMode { Off, Queries, Wall };

enum PassIndex {
    kPassStab = 0,
    kPassFields,
    kPassHist,
    kPassPre,
    kPassState,
    kPassMain,
    kPassBlit,
    kPassDebris,
    kPassCount
};

// The mode an "FX_PASS_TIMES" value selects; null means the variable is not set.
PassTimingMode PassTimingModeFor(const char* value);

namespace detail {
extern PassTimingMode passTimingMode;
void PassMarkOn(int pass);
void PassReportOn();
}  // namespace detail

PassTimingMode CurrentPassTimingMode();
// Changes the mode and starts the counts afresh (tests and tools).
void SetPassTimingMode(PassTimingMode mode);

// Ends the running span and starts the span of `pass` (0..7).
inline void PassMark(int pass)
{
    if (detail::passTimingMode != PassTimingMode::Off)
        detail::PassMarkOn(pass);
}

// At the end of a drawn frame: ends the running span, adds every span's time
// and prints the averages on every 30th call.
inline void PassReport()
{
    if (detail::passTimingMode != PassTimingMode::Off)
        detail::PassReportOn();
}

// The report line for eight sums over 30 frames, in milliseconds.
std::string PassReportLine(const double sums[kPassCount]);

}  // namespace fx
