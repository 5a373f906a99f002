#pragma once
// Scripted runs: commands the live host carries out at given frames, as if
// clicked in the panel ("3: Mix=0; 5: screenshot b.png").
#include <string>
#include <vector>

namespace qellive {

struct ScriptStep {
    int frame = 0;        // counted from 1
    std::string verb;     // "set", "reset", "pause", "play", "step", "screenshot", "output",
                          // "record", "save", "load", "input", "tap"
    std::string argument; // "NAME=VALUE" for set; the file, "on"/"off", or the input
};

// Parses "FRAME: COMMAND; FRAME: COMMAND; ...". The steps keep their order
// within a frame and are sorted by frame. False with `error` naming the
// item that is wrong.
bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

}  // namespace qellive
