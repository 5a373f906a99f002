/*
 * Assembles the GLSL text of a fragment shader: the plugin's header, one declaration per parameter
 * or colour run, then the body. The parameter list is walked in order, so parameters added after
 * this call have no declaration in the text it returned.
 */
#include "quickstart/FragmentSource.h"

#include "quickstart/Plugin.h"

namespace ffglqs {

const char* const kBaseHeaderFS =
    "\n"
    "\t\t#version 410 core\n"
    "\t\tout vec4 fragColor;\n"
    "\t\tuniform vec2 resolution;\n"
    "\t\tuniform float time;\n"
    "\t\tuniform float deltaTime;\n"
    "\t\tuniform int frame;\n"
    "\t\tuniform float bpm;\n"
    "\t\tuniform float phase;\n"
    "\t";

const char* const kEffectHeaderFS =
    "\n"
    "\t\tin vec2 i_uv;\n"
    "\t\tuniform sampler2D inputTexture;\n"
    "\t";

std::string GenerateFragmentSource(const Plugin& plugin, const std::string& body)
{
    std::string source = plugin.GetFragmentHeader();
    const auto& params = plugin.GetParams();
    // Past the end of the list this gives ~0u, so the look-ahead below needs no bounds checks of
    // its own.
    auto typeAt = [&](size_t i) { return i < params.size() ? params[i]->GetType() : ~0u; };
    for (size_t i = 0; i < params.size();) {
        const std::string& name = params[i]->GetName();
        // A colour run becomes one vector named after its first member: red, green and blue at 4,
        // 5 and 6 give a single vec3, and the walk goes on at 7.
        if (typeAt(i) == FF_TYPE_RED && typeAt(i + 1) == FF_TYPE_GREEN && typeAt(i + 2) == FF_TYPE_BLUE) {
            source += "uniform vec3 " + name + ";\n";
            i += 3;
        } else if (typeAt(i) == FF_TYPE_HUE && typeAt(i + 1) == FF_TYPE_SATURATION &&
                   typeAt(i + 2) == FF_TYPE_BRIGHTNESS && typeAt(i + 3) == FF_TYPE_ALPHA) {
            source += "uniform vec4 " + name + ";\n";
            i += 4;
        } else {
            uint32_t type = typeAt(i);
            // Option parameters fall through to float, the type SendParams sends them as; buffers
            // get no declaration and are skipped there too.
            if (type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT)
                source += "uniform bool " + name + ";\n";
            else if (type != FF_TYPE_BUFFER)
                source += "uniform float " + name + ";\n";
            i += 1;
        }
    }
    // No snippet library is compiled in: the included set stays empty here.
    source += body;
    return source;
}

}  // namespace ffglqs
