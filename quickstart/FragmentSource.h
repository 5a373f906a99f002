#pragma once
// The generated fragment header: version line, built-in uniforms, the effect
// input and one uniform per parameter, put in front of a shader body.
#include <string>

namespace ffglqs {

class Plugin;

// Header text that every plugin starts with (185 characters).
extern const char* const kBaseHeaderFS;
// Lines the effect layer appends for its one input (52 characters).
extern const char* const kEffectHeaderFS;
// Vertex shader of the effect layer: i_uv = vUV * maxUV. Embedded from
// EffectVertex.glsl.
extern const char kEffectVS[];

// Header + one uniform line per parameter + included snippets + body.
std::string GenerateFragmentSource(const Plugin& plugin, const std::string& body);

}  // namespace ffglqs
