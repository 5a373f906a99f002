/*
 * Turns typed host requests into calls of one plugMain function, and its packed answers back into
 * numbers, floats, strings and records. Requests go through Call, which adds the stored instance
 * handle; instantiation alone bypasses it, because that call produces the handle. The records
 * handed over by pointer are locals, alive just until the plugin returns. FF_FAIL stands for
 * failure throughout: a null pointer, a -1 or an empty result is derived from it. Rendering a
 * frame also leaves a GL state snapshot from either side of the call for later comparison.
 */
#include "tools/hostlib/PluginHost.h"

#include <cstring>

namespace qelhost {

const char* ParameterTypeName(uint32_t type)
{
    switch (type) {
    case FF_TYPE_BOOLEAN: return "boolean";
    case FF_TYPE_EVENT: return "event";
    case FF_TYPE_RED: return "red";
    case FF_TYPE_GREEN: return "green";
    case FF_TYPE_BLUE: return "blue";
    case FF_TYPE_STANDARD: return "standard";
    case FF_TYPE_OPTION: return "option";
    case FF_TYPE_BUFFER: return "buffer";
    case FF_TYPE_FILE: return "file";
    case FF_TYPE_TEXT: return "text";
    case FF_TYPE_HUE: return "hue";
    case FF_TYPE_SATURATION: return "saturation";
    case FF_TYPE_BRIGHTNESS: return "brightness";
    case FF_TYPE_ALPHA: return "alpha";
    default: return "other";
    }
}

const char* PluginTypeName(uint32_t type)
{
    // Anything other than FF_EFFECT and FF_SOURCE comes out as "mixer", unknown values included.
    return type == FF_EFFECT ? "effect" : type == FF_SOURCE ? "source" : "mixer";
}

namespace {

// A fixed-size text field of a record, without the NULs that pad it.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

FFMixed PluginHost::Call(uint32_t code, FFMixed input) const
{
    // Without an entry point the host answers as a plugin that refuses: AnswerPointer makes null
    // of it and CallNumber returns FF_FAIL, so callers need no separate check.
    if (!plugMain)
        return FFNumber(FF_FAIL);
    return plugMain(code, input, instance);
}

const PluginInfoStruct* PluginHost::Info() const
{
    return static_cast<const PluginInfoStruct*>(AnswerPointer(Call(FF_GET_INFO, FFNumber(0))));
}

const PluginExtendedInfoStruct* PluginHost::ExtendedInfo() const
{
    return static_cast<const PluginExtendedInfoStruct*>(AnswerPointer(Call(FF_GET_EXTENDED_INFO, FFNumber(0))));
}

std::string PluginHost::Name() const
{
    const PluginInfoStruct* info = Info();
    return info ? FieldText(info->PluginName, sizeof info->PluginName) : std::string();
}

std::string PluginHost::Identifier() const
{
    const PluginInfoStruct* info = Info();
    return info ? FieldText(info->PluginUniqueID, sizeof info->PluginUniqueID) : std::string();
}

uint32_t PluginHost::InitialiseV2() const { return CallNumber(FF_INITIALISE_V2, 0); }

uint32_t PluginHost::Deinitialise() const { return CallNumber(FF_DEINITIALISE, 0); }

uint32_t PluginHost::NumParameters() const { return CallNumber(FF_GET_NUM_PARAMETERS, 0); }

std::string PluginHost::ParameterName(uint32_t number) const
{
    const auto* name = static_cast<const char*>(AnswerPointer(Call(FF_GET_PARAMETER_NAME, FFNumber(number))));
    return name ? name : std::string();
}

uint32_t PluginHost::ParameterType(uint32_t number) const { return CallNumber(FF_GET_PARAMETER_TYPE, number); }

// Reads the answer's low 32 bits as a float. For a text or file parameter the answer is an address
// instead, which Parameters() tells apart by type.
float PluginHost::ParameterDefault(uint32_t number) const
{
    return AsFloat(Call(FF_GET_PARAMETER_DEFAULT, FFNumber(number)));
}

// Asks the plugin for one name after another, so the cost grows with the list. The match is exact,
// and the lowest number wins among duplicates. The "#3" style names that Parameters() makes up are
// not found here.
int PluginHost::FindParameter(const std::string& name) const
{
    const uint32_t count = NumParameters();
    // FF_FAIL is also a huge unsigned count; without this test the loop would run through some
    // four billion numbers.
    if (count == FF_FAIL)
        return -1;
    for (uint32_t i = 0; i < count; ++i)
        if (ParameterName(i) == name)
            return static_cast<int>(i);
    return -1;
}

std::vector<ParameterInfo> PluginHost::Parameters() const
{
    std::vector<ParameterInfo> parameters;
    const uint32_t count = NumParameters();
    if (count == FF_FAIL)
        return parameters;
    for (uint32_t i = 0; i < count; ++i) {
        ParameterInfo p;
        p.number = i;
        p.name = ParameterName(i);
        if (p.name.empty())
            p.name = "#" + std::to_string(i);
        p.type = ParameterType(i);
        // One answer, two readings: an address for text and file parameters, float bits for the
        // others. The type must therefore be known before this is decoded.
        const FFMixed def = Call(FF_GET_PARAMETER_DEFAULT, FFNumber(i));
        if (p.IsText()) {
            const auto* text = static_cast<const char*>(AnswerPointer(def));
            p.defaultText = text ? text : "";
        } else {
            p.defaultValue = AsFloat(def);
        }
        GetRangeStruct range{i, {0, 1}};
        // A plugin that refuses leaves the 0 to 1 that ParameterInfo starts with.
        if (CallPointer(FF_GET_RANGE, &range) == FF_SUCCESS) {
            p.minimum = range.range.min;
            p.maximum = range.range.max;
        }
        if (p.IsOption()) {
            const uint32_t n = CallNumber(FF_GET_NUM_PARAMETER_ELEMENTS, i);
            // The FF_FAIL test sits in the loop condition, so a refused count gives no options
            // rather than billions of queries.
            for (uint32_t k = 0; n != FF_FAIL && k < n; ++k) {
                GetParameterElementNameStruct address{i, k};
                const auto* option =
                    static_cast<const char*>(AnswerPointer(Call(FF_GET_PARAMETER_ELEMENT_NAME, FFPointer(&address))));
                // Both lists grow once per pass, so options[k] and optionValues[k] describe the
                // same option. An option without a text is shown by its index.
                p.options.push_back(option ? option : std::to_string(k));
                const FFMixed value = Call(FF_GET_PARAMETER_ELEMENT_DEFAULT, FFPointer(&address));
                // FF_FAIL here means the plugin names no value, and the index is used: option 2 is
                // then sent as 2.0.
                p.optionValues.push_back(Low32(value) == FF_FAIL ? static_cast<float>(k) : AsFloat(value));
            }
        }
        if (instance) {
            char display[128] = {};
            // The size passed is 127 of the 128 zeroed bytes, so a plugin that fills all it is
            // offered still leaves a terminating NUL.
            GetStringStruct query{i, display, sizeof display - 1};
            if (CallPointer(FF_GET_PARAMETER_DISPLAY_NAME, &query) == FF_SUCCESS)
                p.displayName = display;
        }
        parameters.push_back(std::move(p));
    }
    return parameters;
}

bool PluginHost::Instantiate(uint32_t width, uint32_t height)
{
    return Instantiate(FFGLViewportStruct{0, 0, width, height});
}

bool PluginHost::Instantiate(const FFGLViewportStruct& viewport)
{
    if (!plugMain)
        return false;
    // The instance argument is null, as none exists yet. A handle already held is overwritten
    // without FF_DEINSTANTIATE_GL, so end the old instance before making another.
    instance = AnswerPointer(plugMain(FF_INSTANTIATE_GL, FFPointer(&viewport), nullptr));
    return instance != nullptr;
}

uint32_t PluginHost::Deinstantiate()
{
    if (!instance)
        return FF_FAIL;
    // The handle must still be set here, since Call passes it on. It is dropped afterwards
    // whatever the plugin answers, so a second Deinstantiate returns FF_FAIL without reaching the
    // plugin.
    const uint32_t result = CallNumber(FF_DEINSTANTIATE_GL, 0);
    instance = nullptr;
    return result;
}

uint32_t PluginHost::SetParameter(uint32_t number, float value)
{
    SetParameterStruct assignment{};
    assignment.ParameterNumber = number;
    // The float sits in the first 4 bytes of the 8-byte slot; the rest stays 0.
    assignment.NewParameterValue.PointerValue = nullptr;
    // Copies the bits instead of converting the number: 0.5 travels as 0x3F000000, the form
    // AsFloat undoes for answers.
    std::memcpy(&assignment.NewParameterValue, &value, sizeof value);
    return CallPointer(FF_SET_PARAMETER, &assignment);
}

uint32_t PluginHost::SetParameterText(uint32_t number, const std::string& text)
{
    SetParameterStruct assignment{};
    assignment.ParameterNumber = number;
    // The slot carries the address of the caller's characters, valid only while `text` lives
    // unchanged. The cast is there because the member is not const.
    assignment.NewParameterValue.PointerValue = const_cast<char*>(text.c_str());
    return CallPointer(FF_SET_PARAMETER, &assignment);
}

uint32_t PluginHost::SetParameter(const std::string& name, float value)
{
    const int number = FindParameter(name);
    // Tested while still signed: cast first, -1 would become a very large parameter number.
    if (number < 0)
        return FF_FAIL;
    return SetParameter(static_cast<uint32_t>(number), value);
}

float PluginHost::GetParameter(uint32_t number) const { return AsFloat(Call(FF_GET_PARAMETER, FFNumber(number))); }

uint32_t PluginHost::SetTime(double seconds)
{
    const double time = seconds;
    // The time goes by address, because the plugin expects a pointer to a double rather than a
    // value in the slot.
    return CallPointer(FF_SET_TIME, &time);
}

uint32_t PluginHost::SetBeatInfo(float bpm, float barPhase)
{
    const SetBeatinfoStruct beat{bpm, barPhase};
    return CallPointer(FF_SET_BEATINFO, &beat);
}

uint32_t PluginHost::SetHostInfo(const char* name, const char* version)
{
    const SetHostinfoStruct host{name, version};
    return CallPointer(FF_SET_HOSTINFO, &host);
}

uint32_t PluginHost::Resize(uint32_t width, uint32_t height)
{
    const FFGLViewportStruct viewport{0, 0, width, height};
    return CallPointer(FF_RESIZE, &viewport);
}

uint32_t PluginHost::Connect() { return CallNumber(FF_CONNECT, 0); }

uint32_t PluginHost::Disconnect() { return CallNumber(FF_DISCONNECT, 0); }

uint32_t PluginHost::ProcessFrame(const std::vector<FFGLTextureStruct>& inputs, const ffglex::FramebufferTexture& output)
{
    // The plugin may keep nothing past the call, so locals suffice.
    std::vector<FFGLTextureStruct> textures = inputs;
    // These pointers lead into `textures`, which must not grow or be reassigned until the call is
    // over.
    std::vector<FFGLTextureStruct*> pointers;
    pointers.reserve(textures.size());
    for (FFGLTextureStruct& texture : textures)
        pointers.push_back(&texture);

    ProcessOpenGLStruct frame{};
    frame.numInputTextures = static_cast<uint32_t>(pointers.size());
    frame.inputTextures = pointers.empty() ? nullptr : pointers.data();
    frame.HostFBO = output.FramebufferId();

    // Binding and viewport come before the first capture, so they belong to the state the plugin
    // has to give back. Set after it, they would show up as changes made by the plugin.
    glBindFramebuffer(GL_FRAMEBUFFER, output.FramebufferId());
    glViewport(0, 0, output.Width(), output.Height());
    stateBefore = HostGLState::Capture();
    const uint32_t result = CallPointer(FF_PROCESS_OPENGL, &frame);
    // Taken before the result is looked at, so a failed frame can be checked for state changes
    // too.
    stateAfter = HostGLState::Capture();
    return result;
}

}  // namespace qelhost
