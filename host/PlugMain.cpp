// The FFGL entry point: one table row per function code (whether it needs an
// instance, takes a record, answers a pointer, and its handler) over the
// registered plugin information, the process-wide prototype and the instances.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "gl/GLLoader.h"
#include "gl/HostState.h"
#include "host/FFGLPlugin.h"
#include "host/FFGLPluginInfo.h"
#include "host/LiveInstances.h"
#include "platform/Platform.h"

#if defined(_WIN32)
#define FF_EXPORT extern "C" __declspec(dllexport)
#else
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// One instance that answers questions about the plugin when no handle is given. EnsurePrototype
// makes it on demand, and Deinitialise or the owner below destroys it. It is neither in the live
// list nor initialised for GL, so its address is not a valid handle.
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
// A code that answers a pointer fails with null, because a host that follows the answer would take
// FF_FAIL for an address.
const FFMixed kNull = FFPointer(nullptr);

bool IsTextType(uint32_t type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

// Makes the prototype if there is none; FF_SUCCESS when one exists afterwards.
uint32_t EnsurePrototype()
{
    CFFGLPluginInfo* info = RegisteredPluginInfo();
    if (!info)
        return FF_FAIL;
    // Runs on each call, also when the prototype exists already, so the callback must accept
    // repeated calls. A result other than FF_SUCCESS ends the work here and is passed on
    // unchanged.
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
    // Stays null unless the factory delivers, so a factory that reports success without an
    // instance ends in FF_FAIL below.
    CFFGLPlugin* made = nullptr;
    try {
        if (factory(&made) == FF_FAIL) {
            // The factory may have handed over an object before it failed; it is owned here either
            // way.
            delete made;
            return FF_FAIL;
        }
    } catch (...) {
        return FF_FAIL;  // a constructor that throws (out of memory) made no prototype
    }
    // Stored only after the factory has returned normally; after a failure it stays null and the
    // next call tries again.
    prototype = made;
    return prototype ? FF_SUCCESS : FF_FAIL;
}

// Lets registry questions work before FF_INITIALISE_V2 was sent, which means that the question
// itself may run the factory.
CFFGLPlugin* Proto() { return EnsurePrototype() == FF_SUCCESS ? prototype : nullptr; }

// One host call as its handler sees it.
struct Call {
    // A number or a record address; the row's Input kind tells the handler which one it may read.
    FFMixed input;
    CFFGLPlugin* instance;  // null when the host gave no handle
    FFMixed failure;        // FF_FAIL, or null for the codes that answer a pointer

    // Only the low 32 bits of a number input count.
    uint32_t Number() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(input.PointerValue)); }
    // Makes no check of its own: use it only in handlers whose row says Input::record, where
    // plugMain has already refused null.
    template <typename T>
    T* Record() const
    {
        return static_cast<T*>(input.PointerValue);
    }
};

// ---- parameter look-up ----------------------------------------------------

// Where a code looks its parameter up: the prototype's registry, the
// instance's own, or the instance's when a handle is given and else the
// prototype's.
enum class From { proto, inst, instOrProto };

// Keeps two failures apart: without a registry nothing can be answered, while a registry without
// the entry still lets Range, for instance, answer a default.
struct Lookup {
    CFFGLPluginManager* registry = nullptr;  // null when the prototype cannot be made
    ParamEntry* entry = nullptr;             // null when no entry has that number
};

Lookup Find(From from, const Call& call, uint32_t number)
{
    Lookup found;
    // From::inst without a handle gives a null registry, not the prototype's.
    if (from == From::proto || (from == From::instOrProto && !call.instance))
        found.registry = Proto();
    else
        found.registry = call.instance;
    found.entry = found.registry ? found.registry->FindParam(number) : nullptr;
    return found;
}

// The item an element-address input names in one list of its entry (option
// elements, file extensions, separators); null when the entry or the item is
// missing.
template <typename Item>
const Item* AddressedItem(From from, const Call& call, std::vector<Item> ParamEntry::*list)
{
    const auto* address = call.Record<const GetParameterElementNameStruct>();
    const ParamEntry* e = Find(from, call, address->ParameterNumber).entry;
    // ElementNumber is unsigned, so one upper bound is enough: with 3 items, 0 to 2 pass and 3
    // gives null.
    if (!e || address->ElementNumber >= (e->*list).size())
        return nullptr;
    return &(e->*list)[address->ElementNumber];
}

