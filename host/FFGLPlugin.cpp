/*
 * Keeps what the host tells one instance (viewport, clock, tempo, host name, sample rate) and
 * supplies the answers of a plugin that overrides nothing. The entry point calls these virtual
 * methods, while the parameter list comes from the base class. The life-cycle defaults succeed,
 * but the parameter setters and ProcessOpenGL fail, so a plugin with a parameter 0 must override
 * the matching setter or its instantiation is refused.
 */
#include "host/FFGLPlugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
char displayBuffer[17];
}

const char* FormatParameterDisplay(float value)
{
    char text[512];  // "%f" of the largest double needs 317 characters
    int n = std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    std::memset(displayBuffer, 0, sizeof displayBuffer);
    // 1234567936.0f prints as 17 characters and loses its last zero; a negative n, an error from
    // snprintf, leaves the text empty.
    if (n > 0)
        std::memcpy(displayBuffer, text, static_cast<size_t>(n < 16 ? n : 16));
    return displayBuffer;
}

CFFGLPlugin::CFFGLPlugin(bool supportTopLeftTextureOrientation)
    : CFFGLPluginManager(supportTopLeftTextureOrientation)
{
}

CFFGLPlugin::~CFFGLPlugin() = default;

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport)
{
    // A null viewport is accepted here and leaves the stored one unchanged, while Resize refuses
    // it.
    if (viewport)
        StoreViewport(*viewport);
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }

FFMixed CFFGLPlugin::GetParameterDisplay(uint32_t index)
{
    const ParamEntry* e = FindParam(index);
    if (!e)
        return FFNumber(FF_FAIL);
    if (e->type == FF_TYPE_TEXT || e->type == FF_TYPE_FILE)
        return GetTextParameter(index);
    return FFPointer(FormatParameterDisplay(GetFloatParameter(index)));
}

FFResult CFFGLPlugin::SetFloatParameter(uint32_t, float) { return FF_FAIL; }
FFResult CFFGLPlugin::SetTextParameter(uint32_t, const char*) { return FF_FAIL; }
float CFFGLPlugin::GetFloatParameter(uint32_t) { return 0.0f; }
FFMixed CFFGLPlugin::GetTextParameter(uint32_t) { return FFNumber(FF_FAIL); }
FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct*) { return FF_FAIL; }

FFResult CFFGLPlugin::SetTime(double seconds)
{
    // A host time that is not a number would poison both clocks; keep the last good one.
    if (std::isfinite(seconds))
        hostTime = seconds;
    return FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float newBpm, float newBarPhase)
{
    // Each value is checked by itself, so a NaN tempo does not discard a good bar phase.
    if (std::isfinite(newBpm))
        bpm = newBpm;
    if (std::isfinite(newBarPhase))
        barPhase = newBarPhase;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version)
{
    // Assigning a null pointer to a std::string is undefined, so null becomes empty text.
    hostName = name ? name : "";
    hostVersion = version ? version : "";
}

void CFFGLPlugin::SetSampleRate(uint32_t rate) { sampleRate = rate; }
void CFFGLPlugin::PrepareParameterEvents() {}

FFResult CFFGLPlugin::GetInputStatus(uint32_t inputIndex)
{
    const int32_t inputs = GetMaxInputs();
    // The sign test comes first because -1 cast to unsigned would admit nearly every index. With a
    // maximum of 2, indexes 0 and 1 are in use and 2 fails.
    if (inputs > 0 && inputIndex < static_cast<uint32_t>(inputs))
        return FF_INPUT_INUSE;
    return FF_FAIL;
}

const char* CFFGLPlugin::GetShortName() { return nullptr; }
FFResult CFFGLPlugin::Connect() { return FF_SUCCESS; }
FFResult CFFGLPlugin::Disconnect() { return FF_SUCCESS; }

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport)
{
    if (!viewport)
        return FF_FAIL;
    StoreViewport(*viewport);
    return FF_SUCCESS;
}

void CFFGLPlugin::StoreViewport(const FFGLViewportStruct& viewport)
{
    currentViewport = viewport;
    viewportSet = true;
}
