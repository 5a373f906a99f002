#include "fx/diagnostics/PerfLog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "fx/diagnostics/Probe.h"
#include "host/FFGLPluginInfo.h"
#include "platform/Platform.h"

namespace fx {
namespace {

#if defined(_WIN32)
constexpr const char* kSep = "\\";
#else
constexpr const char* kSep = "/";
#endif

constexpr double kCheckInterval = 3.0;   // seconds between enable checks
constexpr double kWindowLength = 5.0;    // seconds between lines
constexpr double kClockWentBack = 10.0;  // a next check this far ahead means the clock went back

// The process-wide part: the documents folder (asked once), the candidate
// list and the result of the last scan. Made on first use and never
// destroyed: a host may run frames from its exit handlers, after the
// library's static objects are gone.
struct ProcessScan {
    bool documentsAsked = false;
    std::string documentsFolder;
    std::vector<std::string> folders;
    std::string folder;
    bool enabled = false;
    double nextScan = 0.0;
};

ProcessScan& Scan()
{
    static ProcessScan* const scan = new ProcessScan;
    return *scan;
}

// Due when its time has come, or when it lies so far ahead that the clock
// must have gone back.
bool Due(double next, double now) { return now >= next || next > now + kClockWentBack; }

void ScanWhenDue(double now)
{
    ProcessScan& scan = Scan();
    if (!Due(scan.nextScan, now))
        return;
    scan.nextScan = now + kCheckInterval;
    PerfScanResult result = ScanPerfFolders(PerfFolders());
    scan.enabled = result.enabled;
    scan.folder = result.folder;
}

void StartWindow(PerfLog& log, double now)
{
    log.perfNextWrite = now + kWindowLength;
    log.perfWindowStart = now;
    log.cpuTotal = log.cpuMax = log.gpuTotal = log.gpuMax = 0.0;
    log.cpuFrames = log.gpuFrames = 0;
}

// The registered plugin's 16-byte name as text; empty without a record.
std::string PluginName()
{
    const CFFGLPluginInfo* info = RegisteredPluginInfo();
    if (!info)
        return std::string();
    const char* name = info->GetPluginInfo()->PluginName;
    const size_t size = sizeof info->GetPluginInfo()->PluginName;
    return std::string(name, std::find(name, name + size, '\0'));
}

std::string LocalDateTime(int64_t seconds)
{
    std::tm tm{};
    char text[64];
    if (!platform::LocalTime(seconds, tm) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0)
        return std::string();
    return text;
}

void WriteLine(PerfLog& log, double now, uint32_t width, uint32_t height, float scale)
{
    PerfLineValues v;
    v.dateTime = LocalDateTime(Probe().WallSeconds());
    v.name = PluginName();
    v.width = width;
    v.height = height;
    v.scale = scale;
    v.fps = log.cpuFrames / std::max(now - log.perfWindowStart, 0.001);
    v.gpuAverage = log.gpuFrames > 0 ? log.gpuTotal / log.gpuFrames : -1.0;
    v.gpuMax = log.gpuMax;
    v.cpuAverage = log.cpuTotal / (log.cpuFrames > 0 ? log.cpuFrames : 1);
    v.cpuMax = log.cpuMax;
    const std::string line = PerfLogLine(v);
    // A file that cannot be opened (its folder is missing) loses the line.
    if (std::FILE* file = platform::OpenForAppend(log.perfFolder + "perf.log")) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

}  // namespace

std::vector<std::string> BuildPerfFolders(const std::string& documentsFolder)
{
    std::vector<std::string> folders;
    if (!documentsFolder.empty())
        folders.push_back(documentsFolder + kSep + "QelFX" + kSep);
    for (const char* variable : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        const char* value = std::getenv(variable);
        if (value && *value)  // an empty value names no folder
            folders.push_back(std::string(value) + kSep + "Documents" + kSep + "QelFX" + kSep);
    }
    return folders;
}

const std::vector<std::string>& PerfFolders()
{
    ProcessScan& scan = Scan();
    if (scan.folders.empty()) {
        if (!scan.documentsAsked) {
            scan.documentsFolder = platform::DocumentsFolder();
            scan.documentsAsked = true;
        }
        scan.folders = BuildPerfFolders(scan.documentsFolder);
    }
    return scan.folders;
}

PerfScanResult ScanPerfFolders(const std::vector<std::string>& candidates)
{
    PerfScanResult result;
    result.enabled = std::getenv("FX_PERF") != nullptr;
    for (const std::string& candidate : candidates) {
        if (platform::PathExists(candidate + "perf_on")) {
            result.enabled = true;
            result.folder = candidate;
            return result;
        }
    }
    if (result.enabled && !candidates.empty())
        result.folder = candidates.front();
    return result;
}

void ResetPerfScan() { Scan() = ProcessScan{}; }

void PerfFrameBegin(PerfLog& log)
{
    DiagnosticsProbe& probe = Probe();
    const double now = probe.Now();
    if (Due(log.perfNextCheck, now)) {
        log.perfNextCheck = now + kCheckInterval;
        ScanWhenDue(now);
        log.perfFolder = Scan().folder;
        if (!Scan().enabled) {
            log.perfEnabled = false;
            return;
        }
        if (!log.perfEnabled) {
            StartWindow(log, now);
            log.perfEnabled = true;
        }
    } else if (!log.perfEnabled) {
        return;
    }

    log.perfFrameStart = now;
    if (!log.perfQueriesMade) {
        probe.GenQueries(8, log.perfQueries);
        std::fill(log.perfPending, log.perfPending + 4, false);
        log.perfSlot = 0;
        log.perfQueriesMade = true;
    }
    // Finished frames of the ring; one not ready yet is read at a later frame.
    for (int s = 0; s < 4; ++s) {
        if (!log.perfPending[s] || !probe.ResultAvailable(log.perfQueries[2 * s + 1]))
            continue;
        const uint64_t start = probe.Result(log.perfQueries[2 * s]);
        const uint64_t end = probe.Result(log.perfQueries[2 * s + 1]);
        log.perfPending[s] = false;
        if (start < end) {
            const double ms = static_cast<double>(end - start) / 1e6;
            log.gpuTotal += ms;
            log.gpuFrames += 1;
            log.gpuMax = std::max(log.gpuMax, ms);
        }
    }
    if (!log.perfPending[log.perfSlot])
        probe.Timestamp(log.perfQueries[2 * log.perfSlot]);
}

void PerfFrameEnd(PerfLog& log, uint32_t width, uint32_t height, float scale)
{
    if (!log.perfEnabled)
        return;
    DiagnosticsProbe& probe = Probe();
    const double now = probe.Now();
    // With all four slots waiting for results the frame gets no GPU sample.
    if (log.perfQueriesMade && !log.perfPending[log.perfSlot]) {
        probe.Timestamp(log.perfQueries[2 * log.perfSlot + 1]);
        log.perfPending[log.perfSlot] = true;
        log.perfSlot = (log.perfSlot + 1) % 4;
    }
    if (now >= log.perfFrameStart) {  // no sample across a clock that went back
        const double ms = (now - log.perfFrameStart) * 1000.0;
        log.cpuFrames += 1;
        log.cpuTotal += ms;
        log.cpuMax = std::max(log.cpuMax, ms);
    }
    if (now < log.perfWindowStart) {  // the clock went back: the window measured nothing true
        StartWindow(log, now);
        return;
    }
    if (now < log.perfNextWrite)
        return;
    WriteLine(log, now, width, height, scale);
    StartWindow(log, now);
}

void PerfReleaseQueries(PerfLog& log)
{
    if (log.perfQueriesMade)
        Probe().DeleteQueries(8, log.perfQueries);
    std::fill(log.perfQueries, log.perfQueries + 8, 0u);
    std::fill(log.perfPending, log.perfPending + 4, false);
    log.perfQueriesMade = false;
}

std::string PerfLogLine(const PerfLineValues& v)
{
    const char* format =
        "%s  %-16s  %5ux%-5u scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n";
    const double scalePercent = static_cast<double>(v.scale) * 100.0;
    auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, format, v.dateTime.c_str(), v.name.c_str(), v.width, v.height, scalePercent,
                             v.fps, v.gpuAverage, v.gpuMax, v.cpuAverage, v.cpuMax);
    };
    const int n = print(nullptr, 0);
    if (n <= 0)
        return std::string();
    std::string line(static_cast<size_t>(n) + 1, '\0');
    print(&line[0], line.size());
    line.resize(static_cast<size_t>(n));
    return line;
}

}  // namespace fx
