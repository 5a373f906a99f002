/*
 * Takes a plugin from a path to a running instance in two stages: OpenEffect loads and checks it,
 * then InstantiateEffect makes the instance. Both return false with the reason in `error`. During
 * instantiation, standard output is diverted into a temporary file, so that the plugin's messages
 * can be quoted in the error or printed afterwards.
 */
#include "tools/render/Effect.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qelrender {

using namespace qelhost;

namespace {

// Collects what the plugin prints to standard output (its diagnostics) while
// it lives, so that a failure can show it.
class StdoutCapture {
public:
    // Text already buffered is flushed first, or it would end up in the file. If the temporary
    // file or the duplicate descriptor cannot be had, nothing is diverted and the plugin prints as
    // usual.
    StdoutCapture()
    {
        std::fflush(stdout);
        file = std::tmpfile();
        saved = dup(STDOUT_FILENO);
        if (file && saved >= 0)
            dup2(fileno(file), STDOUT_FILENO);
    }
    ~StdoutCapture() { Finish(); }
    // Can be called twice: the destructor's later call finds saved at -1 and returns at once.
    std::string Finish()
    {
        std::string text;
        if (saved < 0)
            return text;
        // Pushes the plugin's buffered text out while the descriptor still leads to the file.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
        if (file) {
            // The diverted descriptor shares this file's offset, which the plugin's output has
            // moved to the end.
            std::rewind(file);
            char buffer[1024];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                text.append(buffer, n);
            std::fclose(file);
            file = nullptr;
        }
        return text;
    }

private:
    std::FILE* file = nullptr;
    int saved = -1;
};

}  // namespace

bool OpenEffect(PluginSession& plugin, const std::string& path, const std::string& tool, std::string& error)
{
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot read the plugin " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!plugin.Open(path)) {
        error = plugin.Error();
        return false;
    }
    const PluginInfoStruct* info = plugin.Info();
    if (info->APIMajorVersion < 2) {
        error = path + " is an FFGL " + std::to_string(info->APIMajorVersion) + ".x plugin; " + tool +
                " drives FFGL 2 effects";
        return false;
    }
    if (info->PluginType != FF_EFFECT) {
        error = path + " is an FFGL " + PluginTypeName(info->PluginType) + " plugin, not an effect";
        return false;
    }
    if (!plugin.Initialise()) {
        error = plugin.Error();
        return false;
    }
    return true;
}

bool InstantiateEffect(PluginSession& plugin, int width, int height, const std::string& tool, std::string& error)
{
    StdoutCapture capture;
    const bool ok = plugin.Instantiate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // Standard output must be restored before the plugin's lines are passed on below, or they
    // would go back into the file.
    std::string said = capture.Finish();
    if (!ok) {
        while (!said.empty() && said.back() == '\n')
            said.pop_back();
        error = "the plugin could not make an instance (FF_INSTANTIATE_GL failed)" +
                (said.empty() ? std::string(" and printed nothing") : "; it printed:\n" + said);
        return false;
    }
    std::fputs(said.c_str(), stdout);  // pass the plugin's lines on
    plugin.SetHostInfo(tool.c_str(), "1.0");
    return true;
}

}  // namespace qelrender
