/*
 * Runs the plugin linked into this tool through a host and gives access to the effect object
 * behind it. Instantiate comes first, then SetParameters and RunFrames, then Effect to inspect the
 * result. The host is initialised once and kept across instances.
 */
#include "tools/bench/LinkedEffect.h"

#include <algorithm>

#include "host/FFGLPlugin.h"
#include "tools/render/Parameters.h"

// The plugin's entry point, linked in from the plugin's own sources.
extern "C" FFMixed plugMain(uint32_t functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace qelbench {

LinkedEffect::LinkedEffect() : host(plugMain) {}

LinkedEffect::~LinkedEffect()
{
    // The instance must go before the plugin is deinitialised.
    Deinstantiate();
    if (initialised)
        host.Deinitialise();
}

bool LinkedEffect::Instantiate(int w, int h)
{
    Deinstantiate();
    if (!initialised && host.InitialiseV2() != FF_SUCCESS)
        return false;
    initialised = true;
    width = w;
    height = h;
    frame = 0;
    return host.Instantiate(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

void LinkedEffect::Deinstantiate()
{
    if (host.IsInstantiated())
        host.Deinstantiate();
}

// Applies assignments in order; those before a faulty one stay set.
bool LinkedEffect::SetParameters(const std::vector<std::string>& assignments, std::string& error)
{
    const std::vector<qelhost::ParameterInfo> list = host.Parameters();
    for (const std::string& text : assignments) {
        qelrender::ParameterValue value;
        if (!qelrender::ParseAssignment(list, text, value, error))
            return false;
        if (value.isText)
            host.SetParameterText(value.number, value.text);
        else
            host.SetParameter(value.number, value.value);
    }
    return true;
}

// The frame number carries on between calls: after 30 frames the next call starts at 0.5 s.
// `scale` must not be zero.
bool LinkedEffect::RunFrames(int frames, const PictureFn& picture, int scale)
{
    qelhost::InputTexture input;
    qelhost::RenderTarget out;
    const int w = std::max(1, width / scale), h = std::max(1, height / scale);
    if (!input.Create(picture(w, h, frame)) || !out.Create(w, h))
        return false;
    for (int k = 0; k < frames; ++k, ++frame) {
        if (k > 0)
            input.Update(picture(w, h, frame));
        host.SetTime(frame / 60.0);
        if (host.ProcessFrame(input.TextureInfo(), out) != FF_SUCCESS)
            return false;
    }
    glFinish();
    return true;
}

fx::FXBase& LinkedEffect::Effect() const
{
    // Casting through CFFGLPlugin lets the compiler adjust the address. Nothing is checked, so an
    // instance must exist.
    return *static_cast<fx::FXBase*>(static_cast<CFFGLPlugin*>(host.Instance()));
}

}  // namespace qelbench
