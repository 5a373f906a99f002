#pragma once
// Reads a tool's command line one option at a time: "--opt VALUE" and
// "--opt=VALUE" alike, with the value checked as a number, a whole number or
// a size. Shared by qel-render, qel-live and qel-bench.
#include <string>

namespace qelrender {

class ArgumentReader {
public:
    ArgumentReader(int count, char** arguments) : argc(count), argv(arguments) {}

    // Moves to the next argument; false after the last.
    bool Next();
    // The option without its "=VALUE" part ("--size").
    const std::string& Option() const { return option; }
    // The argument as given.
    std::string Raw() const { return argv[index]; }

    // The option's value: after '=' or the next argument. False with `error`
    // set when there is none.
    bool Value(std::string& out, std::string& error);
    // An option without a value: sets `out`; false when a value was given.
    bool Flag(bool& out, std::string& error);
    bool Number(double low, double high, double& out, std::string& error);
    bool Int(int low, int high, int& out, std::string& error);
    // WIDTHxHEIGHT (or WIDTHXHEIGHT), each side from 16 to 8192.
    bool Size(int& width, int& height, std::string& error);

private:
    int argc;
    char** argv;
    int index = 0;
    std::string option;
    std::string inlineValue;
    bool hasInlineValue = false;
};

// The text without white space at either end.
std::string Trim(const std::string& text);

}  // namespace qelrender