// False for an unknown number too, which sends such a number down the float path in SetParameter
// and GetParameter.
bool IsText(const ParamEntry* e) { return e && IsTextType(e->type); }

float FloatInput(const FFMixed& slot)
{
    float value;
    // Takes the slot's first four bytes as they are; converting UIntValue would turn 0x3F800000
    // into 1065353216 instead of 1.0.
    std::memcpy(&value, &slot, sizeof value);
    return value;
}

// ---- plugin-level codes ---------------------------------------------------

FFMixed GetInfo(const Call& call)
{
    CFFGLPluginInfo* info = RegisteredPluginInfo();
    return info ? FFPointer(info->GetPluginInfo()) : call.failure;
}

FFMixed GetExtendedInfo(const Call& call)
{
    CFFGLPluginInfo* info = RegisteredPluginInfo();
    return info ? FFPointer(info->GetPluginExtendedInfo()) : call.failure;
}

FFMixed Deinitialise(const Call& call)
{
    CFFGLPluginInfo* info = RegisteredPluginInfo();
    if (!info)
        return call.failure;
    // The prototype goes before the plugin's own callback runs, so its destructor still finds
    // whatever that callback tears down. Instances are not touched; they are left to
    // FF_DEINSTANTIATE_GL.
    delete prototype;
    prototype = nullptr;
    if (FPDEINITIALISE deinit = info->GetDeinitialiseCallback())
        deinit();
    return FFNumber(FF_SUCCESS);
}

FFMixed InitialiseV2(const Call&) { return FFNumber(EnsurePrototype() == FF_SUCCESS && prototype ? FF_SUCCESS : FF_FAIL); }

FFMixed NumParameters(const Call& call)
{
    CFFGLPlugin* p = Proto();
    return p ? FFNumber(static_cast<uint32_t>(p->GetNumParams())) : call.failure;
}

FFMixed ParameterName(const Call& call)
{
    const ParamEntry* e = Find(From::proto, call, call.Number()).entry;
    // Points into the prototype's own string, which is good until the prototype is destroyed or
    // the name changes.
    return e ? FFPointer(e->name.c_str()) : call.failure;
}

FFMixed ParameterDefault(const Call& call)
{
    const ParamEntry* e = Find(From::proto, call, call.Number()).entry;
    if (!e)
        return call.failure;
    // The two forms look alike in the slot; the host needs the parameter's type to know whether it
    // holds an address or float bits.
    return IsText(e) ? FFPointer(e->defaultText.c_str()) : FFFloatBits(e->defaultValue);
}

FFMixed ParameterType(const Call& call)
{
    const ParamEntry* e = Find(From::proto, call, call.Number()).entry;
    return e ? FFNumber(e->type) : call.failure;
}

FFMixed ParameterUsage(const Call& call)
{
    const ParamEntry* e = Find(From::proto, call, call.Number()).entry;
    return e ? FFNumber(e->usage) : call.failure;
}

FFMixed PluginCaps(const Call& call)
{
    CFFGLPlugin* p = Proto();
    if (!p)
        return call.failure;
    // Turns a negative count into 0; cast directly, -1 would become 0xFFFFFFFF, which is FF_FAIL.
    const auto count = [](int32_t n) { return FFNumber(n > 0 ? static_cast<uint32_t>(n) : 0); };
    switch (call.Number()) {
    case FF_CAP_SET_TIME:
        return FFNumber(p->IsTimeSupported() ? 1 : 0);
    case FF_CAP_MINIMUM_INPUT_FRAMES:
        return count(p->GetMinInputs());
    case FF_CAP_MAXIMUM_INPUT_FRAMES:
        return count(p->GetMaxInputs());
    case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
        return FFNumber(p->IsTopLeftTextureOrientationSupported() ? 1 : 0);
    default:
        return FFNumber(FF_UNSUPPORTED);
    }
}

