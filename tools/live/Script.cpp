/*
 * Turns the script text into steps sorted by frame. ParseScript cuts it at semicolons, reads the
 * frame number before the first colon and gives the rest to ParseCommand, which looks for a fixed
 * verb and otherwise takes text with an equals sign as a "set" step. Parameter names and files are
 * not checked here. After a failure, steps may hold the items before the bad one.
 */
#include "tools/live/Script.h"

#include <algorithm>
#include <cstdlib>

#include "tools/render/CommandLine.h"
#include "tools/render/Key.h"

namespace qellive {

using qelrender::Trim;

namespace {

struct Verb {
    const char* name;
    bool needsArgument;
};
constexpr Verb kVerbs[] = {{"reset", false},     {"pause", false}, {"play", false},  {"step", false},
                           {"tap", false},       {"screenshot", true}, {"output", true}, {"record", true},
                           {"save", true},       {"load", true},   {"input", true},  {"key", true}};

bool ParseCommand(const std::string& command, ScriptStep& step, std::string& error)
{
    const size_t space = command.find_first_of(" \t");
    const std::string word = command.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : Trim(command.substr(space));
    for (const Verb& verb : kVerbs) {
        if (word != verb.name)
            continue;
        // Equal means a mismatch: an argument is needed and rest is empty, or none is needed and
        // rest is not.
        if (verb.needsArgument == rest.empty()) {
            error = verb.needsArgument ? "\"" + word + "\" needs an argument" : "\"" + word + "\" takes no argument";
            return false;
        }
        if (word == "record" && rest != "on" && rest != "off") {
            error = "record takes on or off, not \"" + rest + "\"";
            return false;
        }
        // Parsed only to refuse a malformed key early; the step keeps the text.
        qelrender::Key key;
        if (word == "key" && !qelrender::ParseKey(rest, key, error))
            return false;
        step.verb = word;
        step.argument = rest;
        return true;
    }
    // Tried after the verbs. "Blur Size=0.3" has the first word "Blur", which is no verb, so the
    // whole command becomes the argument, in the NAME=VALUE form.
    if (command.find('=') != std::string::npos) {
        step.verb = "set";
        step.argument = command;
        return true;
    }
    error = "\"" + command + "\" is no command (NAME=VALUE, reset, pause, play, step, tap, screenshot FILE, "
            "output FILE, record on|off, save FILE, load FILE, input ..., key ...)";
    return false;
}

}  // namespace

bool ParseScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error)
{
    steps.clear();
    size_t start = 0;
    // The <= lets a closing semicolon produce one last empty item, which is skipped; start then
    // passes the size and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = Trim(text.substr(start, end - start));
        start = end + 1;
        if (item.empty())
            continue;
        // Only the first colon splits, so an argument may contain more of them, but never a
        // semicolon.
        const size_t colon = item.find(':');
        char* numberEnd = nullptr;
        const std::string frameText = Trim(item.substr(0, colon == std::string::npos ? 0 : colon));
        const long frame = std::strtol(frameText.c_str(), &numberEnd, 10);
        // "12x" is refused because strtol stops at the x, and a number too large for a long comes
        // back as the largest one, which is over the limit.
        if (colon == std::string::npos || frameText.empty() || *numberEnd != '\0' || frame < 1 || frame > 1000000) {
            error = "script item \"" + item + "\" is not FRAME: COMMAND (frames count from 1)";
            return false;
        }
        ScriptStep step;
        step.frame = static_cast<int>(frame);
        if (!ParseCommand(Trim(item.substr(colon + 1)), step, error)) {
            error = "script item \"" + item + "\": " + error;
            return false;
        }
        steps.push_back(step);
    }
    // Stable, so steps of one frame keep their written order: "5: reset; 2: pause; 5: tap" becomes
    // pause, reset, tap.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScriptStep& a, const ScriptStep& b) { return a.frame < b.frame; });
    return true;
}

}  // namespace qellive
