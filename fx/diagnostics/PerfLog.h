#pragma once
// The performance log: every 5 seconds one line per instance appended to
// "perf.log" with the output size, render scale, frame rate and the average
// and worst CPU and GPU time per frame. On while "FX_PERF" is set or a marker
// "perf_on" (file or folder) lies in one of the candidate folders under the
// user's documents; the marker's folder receives the log.
#include <cstdint>
#include <string>
#include <vector>

namespace fx {

// One instance's log state; all off and empty until the first enable check.
struct PerfLog {
    bool perfEnabled = false;
    bool perfQueriesMade = false;
    unsigned int perfQueries[8] = {};  // GL_TIMESTAMP: ring slot s uses 2s (start) and 2s + 1 (end)
    bool perfPending[4] = {};          // the slot's timestamps were issued and not yet read
    int perfSlot = 0;                  // ring slot of the current frame
    double perfNextCheck = 0.0;        // seconds, monotonic clock
    double perfNextWrite = 0.0;
    double perfWindowStart = 0.0;
    double perfFrameStart = 0.0;
    double cpuTotal = 0.0, cpuMax = 0.0;  // milliseconds
    double gpuTotal = 0.0, gpuMax = 0.0;
    int cpuFrames = 0, gpuFrames = 0;
    std::string perfFolder;  // UTF-8; empty or ending with a separator
};

// At the start of a frame, after the viewport query: the enable check when
// due, GPU samples that are ready, the frame's start timestamp and CPU time.
void PerfFrameBegin(PerfLog& log);
// At the end of a drawn frame: the end timestamp, the CPU sample, and the
// line when the window is over (`width` x `height` is the host viewport,
// `scale` the render scale).
void PerfFrameEnd(PerfLog& log, uint32_t width, uint32_t height, float scale);
// Deletes the instance's timestamp queries (GL context current); they are
// made again at the next logged frame.
void PerfReleaseQueries(PerfLog& log);

// The candidate folders in their order, each ending with a separator:
// <documents>/QelFX/, then "Documents/QelFX/" under the folders named by
// "OneDrive", "USERPROFILE" and "PUBLIC" (those that are set).
std::vector<std::string> BuildPerfFolders(const std::string& documentsFolder);
// The process's candidate list, built once (again while it comes out empty);
// the documents folder is asked of the system at its first building only.
const std::vector<std::string>& PerfFolders();

struct PerfScanResult {
    bool enabled = false;
    std::string folder;
};
// One look at the switches: "FX_PERF" in the environment, and the first
// candidate holding "perf_on" (whose folder then wins); "FX_PERF" alone logs
// to the first candidate.
PerfScanResult ScanPerfFolders(const std::vector<std::string>& candidates);

// Forgets the process-wide scan, candidate list and documents folder (tests).
void ResetPerfScan();

struct PerfLineValues {
    std::string dateTime;  // "%Y-%m-%d %H:%M:%S", local time
    std::string name;      // the plugin's name, at most 16 bytes
    uint32_t width = 0, height = 0;
    float scale = 1.0f;
    double fps = 0.0;
    double gpuAverage = -1.0, gpuMax = 0.0;
    double cpuAverage = 0.0, cpuMax = 0.0;
};
// One line of the log, ending with a line feed.
std::string PerfLogLine(const PerfLineValues& values);

}  // namespace fx