FFMixed EnablePluginCap(const Call& call)
{
    // Only top-left orientation can be switched on, and only where supported;
    // the answer is FF_FAIL in every case.
    CFFGLPlugin* instance = call.instance;
    // The row admits calls without a handle, so the instance is tested first. The switch is made
    // for that instance alone.
    if (instance && call.Number() == FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION &&
        instance->IsTopLeftTextureOrientationSupported())
        instance->EnableTopLeftTextureOrientation();
    return kFail;
}

FFMixed ShortName(const Call& call)
{
    CFFGLPlugin* p = Proto();
    return p ? FFPointer(p->GetShortName()) : call.failure;
}

FFMixed NumParameterElements(const Call& call)
{
    // An instance may have replaced its option elements, so its own count wins over the
    // prototype's when a handle is given.
    const ParamEntry* e = Find(From::instOrProto, call, call.Number()).entry;
    return e ? FFNumber(static_cast<uint32_t>(e->elements.size())) : call.failure;
}

FFMixed ParameterElementName(const Call& call)
{
    const ParamElement* element = AddressedItem(From::instOrProto, call, &ParamEntry::elements);
    return element ? FFPointer(element->name.c_str()) : call.failure;
}

FFMixed ParameterElementDefault(const Call& call)
{
    const ParamElement* element = AddressedItem(From::instOrProto, call, &ParamEntry::elements);
    return element ? FFFloatBits(element->value) : call.failure;
}

FFMixed ParameterVisibility(const Call& call)
{
    const ParamEntry* e = Find(From::instOrProto, call, call.Number()).entry;
    return e ? FFNumber(e->visible ? 1 : 0) : call.failure;
}

FFMixed Range(const Call& call)
{
    auto* query = call.Record<GetRangeStruct>();
    const Lookup found = Find(From::proto, call, query->parameterNumber);
    if (!found.registry)
        return call.failure;
    // An unknown number still succeeds, with 0 to 1; only a missing prototype fails, and then the
    // record stays as it was.
    query->range.min = found.entry ? found.entry->minimum : 0.0f;
    query->range.max = found.entry ? found.entry->maximum : 1.0f;
    return FFNumber(FF_SUCCESS);
}

FFMixed Thumbnail(const Call& call)
{
    auto* query = call.Record<GetThumbnailStruct>();
    // The zero size goes with the failure, so no stale dimensions remain in the record; the pixel
    // buffer is not written.
    query->width = 0;
    query->height = 0;
    return kFail;
}

FFMixed NumFileExtensions(const Call& call)
{
    const Lookup found = Find(From::proto, call, call.Number());
    if (!found.registry)
        return call.failure;
    return FFNumber(found.entry ? static_cast<uint32_t>(found.entry->fileExtensions.size()) : 0);
}

FFMixed FileExtension(const Call& call)
{
    const std::string* extension = AddressedItem(From::proto, call, &ParamEntry::fileExtensions);
    return extension ? FFPointer(extension->c_str()) : call.failure;
}

FFMixed NumElementSeparators(const Call& call)
{
    // 0 also when the prototype cannot be made.
    const ParamEntry* e = Find(From::proto, call, call.Number()).entry;
    return FFNumber(e ? static_cast<uint32_t>(e->elementSeparators.size()) : 0);
}

FFMixed SeparatorElementIndex(const Call& call)
{
    const int32_t* index = AddressedItem(From::proto, call, &ParamEntry::elementSeparators);
    return index ? FFNumber(static_cast<uint32_t>(*index)) : call.failure;
}

// FF_GET_PARAMETER_GROUP and FF_GET_PARAMETER_DISPLAY_NAME: the first
// min(capacity, length) bytes of one text of the entry into the caller's
// buffer, no terminating NUL; an unknown number copies nothing.
FFMixed CopyEntryText(const Call& call, From from, std::string ParamEntry::*text)
{
    auto* query = call.Record<GetStringStruct>();
    if (query->maxToWrite == 0)
        return call.failure;
    const Lookup found = Find(from, call, query->parameterNumber);
    if (!found.registry)
        return call.failure;
    if (found.entry) {
        const std::string& copied = found.entry->*text;
        // For "Opacity" (7 bytes) a capacity of 4 copies "Opac", and one of 32 copies 7 bytes and
        // leaves the other 25 as they were, so the caller must clear the buffer beforehand to find
        // the end.
        const size_t n = copied.size() < query->maxToWrite ? copied.size() : query->maxToWrite;
        if (n && query->stringBuffer)
            std::memcpy(query->stringBuffer, copied.data(), n);
    }
    return FFNumber(FF_SUCCESS);
}

