// The FFGL entry point: function-code dispatch over the registered plugin
// information, the process-wide prototype and the instances.
#include <cstring>
#include <exception>
#include <string>

#include "gl/GLLoader.h"
#include "host/FFGLPlugin.h"
#include "host/FFGLPluginInfo.h"
#include "platform/Platform.h"

#if defined(_WIN32)
#define FF_EXPORT extern "C" __declspec(dllexport)
#else
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

CFFGLPlugin* prototype = nullptr;
FFGLLogCallback logCallback = nullptr;

// A host that unloads the library without FF_DEINITIALISE still gets the
// prototype destroyed (it owns no GL objects, so this needs no context).
struct PrototypeOwner {
    ~PrototypeOwner()
    {
        delete prototype;
        prototype = nullptr;
    }
} prototypeOwner;

const FFMixed kFail = FFNumber(FF_FAIL);
const FFMixed kNull = FFPointer(nullptr);

uint32_t Number(FFMixed input) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(input.PointerValue)); }

bool IsTextType(uint32_t type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

// Makes the prototype if there is none; FF_SUCCESS when one exists afterwards.
uint32_t EnsurePrototype()
{
    CFFGLPluginInfo* info = RegisteredPluginInfo();
    if (!info)
        return FF_FAIL;
    if (FPINITIALISE init = info->GetInitialiseCallback()) {
        uint32_t r = init();
        if (r != FF_SUCCESS)
            return r;
    }
    if (prototype)
        return FF_SUCCESS;
    FPCREATEINSTANCEGL factory = info->GetFactoryMethod();
    if (!factory)
        return FF_FAIL;
    CFFGLPlugin* made = nullptr;
    try {
        if (factory(&made) == FF_FAIL) {
            delete made;
            return FF_FAIL;
        }
    } catch (...) {
        return FF_FAIL;  // a constructor that throws (out of memory) made no prototype
    }
    prototype = made;
    return prototype ? FF_SUCCESS : FF_FAIL;
}

CFFGLPlugin* Proto() { return EnsurePrototype() == FF_SUCCESS ? prototype : nullptr; }

// The prototype's entry with that number; null when there is none or no prototype.
const ParamEntry* ProtoEntry(uint32_t number)
{
    CFFGLPlugin* p = Proto();
    return p ? p->FindParam(number) : nullptr;
}

FFMixed Deinitialise()
{
    CFFGLPluginInfo* info = RegisteredPluginInfo();
    if (!info)
        return kFail;
    delete prototype;
    prototype = nullptr;
    if (FPDEINITIALISE deinit = info->GetDeinitialiseCallback())
        deinit();
    return FFNumber(FF_SUCCESS);
}

FFMixed Instantiate(const FFGLViewportStruct* viewport)
{
    CFFGLPluginInfo* info = RegisteredPluginInfo();
    if (!info || !viewport)
        return kFail;
    if (EnsurePrototype() != FF_SUCCESS || !prototype)
        return kFail;
    // Without a current context nothing GL can run, and the one-time loader
    // attempt must not be spent (and remembered as failed) on such a call.
    if (!platform::CurrentGLContext()) {
        LogLine("FF_INSTANTIATE_GL failed: no OpenGL context is current");
        return kFail;
    }
    CFFGLPlugin* instance = nullptr;
    if (info->GetFactoryMethod()(&instance) == FF_FAIL || !instance) {
        delete instance;
        return kFail;
    }
    try {
        for (uint32_t n = 0; n < prototype->GetNumParams(); ++n) {
            const ParamEntry* e = prototype->FindParam(n);
            if (!e)
                continue;
            uint32_t r = IsTextType(e->type) ? instance->SetTextParameter(n, e->defaultText.c_str())
                                             : instance->SetFloatParameter(n, e->defaultValue);
            if (r == FF_FAIL) {
                delete instance;
                return kFail;
            }
        }
        if (!ffglex::InitialiseGLLoader()) {
            delete instance;
            return kFail;
        }
        if (instance->InitGL(viewport) != FF_SUCCESS) {
            instance->DeInitGL();
            delete instance;
            return kFail;
        }
    } catch (...) {
        try {
            instance->DeInitGL();
        } catch (...) {
        }
        delete instance;
        throw;
    }
    return FFPointer(instance);
}

FFMixed Deinstantiate(CFFGLPlugin* instance)
{
    if (instance->IsConnected()) {
        instance->Disconnect();
        instance->SetConnected(false);
    }
    instance->DeInitGL();
    delete instance;
    return FFNumber(FF_SUCCESS);
}

FFMixed ParameterEvents(CFFGLPlugin* instance, GetParamEventsStruct* query)
{
    instance->PrepareParameterEvents();
    auto& entries = const_cast<std::vector<ParamEntry>&>(instance->GetParams());
    if (!query->events) {
        uint32_t count = 0;
        for (const ParamEntry& e : entries)
            if (e.pendingEvents)
                ++count;
        query->numEvents = count;
        return FFNumber(FF_SUCCESS);
    }
    uint32_t capacity = query->numEvents;
    uint32_t written = 0;
    for (ParamEntry& e : entries) {
        if (written >= capacity)
            break;
        if (!e.pendingEvents)
            continue;
        query->events[written].paramNumber = e.number;
        query->events[written].eventFlags = e.pendingEvents;
        e.pendingEvents = 0;
        ++written;
    }
    query->numEvents = written;
    return FFNumber(FF_SUCCESS);
}

// Copies min(capacity, length) bytes of a text; no terminating NUL.
void CopyText(const std::string& text, GetStringStruct* query)
{
    size_t n = text.size() < query->maxToWrite ? text.size() : query->maxToWrite;
    if (n && query->stringBuffer)
        std::memcpy(query->stringBuffer, text.data(), n);
}

// The registry that answers element and visibility questions: the instance's
// own when a handle is given, else the prototype's.
CFFGLPluginManager* RegistryFor(CFFGLPlugin* instance) { return instance ? instance : Proto(); }

FFMixed Dispatch(uint32_t code, FFMixed input, CFFGLPlugin* instance)
{
    void* ptr = input.PointerValue;
    uint32_t number = Number(input);

    switch (code) {
    case FF_GET_INFO: {
        CFFGLPluginInfo* info = RegisteredPluginInfo();
        return info ? FFPointer(info->GetPluginInfo()) : kNull;
    }
    case FF_GET_EXTENDED_INFO: {
        CFFGLPluginInfo* info = RegisteredPluginInfo();
        return info ? FFPointer(info->GetPluginExtendedInfo()) : kNull;
    }
    case FF_DEINITIALISE:
        return Deinitialise();
    case FF_INITIALISE_V2:
        return FFNumber(EnsurePrototype() == FF_SUCCESS && prototype ? FF_SUCCESS : FF_FAIL);

    case FF_GET_NUM_PARAMETERS: {
        CFFGLPlugin* p = Proto();
        return p ? FFNumber(static_cast<uint32_t>(p->GetNumParams())) : kFail;
    }
    case FF_GET_PARAMETER_NAME: {
        const ParamEntry* e = ProtoEntry(number);
        return e ? FFPointer(e->name.c_str()) : kNull;
    }
    case FF_GET_PARAMETER_DEFAULT: {
        const ParamEntry* e = ProtoEntry(number);
        if (!e)
            return kFail;
        return IsTextType(e->type) ? FFPointer(e->defaultText.c_str()) : FFFloatBits(e->defaultValue);
    }
    case FF_GET_PARAMETER_TYPE: {
        const ParamEntry* e = ProtoEntry(number);
        return e ? FFNumber(e->type) : kFail;
    }
    case FF_GET_PARAMETER_USAGE: {
        const ParamEntry* e = ProtoEntry(number);
        return e ? FFNumber(e->usage) : kFail;
    }
    case FF_GET_PLUGIN_CAPS: {
        CFFGLPlugin* p = Proto();
        if (!p)
            return kFail;
        switch (number) {
        case FF_CAP_SET_TIME:
            return FFNumber(p->IsTimeSupported() ? 1 : 0);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return FFNumber(p->GetMinInputs() > 0 ? static_cast<uint32_t>(p->GetMinInputs()) : 0);
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return FFNumber(p->GetMaxInputs() > 0 ? static_cast<uint32_t>(p->GetMaxInputs()) : 0);
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
            return FFNumber(p->IsTopLeftTextureOrientationSupported() ? 1 : 0);
        default:
            return FFNumber(FF_UNSUPPORTED);
        }
    }
    case FF_ENABLE_PLUGIN_CAP:
        // Only top-left orientation can be switched on, and only where supported;
        // the answer is FF_FAIL in every case.
        if (instance && number == FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION &&
            instance->IsTopLeftTextureOrientationSupported())
            instance->EnableTopLeftTextureOrientation();
        return kFail;
    case FF_GET_PLUGIN_SHORT_NAME: {
        CFFGLPlugin* p = Proto();
        return p ? FFPointer(p->GetShortName()) : kNull;
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        CFFGLPluginManager* r = RegistryFor(instance);
        const ParamEntry* e = r ? r->FindParam(number) : nullptr;
        return e ? FFNumber(static_cast<uint32_t>(e->elements.size())) : kFail;
    }
    case FF_GET_PARAMETER_ELEMENT_NAME: {
        if (!ptr)
            return kFail;
        auto* q = static_cast<const GetParameterElementNameStruct*>(ptr);
        CFFGLPluginManager* r = RegistryFor(instance);
        const ParamEntry* e = r ? r->FindParam(q->ParameterNumber) : nullptr;
        if (!e || q->ElementNumber >= e->elements.size())
            return kNull;
        return FFPointer(e->elements[q->ElementNumber].name.c_str());
    }
    case FF_GET_PARAMETER_ELEMENT_DEFAULT: {
        if (!ptr)
            return kFail;
        auto* q = static_cast<const GetParameterElementNameStruct*>(ptr);
        CFFGLPluginManager* r = RegistryFor(instance);
        const ParamEntry* e = r ? r->FindParam(q->ParameterNumber) : nullptr;
        if (!e || q->ElementNumber >= e->elements.size())
            return kFail;
        return FFFloatBits(e->elements[q->ElementNumber].value);
    }
    case FF_GET_PARAMETER_VISIBILITY: {
        CFFGLPluginManager* r = RegistryFor(instance);
        const ParamEntry* e = r ? r->FindParam(number) : nullptr;
        return e ? FFNumber(e->visible ? 1 : 0) : kFail;
    }
    case FF_GET_RANGE: {
        if (!ptr)
            return kFail;
        CFFGLPlugin* p = Proto();
        if (!p)
            return kFail;
        auto* q = static_cast<GetRangeStruct*>(ptr);
        const ParamEntry* e = p->FindParam(q->parameterNumber);
        q->range.min = e ? e->minimum : 0.0f;
        q->range.max = e ? e->maximum : 1.0f;
        return FFNumber(FF_SUCCESS);
    }
    case FF_GET_THUMBNAIL: {
        if (!ptr)
            return kFail;
        auto* q = static_cast<GetThumbnailStruct*>(ptr);
        q->width = 0;
        q->height = 0;
        return kFail;
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS: {
        CFFGLPlugin* p = Proto();
        if (!p)
            return kFail;
        const ParamEntry* e = p->FindParam(number);
        return FFNumber(e ? static_cast<uint32_t>(e->fileExtensions.size()) : 0);
    }
    case FF_GET_FILE_PARAMETER_EXTENSION: {
        if (!ptr)
            return kFail;
        auto* q = static_cast<const GetParameterElementNameStruct*>(ptr);
        const ParamEntry* e = ProtoEntry(q->ParameterNumber);
        if (!e || q->ElementNumber >= e->fileExtensions.size())
            return kNull;
        return FFPointer(e->fileExtensions[q->ElementNumber].c_str());
    }
    case FF_GET_NUM_ELEMENT_SEPARATORS: {
        const ParamEntry* e = ProtoEntry(number);
        return FFNumber(e ? static_cast<uint32_t>(e->elementSeparators.size()) : 0);
    }
    case FF_GET_SEPARATORELEMENT_INDEX: {
        if (!ptr)
            return kFail;
        auto* q = static_cast<const GetParameterElementNameStruct*>(ptr);
        const ParamEntry* e = ProtoEntry(q->ParameterNumber);
        if (!e || q->ElementNumber >= e->elementSeparators.size())
            return kFail;
        return FFNumber(static_cast<uint32_t>(e->elementSeparators[q->ElementNumber]));
    }
    case FF_GET_PARAMETER_GROUP: {
        auto* q = static_cast<GetStringStruct*>(ptr);
        if (!q || q->maxToWrite == 0)
            return kFail;
        CFFGLPlugin* p = Proto();
        if (!p)
            return kFail;
        if (const ParamEntry* e = p->FindParam(q->parameterNumber))
            CopyText(e->group, q);
        return FFNumber(FF_SUCCESS);
    }
    case FF_INSTANTIATE_GL:
        return Instantiate(static_cast<const FFGLViewportStruct*>(ptr));
    default:
        break;
    }

    // Everything below works on an instance.
    switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
    case FF_SET_PARAMETER:
    case FF_GET_PARAMETER:
    case FF_GET_INPUT_STATUS:
    case FF_PROCESS_OPENGL:
    case FF_DEINSTANTIATE_GL:
    case FF_SET_TIME:
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_RESIZE:
    case FF_SET_PARAMETER_ELEMENT_VALUE:
    case FF_SET_BEATINFO:
    case FF_SET_HOSTINFO:
    case FF_SET_SAMPLERATE:
    case FF_GET_PARAMETER_EVENTS:
    case FF_GET_PARAMETER_DISPLAY_NAME:
        if (!instance)
            return kFail;
        break;
    default:
        return kFail;  // older entry points and unknown codes
    }

    switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
        return instance->GetParameterDisplay(number);
    case FF_SET_PARAMETER: {
        auto* a = static_cast<const SetParameterStruct*>(ptr);
        if (!a)
            return kFail;
        CFFGLPlugin* p = Proto();
        if (!p)
            return kFail;
        const ParamEntry* e = p->FindParam(a->ParameterNumber);
        if (e && IsTextType(e->type))
            return FFNumber(instance->SetTextParameter(
                a->ParameterNumber, static_cast<const char*>(a->NewParameterValue.PointerValue)));
        float value;
        std::memcpy(&value, &a->NewParameterValue, sizeof value);
        return FFNumber(instance->SetFloatParameter(a->ParameterNumber, value));
    }
    case FF_GET_PARAMETER: {
        CFFGLPlugin* p = Proto();
        if (!p)
            return kFail;
        const ParamEntry* e = p->FindParam(number);
        if (e && IsTextType(e->type))
            return instance->GetTextParameter(number);
        return FFFloatBits(instance->GetFloatParameter(number));
    }
    case FF_GET_INPUT_STATUS:
        return FFNumber(instance->GetInputStatus(number));
    case FF_PROCESS_OPENGL: {
        if (!ptr)
            return kFail;
        if (!instance->IsConnected()) {
            instance->Connect();
            instance->SetConnected(true);
        }
        return FFNumber(instance->ProcessOpenGL(static_cast<ProcessOpenGLStruct*>(ptr)));
    }
    case FF_DEINSTANTIATE_GL:
        return Deinstantiate(instance);
    case FF_SET_TIME:
        if (!ptr)
            return kFail;
        instance->SetTime(*static_cast<const double*>(ptr));
        return FFNumber(FF_SUCCESS);
    case FF_CONNECT: {
        uint32_t r = instance->Connect();
        if (r != FF_SUCCESS)
            return FFNumber(r);
        instance->SetConnected(true);
        return FFNumber(FF_SUCCESS);
    }
    case FF_DISCONNECT: {
        uint32_t r = instance->Disconnect();
        if (r != FF_SUCCESS)
            return FFNumber(r);
        instance->SetConnected(false);
        return FFNumber(FF_SUCCESS);
    }
    case FF_RESIZE:
        if (!ptr)
            return kFail;
        return FFNumber(instance->Resize(static_cast<const FFGLViewportStruct*>(ptr)));
    case FF_SET_PARAMETER_ELEMENT_VALUE: {
        auto* a = static_cast<const SetParameterElementValueStruct*>(ptr);
        if (!a)
            return kFail;
        ParamEntry* e = instance->FindParam(a->ParameterNumber);
        if (!e || a->ElementNumber >= e->elements.size())
            return kFail;
        float value;
        std::memcpy(&value, &a->NewParameterValue, sizeof value);
        e->elements[a->ElementNumber].value = value;
        return FFNumber(FF_SUCCESS);
    }
    case FF_SET_BEATINFO: {
        auto* b = static_cast<const SetBeatinfoStruct*>(ptr);
        if (!b)
            return kFail;
        instance->SetBeatInfo(b->bpm, b->barPhase);
        return FFNumber(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
        auto* h = static_cast<const SetHostinfoStruct*>(ptr);
        if (!h)
            return kFail;
        instance->SetHostInfo(h->name, h->version);
        return FFNumber(FF_SUCCESS);
    }
    case FF_SET_SAMPLERATE:
        instance->SetSampleRate(number);
        return FFNumber(FF_SUCCESS);
    case FF_GET_PARAMETER_EVENTS:
        if (!ptr)
            return kFail;
        return ParameterEvents(instance, static_cast<GetParamEventsStruct*>(ptr));
    case FF_GET_PARAMETER_DISPLAY_NAME: {
        auto* q = static_cast<GetStringStruct*>(ptr);
        if (!q || q->maxToWrite == 0)
            return kFail;
        if (const ParamEntry* e = instance->FindParam(q->parameterNumber))
            CopyText(e->displayName, q);
        return FFNumber(FF_SUCCESS);
    }
    default:
        return kFail;
    }
}

// Codes whose answer is a pointer: an internal failure answers null there.
bool ReturnsPointer(uint32_t code)
{
    return code == FF_GET_INFO || code == FF_GET_EXTENDED_INFO || code == FF_GET_PARAMETER_NAME ||
           code == FF_GET_PLUGIN_SHORT_NAME || code == FF_GET_PARAMETER_ELEMENT_NAME ||
           code == FF_GET_FILE_PARAMETER_EXTENSION;
}

}  // namespace

FF_EXPORT FFMixed plugMain(uint32_t functionCode, FFMixed inputValue, FFInstanceID instanceID)
{
    // No exception may reach the host.
    try {
        return Dispatch(functionCode, inputValue, static_cast<CFFGLPlugin*>(instanceID));
    } catch (...) {
        return ReturnsPointer(functionCode) ? kNull : kFail;
    }
}

FF_EXPORT void SetLogCallback(FFGLLogCallback callback) { logCallback = callback; }
