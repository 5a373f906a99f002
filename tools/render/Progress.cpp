/*
 * Shows the progress of a render on standard error with an estimate of the time left. Update is
 * called as frames finish and draws a bar or prints a line, depending on the terminal test made at
 * construction; Finish then erases a drawn bar.
 */
#include "tools/render/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace qelrender {

// lastLine copies started, which relies on started being declared first in the class.
Progress::Progress(int frameCount, bool show)
    : total(frameCount), enabled(show), terminal(isatty(STDERR_FILENO) == 1), started(Clock::now()), lastLine(started)
{
}

void Progress::Update(int done, const std::string& what)
{
    if (!enabled || total <= 0)
        return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - started).count();
    if (elapsed < 1.0)
        return;
    // With 30 of 120 frames done after 10 s this gives 10 / 30 * 90 = 30 s.
    const double eta = done > 0 ? elapsed / done * (total - done) : 0.0;
    const std::string label = what.empty() ? "" : "  " + what;
    if (terminal) {
        constexpr int kWidth = 30;
        // 50 of 200 frames fill 7 of 30 cells. `done` must stay within 0 to total, or a cell count
        // turns negative.
        const int filled = done * kWidth / total;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kWidth - filled), '-');
        std::fprintf(stderr, "\r\033[K[%s] %d/%d frames, %.0f s left%s", bar.c_str(), done, total, eta, label.c_str());
        std::fflush(stderr);
        drawn = true;
    } else if (std::chrono::duration<double>(now - lastLine).count() >= 5.0 || (done == total && lines > 0)) {
        // A plain line every five seconds, and a last one when there were any.
        std::fprintf(stderr, "qel-render: %d/%d frames, %.0f s left%s\n", done, total, eta, label.c_str());
        lastLine = now;
        ++lines;
    }
}

void Progress::Finish()
{
    if (drawn)
        std::fprintf(stderr, "\r\033[K");
    drawn = false;
}

}  // namespace qelrender