FFMixed ParameterGroup(const Call& call) { return CopyEntryText(call, From::proto, &ParamEntry::group); }

FFMixed Instantiate(const Call& call)
{
    // Makes an instance in a fixed order: prototype, context, factory, default values, GL loader,
    // InitGL, live list. The host gets no handle when a step fails, so each failure path after the
    // factory has to delete the instance itself.
    CFFGLPluginInfo* info = RegisteredPluginInfo();
    const auto* viewport = call.Record<const FFGLViewportStruct>();
    if (!info || EnsurePrototype() != FF_SUCCESS || !prototype)
        return call.failure;
    // Without a current context nothing GL can run, and the one-time loader
    // attempt must not be spent (and remembered as failed) on such a call.
    if (!platform::CurrentGLContext()) {
        LogLine("FF_INSTANTIATE_GL failed: no OpenGL context is current");
        return call.failure;
    }
    CFFGLPlugin* instance = nullptr;
    // A throwing factory is not caught here: there is no instance to clean up yet, and plugMain
    // turns the exception into FF_FAIL.
    if (info->GetFactoryMethod()(&instance) == FF_FAIL || !instance) {
        delete instance;
        return call.failure;
    }
    try {
        // Expects parameters numbered from 0 to the entry count minus 1; a number missing in that
        // range is skipped.
        for (uint32_t n = 0; n < prototype->GetNumParams(); ++n) {
            const ParamEntry* e = prototype->FindParam(n);
            if (!e)
                continue;
            // Sends the prototype's defaults through the instance's setters, so that its values
            // start where the host was told they are. The base class setters answer FF_FAIL, so a
            // plugin must accept each number sent here.
            uint32_t r = IsText(e) ? instance->SetTextParameter(n, e->defaultText.c_str())
                                   : instance->SetFloatParameter(n, e->defaultValue);
            if (r == FF_FAIL) {
                // InitGL has not run yet, so there is no GL work to undo.
                delete instance;
                return call.failure;
            }
        }
        // Must come before InitGL, whose GL calls need loaded entry points. When loading fails
        // plugMain merely skips its state guard; here the failure ends the call.
        if (!ffglex::InitialiseGLLoader()) {
            delete instance;
            return call.failure;
        }
        if (instance->InitGL(viewport) != FF_SUCCESS) {
            // InitGL can fail halfway, so DeInitGL must cope with resources that were not made.
            instance->DeInitGL();
            delete instance;
            return call.failure;
        }
        // Listed last, so plugMain accepts the handle only once the instance is fully set up.
        AddLiveInstance(instance);
    } catch (...) {
        // Also reached when a setter throws before InitGL, so DeInitGL must work on an instance
        // that was not initialised. A second exception from it is dropped, so that the delete
        // still runs and the first one is rethrown.
        try {
            instance->DeInitGL();
        } catch (...) {
        }
        delete instance;
        throw;
    }
    return FFPointer(instance);
}

// ---- instance codes -------------------------------------------------------

FFMixed ParameterDisplay(const Call& call) { return call.instance->GetParameterDisplay(call.Number()); }

FFMixed SetParameter(const Call& call)
{
    const auto* assignment = call.Record<const SetParameterStruct>();
    const uint32_t number = assignment->ParameterNumber;
    const Lookup found = Find(From::proto, call, number);  // the type is the prototype's
    if (!found.registry)
        return call.failure;
    if (IsText(found.entry))
        return FFNumber(call.instance->SetTextParameter(
            number, static_cast<const char*>(assignment->NewParameterValue.PointerValue)));
    return FFNumber(call.instance->SetFloatParameter(number, FloatInput(assignment->NewParameterValue)));
}

FFMixed GetParameter(const Call& call)
{
    const uint32_t number = call.Number();
    const Lookup found = Find(From::proto, call, number);  // the type is the prototype's
    if (!found.registry)
        return call.failure;
    if (IsText(found.entry))
        return call.instance->GetTextParameter(number);
    return FFFloatBits(call.instance->GetFloatParameter(number));
}

