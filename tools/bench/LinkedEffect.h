#pragma once
// The plugin's code linked into the tool: its plugMain driven through the
// same host calls as a loaded library, with the instance's pipeline open to
// inspection (its programs' texts, its stages' textures) after real frames.
#include <functional>
#include <string>
#include <vector>

#include "fx/FXBase.h"
#include "tools/hostlib/PluginHost.h"

namespace qelbench {

class LinkedEffect {
public:
    LinkedEffect();
    ~LinkedEffect();  // ends the instance; the GL context must be current
    LinkedEffect(const LinkedEffect&) = delete;
    LinkedEffect& operator=(const LinkedEffect&) = delete;

    // FF_INITIALISE_V2 (once) and FF_INSTANTIATE_GL for the size.
    bool Instantiate(int width, int height);
    void Deinstantiate();

    // Sets parameters: "NAME=VALUE" by either name, as qel-render reads them.
    bool SetParameters(const std::vector<std::string>& assignments, std::string& error);
    void Set(const char* name, float value) { host.SetParameter(name, value); }

    // `frames` frames at 60 per second of the pictures `picture(w, h, f)`
    // into a target of that size: the instance's size, or `scale` of it (the
    // fields and the pieces do not depend on the output size, so a small
    // output gets a scene going quickly).
    using PictureFn = std::function<qelhost::Picture8(int, int, int)>;
    bool RunFrames(int frames, const PictureFn& picture, int scale = 1);

    fx::FXBase& Effect() const;
    int Width() const { return width; }
    int Height() const { return height; }

private:
    qelhost::PluginHost host;
    bool initialised = false;
    int width = 0, height = 0, frame = 0;
};

}  // namespace qelbench
