/*
 * Walks argv with one shared index: Next steps to an option and splits off an inline value, and
 * the readers then take that value or consume the following argument. Number, Int and Size fetch
 * their text through Value, so both spellings behave alike. They store a result only after the
 * whole text has passed its checks, which leaves the caller's default in place on failure.
 */
#include "tools/render/CommandLine.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qelrender {

bool ArgumentReader::Next()
{
    // index starts at 0, so the first call steps over the program name.
    if (++index >= argc)
        return false;
    option = argv[index];
    inlineValue.clear();
    hasInlineValue = false;
    const size_t eq = option.find('=');
    // Split at the first '=' only: "--set=Mix=0" gives "--set" and "Mix=0", while a bare "Mix=0"
    // stays whole.
    if (option.rfind("--", 0) == 0 && eq != std::string::npos) {
        inlineValue = option.substr(eq + 1);
        option = option.substr(0, eq);
        hasInlineValue = true;
    }
    return true;
}

bool ArgumentReader::Value(std::string& out, std::string& error)
{
    if (hasInlineValue) {
        out = inlineValue;
        return true;
    }
    if (index + 1 >= argc) {
        error = option + " needs a value";
        return false;
    }
    // The index moves on so that Next does not read the value as an option; Raw returns the value
    // from here.
    out = argv[++index];
    return true;
}

bool ArgumentReader::Flag(bool& out, std::string& error)
{
    if (hasInlineValue) {
        error = option + " takes no value";
        return false;
    }
    out = true;
    return true;
}

bool ArgumentReader::Number(double low, double high, double& out, std::string& error)
{
    std::string text;
    if (!Value(text, error))
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // *end catches trailing text such as "5px", and isfinite is needed because NaN passes both
    // range comparisons.
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
        char range[96];
        std::snprintf(range, sizeof range, "a number from %g to %g", low, high);
        error = option + " takes " + range + ", not \"" + text + "\"";
        return false;
    }
    out = v;
    return true;
}

bool ArgumentReader::Int(int low, int high, int& out, std::string& error)
{
    std::string text;
    if (!Value(text, error))
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) {
        error = option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                ", not \"" + text + "\"";
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool ArgumentReader::Size(int& width, int& height, std::string& error)
{
    std::string text;
    if (!Value(text, error))
        return false;
    int w = 0, h = 0;
    // tail is filled only when something follows the height, which makes the count 4, so
    // "1280x720p" is refused.
    char by = 0, tail = 0;
    // "1280x720" or "1280X720".
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &by, &h, &tail) != 3 || (by != 'x' && by != 'X') || w < 16 ||
        h < 16 || w > 8192 || h > 8192) {
        error = option + " takes WIDTHxHEIGHT, each from 16 to 8192, not \"" + text + "\"";
        return false;
    }
    width = w;
    height = h;
    return true;
}

std::string Trim(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return text.substr(a, b - a);
}

}  // namespace qelrender