FFMixed InputStatus(const Call& call) { return FFNumber(call.instance->GetInputStatus(call.Number())); }

FFMixed ProcessFrame(const Call& call)
{
    // Without a current context every GL call is lost, and what a lost query
    // answers (a uniform location of 0, say) would be kept for later frames.
    if (!platform::CurrentGLContext())
        return FFNumber(FF_FAIL);
    CFFGLPlugin* instance = call.instance;
    // A host that sends no FF_CONNECT gets Connect run before its first frame, and the mark keeps
    // later frames from repeating it. After FF_DISCONNECT the next frame connects again.
    if (!instance->IsConnected()) {
        instance->Connect();
        instance->SetConnected(true);
    }
    return FFNumber(instance->ProcessOpenGL(call.Record<ProcessOpenGLStruct>()));
}

FFMixed Deinstantiate(const Call& call)
{
    CFFGLPlugin* instance = call.instance;
    // Taken off the list before the teardown: if a later step throws, the handle is already
    // refused and cannot start a second teardown.
    RemoveLiveInstance(instance);
    if (instance->IsConnected()) {
        instance->Disconnect();
        instance->SetConnected(false);
    }
    // Called while the object is still whole, because a virtual call from the base destructor
    // would no longer reach the derived class.
    instance->DeInitGL();
    delete instance;
    return FFNumber(FF_SUCCESS);
}

FFMixed SetTime(const Call& call)
{
    // The record is a bare double. The answer is FF_SUCCESS whatever SetTime returns, so an
    // ignored time is not reported.
    call.instance->SetTime(*call.Record<const double>());
    return FFNumber(FF_SUCCESS);
}

// FF_CONNECT and FF_DISCONNECT: a failing answer is passed on and leaves the
// mark as it was.
FFMixed MarkConnection(const Call& call, bool connect)
{
    CFFGLPlugin* instance = call.instance;
    const uint32_t r = connect ? instance->Connect() : instance->Disconnect();
    if (r != FF_SUCCESS)
        return FFNumber(r);
    instance->SetConnected(connect);
    return FFNumber(FF_SUCCESS);
}

FFMixed Connect(const Call& call) { return MarkConnection(call, true); }

FFMixed Disconnect(const Call& call) { return MarkConnection(call, false); }

FFMixed Resize(const Call& call) { return FFNumber(call.instance->Resize(call.Record<const FFGLViewportStruct>())); }

FFMixed SetElementValue(const Call& call)
{
    const auto* assignment = call.Record<const SetParameterElementValueStruct>();
    // Changes this instance's registry only; the prototype keeps its value for questions asked
    // without a handle.
    ParamEntry* e = Find(From::inst, call, assignment->ParameterNumber).entry;
    if (!e || assignment->ElementNumber >= e->elements.size())
        return call.failure;
    e->elements[assignment->ElementNumber].value = FloatInput(assignment->NewParameterValue);
    return FFNumber(FF_SUCCESS);
}

FFMixed SetBeatInfo(const Call& call)
{
    const auto* beat = call.Record<const SetBeatinfoStruct>();
    call.instance->SetBeatInfo(beat->bpm, beat->barPhase);
    return FFNumber(FF_SUCCESS);
}

FFMixed SetHostInfo(const Call& call)
{
    const auto* host = call.Record<const SetHostinfoStruct>();
    call.instance->SetHostInfo(host->name, host->version);
    return FFNumber(FF_SUCCESS);
}

FFMixed SetSampleRate(const Call& call)
{
    call.instance->SetSampleRate(call.Number());
    return FFNumber(FF_SUCCESS);
}

FFMixed ParameterEvents(const Call& call)
{
    CFFGLPlugin* instance = call.instance;
    auto* query = call.Record<GetParamEventsStruct>();
    // Runs before counting as well as before fetching, so events raised in it are part of both
    // answers.
    instance->PrepareParameterEvents();
    auto& entries = const_cast<std::vector<ParamEntry>&>(instance->GetParams());
    // Without a buffer the call only counts and clears nothing, so the host can size its array and
    // ask again.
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
        // What does not fit keeps its flags for the next call: of 3 pending entries with room for
        // 2, one remains.
        if (written >= capacity)
            break;
        if (!e.pendingEvents)
            continue;
        query->events[written].paramNumber = e.number;
        query->events[written].eventFlags = e.pendingEvents;
        // Cleared only after the copy; the host is not told of these changes again.
        e.pendingEvents = 0;
        ++written;
    }
    query->numEvents = written;
    return FFNumber(FF_SUCCESS);
}

