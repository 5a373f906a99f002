#pragma once
// qel-bench --cost: the passes of a real instance's frame with the pixels
// each draws and the static count of its fragment shader, summed to texture
// reads and operations per output pixel against a passthrough's one read.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/bench/LinkedEffect.h"
#include "tools/bench/ShaderCost.h"

namespace qelbench {

struct PassCost {
    std::string pass;
    long long pixels = 0;  // over all its draws
    int draws = 1;
    ShaderCost shader;     // per pixel of one draw
    std::string note;
};

struct FrameCostTable {
    int width = 0, height = 0;
    std::vector<PassCost> passes;
    PassCost passthrough;
    // Sums over the passes per output pixel.
    double ReadsPerPixel() const;
    double OperationsPerPixel() const;
};

// The passes of the frame the instance drew last, at its size; false with
// `error` set when a program's text cannot be found or counted.
bool CostOfLastFrame(const LinkedEffect& effect, FrameCostTable& table, std::string& error);

void PrintCostTable(std::FILE* out, const std::string& look, const FrameCostTable& table);

// The model of the frame, for --help.
const char* CostModelText();

}  // namespace qelbench
