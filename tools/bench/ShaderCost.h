#pragma once
// A static count of what a fragment shader does per pixel: its GLSL text is
// compiled to SPIR-V, every function inlined and every loop with constant
// bounds fully unrolled, and then the texture reads and the arithmetic
// instructions of the whole shader are counted, both sides of every branch,
// as a renderer that runs both sides does.
#include <string>

namespace qelbench {

struct ShaderCost {
    int textureReads = 0;  // OpImageSample*, OpImageFetch, OpImageGather and their sparse forms
    int operations = 0;    // arithmetic, comparison, logic, bit, conversion and GLSL.std.450 instructions
    int loopsLeft = 0;     // loops whose bounds are not constant: their bodies are counted once
};

// Counts a fragment shader's text exactly as the plugin compiles it ("#version
// 410 core", loose uniforms). False with `error` set when it does not compile.
bool CountFragmentShader(const std::string& text, ShaderCost& cost, std::string& error);

}  // namespace qelbench