FFMixed ParameterDisplayName(const Call& call) { return CopyEntryText(call, From::inst, &ParamEntry::displayName); }

// ---- the table ------------------------------------------------------------

using Handler = FFMixed (*)(const Call&);

enum class Handle { any, instance };  // instance: a zero handle answers FF_FAIL
enum class Input { value, record };   // record: a null pointer answers FF_FAIL
enum class Answer { number, pointer };  // pointer: other failures answer null
enum class GL { none, host };           // host: runs GL in the host's context

// plugMain enforces the handle and input columns before the handler runs, so a new handler can
// rely on what its row declares.
struct Row {
    uint32_t code;
    Handle handle;
    Input input;
    Answer answer;
    Handler handler;
    // Rows that leave this out run without the host-state guard, so a handler that makes GL calls
    // must say GL::host.
    GL gl = GL::none;
};

// Codes missing here (the standard's older entry points 1, 3, 11, 12, 14,
// and 24 to 30, and everything above 51) answer FF_FAIL.
const Row kRows[] = {
    {FF_GET_INFO, Handle::any, Input::value, Answer::pointer, GetInfo},
    {FF_DEINITIALISE, Handle::any, Input::value, Answer::number, Deinitialise},
    {FF_GET_NUM_PARAMETERS, Handle::any, Input::value, Answer::number, NumParameters},
    {FF_GET_PARAMETER_NAME, Handle::any, Input::value, Answer::pointer, ParameterName},
    {FF_GET_PARAMETER_DEFAULT, Handle::any, Input::value, Answer::number, ParameterDefault},
    {FF_GET_PARAMETER_DISPLAY, Handle::instance, Input::value, Answer::number, ParameterDisplay},
    {FF_SET_PARAMETER, Handle::instance, Input::record, Answer::number, SetParameter},
    {FF_GET_PARAMETER, Handle::instance, Input::value, Answer::number, GetParameter},
    {FF_GET_PLUGIN_CAPS, Handle::any, Input::value, Answer::number, PluginCaps},
    {FF_GET_EXTENDED_INFO, Handle::any, Input::value, Answer::pointer, GetExtendedInfo},
    {FF_GET_PARAMETER_TYPE, Handle::any, Input::value, Answer::number, ParameterType},
    {FF_GET_INPUT_STATUS, Handle::instance, Input::value, Answer::number, InputStatus},
    {FF_PROCESS_OPENGL, Handle::instance, Input::record, Answer::number, ProcessFrame, GL::host},
    {FF_INSTANTIATE_GL, Handle::any, Input::record, Answer::number, Instantiate, GL::host},
    {FF_DEINSTANTIATE_GL, Handle::instance, Input::value, Answer::number, Deinstantiate, GL::host},
    {FF_SET_TIME, Handle::instance, Input::record, Answer::number, SetTime},
    {FF_CONNECT, Handle::instance, Input::value, Answer::number, Connect},
    {FF_DISCONNECT, Handle::instance, Input::value, Answer::number, Disconnect},
    {FF_RESIZE, Handle::instance, Input::record, Answer::number, Resize},
    {FF_GET_NUM_PARAMETER_ELEMENTS, Handle::any, Input::value, Answer::number, NumParameterElements},
    {FF_GET_PARAMETER_USAGE, Handle::any, Input::value, Answer::number, ParameterUsage},
    {FF_GET_PLUGIN_SHORT_NAME, Handle::any, Input::value, Answer::pointer, ShortName},
    {FF_INITIALISE_V2, Handle::any, Input::value, Answer::number, InitialiseV2},
    {FF_GET_PARAMETER_ELEMENT_NAME, Handle::any, Input::record, Answer::pointer, ParameterElementName},
    {FF_GET_PARAMETER_ELEMENT_DEFAULT, Handle::any, Input::record, Answer::number, ParameterElementDefault},
    {FF_SET_PARAMETER_ELEMENT_VALUE, Handle::instance, Input::record, Answer::number, SetElementValue},
    {FF_SET_BEATINFO, Handle::instance, Input::record, Answer::number, SetBeatInfo},
    {FF_SET_HOSTINFO, Handle::instance, Input::record, Answer::number, SetHostInfo},
    {FF_SET_SAMPLERATE, Handle::instance, Input::value, Answer::number, SetSampleRate},
    {FF_GET_RANGE, Handle::any, Input::record, Answer::number, Range},
    {FF_GET_THUMBNAIL, Handle::any, Input::record, Answer::number, Thumbnail},
    {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, Handle::any, Input::value, Answer::number, NumFileExtensions},
    {FF_GET_FILE_PARAMETER_EXTENSION, Handle::any, Input::record, Answer::pointer, FileExtension},
    {FF_GET_PARAMETER_VISIBILITY, Handle::any, Input::value, Answer::number, ParameterVisibility},
    {FF_GET_PARAMETER_EVENTS, Handle::instance, Input::record, Answer::number, ParameterEvents},
    {FF_GET_NUM_ELEMENT_SEPARATORS, Handle::any, Input::value, Answer::number, NumElementSeparators},
    {FF_GET_SEPARATORELEMENT_INDEX, Handle::any, Input::record, Answer::number, SeparatorElementIndex},
    {FF_ENABLE_PLUGIN_CAP, Handle::any, Input::value, Answer::number, EnablePluginCap},
    {FF_GET_PARAMETER_GROUP, Handle::any, Input::record, Answer::number, ParameterGroup},
    {FF_GET_PARAMETER_DISPLAY_NAME, Handle::instance, Input::record, Answer::number, ParameterDisplayName},
};

