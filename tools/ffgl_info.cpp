// ffgl-info: loads an FFGL plugin by path, as a host would, and prints what a
// host sees: the information record and every parameter with its type,
// default, range, options and display name.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/PluginHost.h"
#include "tools/hostlib/PluginLoader.h"

using namespace qelhost;

namespace {

std::string Fixed(const char* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len])
        ++len;
    return std::string(p, len);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = argc > 1 ? argv[1] : QEL_PLUGIN_PATH;
    if (argc > 1 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        std::printf("usage: ffgl-info [PLUGIN_LIBRARY]\n");
        return 0;
    }
    PluginLibrary lib;
    if (!lib.Load(path)) {
        std::fprintf(stderr, "ffgl-info: %s\n", lib.Error().c_str());
        return 1;
    }
    auto* info = static_cast<const PluginInfoStruct*>(lib.Call(FF_GET_INFO).PointerValue);
    auto* ext = static_cast<const PluginExtendedInfoStruct*>(lib.Call(FF_GET_EXTENDED_INFO).PointerValue);
    if (!info) {
        std::fprintf(stderr, "ffgl-info: %s has no plugin information\n", path.c_str());
        return 1;
    }
    std::printf("Plugin      %s\n", path.c_str());
    std::printf("Name        %s\n", Fixed(info->PluginName, 16).c_str());
    std::printf("Identifier  %s\n", Fixed(info->PluginUniqueID, 4).c_str());
    std::printf("Type        %s\n", info->PluginType == FF_EFFECT ? "effect" : info->PluginType == FF_SOURCE ? "source" : "mixer");
    std::printf("FFGL API    %u.%u\n", info->APIMajorVersion, info->APIMinorVersion);
    if (ext)
        std::printf("Version     %u.%u\n", ext->PluginMajorVersion, ext->PluginMinorVersion);
    if (Low32(lib.Call(FF_INITIALISE_V2)) != FF_SUCCESS) {
        std::fprintf(stderr, "ffgl-info: FF_INITIALISE_V2 failed\n");
        return 1;
    }

    // Display names belong to instances: make one in a headless GL context.
    GLContext gl;
    FFInstanceID instance = nullptr;
    if (gl.Create()) {
        FFGLViewportStruct vp{0, 0, 640, 360};
        FFMixed r = lib.CallPointer(FF_INSTANTIATE_GL, &vp);
        if (Low32(r) != FF_FAIL)
            instance = r.PointerValue;
    }
    if (!instance)
        std::printf("(no instance could be made: display names are not shown)\n");

    uint32_t count = Low32(lib.Call(FF_GET_NUM_PARAMETERS));
    std::printf("\n%u parameters\n", count);
    std::printf("%-3s %-14s %-15s %-9s %-10s %-16s %s\n", "#", "name", "display name", "type", "default", "range",
                "options");
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = static_cast<const char*>(lib.CallNumber(FF_GET_PARAMETER_NAME, i).PointerValue);
        uint32_t type = Low32(lib.CallNumber(FF_GET_PARAMETER_TYPE, i));
        float def = AsFloat(lib.CallNumber(FF_GET_PARAMETER_DEFAULT, i));
        GetRangeStruct range{i, {0, 0}};
        lib.CallPointer(FF_GET_RANGE, &range);
        char display[64] = {};
        if (instance) {
            GetStringStruct q{i, display, sizeof display - 1};
            lib.Call(FF_GET_PARAMETER_DISPLAY_NAME, FFPointer(&q), instance);
        }
        std::string options;
        if (type == FF_TYPE_OPTION) {
            uint32_t n = Low32(lib.CallNumber(FF_GET_NUM_PARAMETER_ELEMENTS, i));
            for (uint32_t k = 0; k < n; ++k) {
                GetParameterElementNameStruct a{i, k};
                const char* opt = static_cast<const char*>(lib.CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &a).PointerValue);
                options += (k ? ", " : "") + std::to_string(k) + "=" + (opt ? opt : "?");
            }
        }
        char rangeText[40];
        std::snprintf(rangeText, sizeof rangeText, "%g..%g", range.range.min, range.range.max);
        std::printf("%-3u %-14s %-15s %-9s %-10g %-16s %s\n", i, name ? name : "?", display, ParameterTypeName(type), def,
                    type == FF_TYPE_OPTION ? "" : rangeText, options.c_str());
    }
    if (instance)
        lib.Call(FF_DEINSTANTIATE_GL, FFNumber(0), instance);
    lib.Call(FF_DEINITIALISE);
    return 0;
}
