#pragma once
// Progress of a render on standard error: a bar redrawn in place when
// standard error is a terminal, else a plain line every few seconds. Nothing
// is shown during the first second, so short renders stay quiet.
#include <chrono>
#include <string>

namespace qelrender {

class Progress {
public:
    Progress(int total, bool enabled);
    // `done` frames of `total` are finished; `what` names the current pass
    // (a sweep value), or is empty.
    void Update(int done, const std::string& what);
    // Clears the bar.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    int total;
    bool enabled;
    bool terminal;
    bool drawn = false;
    int lines = 0;
    Clock::time_point started;
    Clock::time_point lastLine;
};

}  // namespace qelrender