const Row* FindRow(uint32_t code)
{
    for (const Row& row : kRows)
        if (row.code == code)
            return &row;
    return nullptr;
}

std::vector<const CFFGLPlugin*>& LiveInstances()
{
    static auto* live = new std::vector<const CFFGLPlugin*>;
    return *live;
}

}  // namespace

void AddLiveInstance(CFFGLPlugin* instance) { LiveInstances().push_back(instance); }

void RemoveLiveInstance(const CFFGLPlugin* instance)
{
    std::vector<const CFFGLPlugin*>& live = LiveInstances();
    live.erase(std::remove(live.begin(), live.end(), instance), live.end());
}

bool IsLiveInstance(const void* handle)
{
    const std::vector<const CFFGLPlugin*>& live = LiveInstances();
    // Compares addresses and does not follow the handle, so a pointer to an instance already
    // deleted can be tested.
    return std::find(live.begin(), live.end(), handle) != live.end();
}

FF_EXPORT FFMixed plugMain(uint32_t functionCode, FFMixed inputValue, FFInstanceID instanceID)
{
    const Row* row = FindRow(functionCode);
    if (!row)
        return kFail;
    // The failure form is chosen from the row up front, so that handlers and the catch below fail
    // the way the code requires.
    const Call call{inputValue, static_cast<CFFGLPlugin*>(instanceID), row->answer == Answer::pointer ? kNull : kFail};
    // After this test a handler may use call.instance or Record() without checking, as far as its
    // row asks for them.
    if ((row->handle == Handle::instance && !call.instance) || (row->input == Input::record && !inputValue.PointerValue))
        return kFail;
    // Applies to codes that need no handle too: a stale one given with FF_GET_INFO answers null.
    if (call.instance && !IsLiveInstance(call.instance))
        return call.failure;
    // The GL state the plugin sets is the host's again when the call ends.
    std::optional<ffglex::ScopedHostState> hostState;
    // The context is tested first, so the loader's one attempt is not spent without one. If
    // loading fails the handler still runs, only without the guard.
    if (row->gl == GL::host && platform::CurrentGLContext() && ffglex::InitialiseGLLoader())
        hostState.emplace();
    // No exception may reach the host.
    try {
        // The guard is declared outside the try, so it lasts until the handler has finished or its
        // exception has been turned into an answer.
        return row->handler(call);
    } catch (...) {
        return call.failure;
    }
}

FF_EXPORT void SetLogCallback(FFGLLogCallback callback) { logCallback = callback; }
