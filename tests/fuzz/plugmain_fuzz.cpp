// A hostile host as a fuzz target: the input bytes are a program of host
// calls to plugMain (linked in) on a real headless GL context. Every record
// is built here from the bytes, never a wild pointer: codes, instance handles
// (live, stale, made up), parameter values (NaN, infinities, denormals,
// 1e30), host times (NaN, -6.27e66, jumps, going back), viewports and input
// records with inconsistent sizes and unusable textures.
//
// Beyond crashes and sanitizer reports it checks what a host relies on and
// aborts when one fails: no GL error (the context is a debug context, every
// error message aborts), every GL call gives the host's state back, and no
// carried field of a live instance holds a non-finite value.
#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fx/FXBase.h"
#include "host/FFGL.h"
#include "support/HostileGL.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/GLDebug.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginLoader.h"

extern "C" FFMixed plugMain(uint32_t functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "plugmain_fuzz: %s\n", what.c_str());
    std::abort();
}

// Reads the input front to back; past its end every read answers 0.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p(data), end(data + size) {}
    bool Done() const { return p >= end; }
    uint8_t U8() { return p < end ? *p++ : 0; }
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    template <typename T, size_t N>
    T Pick(const T (&table)[N])
    {
        return table[U8() % N];
    }

private:
    const uint8_t* p;
    const uint8_t* end;
};

uint32_t Size(Bytes& in)
{
    static const uint32_t sizes[] = {0, 1, 2, 16, 18, 32, 48, 64, 17, 3, 16384, 16385, 0xFFFFFFFFu, 100000};
    const uint8_t how = in.U8();
    return how < 200 ? sizes[how % (sizeof sizes / sizeof sizes[0])] : in.U32() % 70000;
}

float Value(Bytes& in)
{
    static const float values[] = {0.0f,
                                   1.0f,
                                   0.5f,
                                   -1.0f,
                                   2.0f,
                                   3.0f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::denorm_min(),
                                   -std::numeric_limits<float>::denorm_min(),
                                   1e30f,
                                   -1e30f,
                                   std::numeric_limits<float>::max(),
                                   0.999f,
                                   1e-7f};
    const uint8_t how = in.U8();
    if (how < 200)
        return values[how % (sizeof values / sizeof values[0])];
    const uint32_t bits = in.U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double Time(Bytes& in, double last)
{
    switch (in.U8() % 8) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return -6.27e66;  // hosts have sent this on first frames
    case 2: return last + 1.0 / 60.0;
    case 3: return last - 0.5;  // going back
    case 4: return last + 1000.0;  // a jump
    case 5: return std::numeric_limits<double>::infinity();
    case 6: return 4095.99;
    default: return static_cast<double>(static_cast<int32_t>(in.U32())) / 1000.0;
    }
}

// What the host owns for the run: its context, output, input textures of
// every kind, and one instance of its own that keeps the shared programs
// alive between inputs (so an input does not pay for compiling them).
struct Host {
    qelhost::GLContext gl;
    qelhost::RenderTarget output;
    qelhost::InputTexture picture, floatPicture;
    GLuint deleted = 0, volume = 0;
    void* anchor = nullptr;

    Host()
    {
        qelhost::SetGLDebugErrorHandler([](const std::string& message) { Fail(message); });
        if (!gl.Create())
            Fail("no GL context: " + gl.Error());
        qelhost::PictureF nonFinite =
            qelhost::ToFloat(qelhost::GradientPicture(16, 16, {200, 40, 20, 255}, {30, 90, 220, 255}));
        nonFinite.At(3, 3) = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 1.0f};
        nonFinite.At(9, 5) = {0.5f, std::numeric_limits<float>::infinity(), 0.5f, 1.0f};
        nonFinite.At(12, 12) = {0.5f, 0.5f, 0.5f, -std::numeric_limits<float>::infinity()};
        if (!output.Create(32, 18) ||
            !picture.Create(qelhost::GradientPicture(32, 18, {200, 40, 20, 255}, {30, 90, 220, 255})) ||
            !floatPicture.Create(nonFinite, GL_RGBA32F))
            Fail("host objects");
        glGenTextures(1, &deleted);
        glBindTexture(GL_TEXTURE_2D, deleted);
        glDeleteTextures(1, &deleted);
        glGenTextures(1, &volume);
        glBindTexture(GL_TEXTURE_3D, volume);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_3D, 0);
        const FFGLViewportStruct viewport{0, 0, 32, 18};
        const FFMixed made = plugMain(FF_INSTANTIATE_GL, FFPointer(&viewport), nullptr);
        anchor = qelhost::AnswerPointer(made);
        if (!anchor)
            Fail("the anchor instance");
    }
};

Host& TheHost()
{
    static Host* host = new Host;  // lives for the run
    return *host;
}

constexpr int kSlots = 3;

// One input's run.
class Run {
public:
    explicit Run(Host& h) : host(h) {}

    void Step(Bytes& in)
    {
        const uint8_t op = in.U8() % 12;
        const int slot = in.U8() % kSlots;
        if (std::getenv("QEL_FUZZ_TRACE"))  // to read what a failing input does
            std::fprintf(stderr, "plugmain_fuzz: step %d, slot %d\n", op, slot);
        switch (op) {
        case 0: {  // instantiate into a slot
            const FFGLViewportStruct viewport{0, 0, Size(in), Size(in)};
            const FFMixed made = GLCall(FF_INSTANTIATE_GL, FFPointer(&viewport), nullptr);
            if (void* instance = qelhost::AnswerPointer(made)) {
                if (live[slot])
                    Drop(slot);
                live[slot] = instance;
            }
            break;
        }
        case 1:  // deinstantiate (a stale handle when already done)
            GLCall(FF_DEINSTANTIATE_GL, FFNumber(0), Handle(in, slot));
            if (live[slot] && last == live[slot]) {
                stale = live[slot];
                live[slot] = nullptr;
            }
            break;
        case 2:
        case 3:
        case 4:
            Process(in, slot);
            break;
        case 5: {
            SetParameterStruct assignment{};
            assignment.ParameterNumber = in.U8() % 40;
            const float v = Value(in);
            std::memcpy(&assignment.NewParameterValue, &v, sizeof v);
            plugMain(FF_SET_PARAMETER, FFPointer(&assignment), Handle(in, slot));
            break;
        }
        case 6: {
            hostTime = Time(in, hostTime);
            const double t = hostTime;
            plugMain(FF_SET_TIME, FFPointer(&t), Handle(in, slot));
            break;
        }
        case 7: {
            const FFGLViewportStruct viewport{Size(in), Size(in), Size(in), Size(in)};
            plugMain(FF_RESIZE, FFPointer(&viewport), Handle(in, slot));
            break;
        }
        case 8: {
            const SetBeatinfoStruct beat{Value(in), Value(in)};
            plugMain(FF_SET_BEATINFO, FFPointer(&beat), Handle(in, slot));
            break;
        }
        case 9:
            Other(in, slot);
            break;
        case 10:  // the host lets the library go; its instances live on
            plugMain(in.U8() & 1 ? FF_DEINITIALISE : FF_INITIALISE_V2, FFNumber(0), nullptr);
            break;
        default:  // a call made with no GL context current, then the context back
            if (!host.gl.ReleaseCurrent())
                Fail("release the context");
            if (in.U8() & 1)
                Process(in, slot);
            else
                plugMain(FF_INSTANTIATE_GL, FFPointer(&noContextViewport), nullptr);
            if (!host.gl.MakeCurrent())
                Fail("make the context current");
            break;
        }
    }

    // Every instance this input made ends; the host's state is as at the start.
    void Finish()
    {
        CheckFields();
        for (int slot = 0; slot < kSlots; ++slot)
            if (live[slot])
                Drop(slot);
        if (!qelhost::GLErrorText().empty())
            Fail("a GL error was left for the host");
    }

private:
    // A handle for a call: mostly a slot's instance, else one that is not
    // live (stale, another slot's empty, made up, the prototype-less null).
    void* Handle(Bytes& in, int slot)
    {
        const uint8_t how = in.U8();
        if (how < 200)
            last = live[slot];
        else if (how < 215)
            last = stale;
        else if (how < 225)
            last = nullptr;
        else if (how < 235)
            last = reinterpret_cast<void*>(static_cast<uintptr_t>(in.U32()) << 4);
        else if (how < 245)
            last = static_cast<unsigned char*>(live[slot] ? live[slot] : host.anchor) + 1 + in.U8() % 7;
        else
            last = &record;
        return last;
    }

    void Drop(int slot)
    {
        if (qelhost::Low32(GLCall(FF_DEINSTANTIATE_GL, FFNumber(0), live[slot])) != FF_SUCCESS)
            Fail("a live instance refused to end");
        stale = live[slot];
        live[slot] = nullptr;
    }

    // A GL call with the host's state checked around it.
    FFMixed GLCall(uint32_t code, FFMixed input, void* handle)
    {
        if (!host.gl.IsCurrent())
            return plugMain(code, input, handle);  // no state to keep
        const qeltest::FullGLState before = qeltest::FullGLState::Capture();
        const FFMixed result = plugMain(code, input, handle);
        const std::string changed = before.Differences(qeltest::FullGLState::Capture());
        if (!changed.empty())
            Fail("code " + std::to_string(code) + " changed the host's state: " + changed);
        return result;
    }

    void Process(Bytes& in, int slot)
    {
        static const GLuint kinds = 7;
        FFGLTextureStruct textures[2];
        for (FFGLTextureStruct& t : textures) {
            switch (in.U8() % kinds) {
            case 0: t = host.picture.TextureInfo(); break;
            case 1: t = host.floatPicture.TextureInfo(); break;
            case 2: t = host.picture.TextureInfo(); t.Handle = host.deleted; break;
            case 3: t = host.picture.TextureInfo(); t.Handle = host.volume; break;
            case 4: t = host.picture.TextureInfo(); t.Handle = in.U32() % 100000; break;
            case 5: t = host.output.TextureInfo(); break;  // the output itself
            default: t = host.picture.TextureInfo(); break;
            }
            if (in.U8() & 1) {  // sizes that do not match the texture
                t.Width = Size(in);
                t.Height = Size(in);
                t.HardwareWidth = Size(in);
                t.HardwareHeight = Size(in);
            }
        }
        FFGLTextureStruct* pointers[2] = {&textures[0], &textures[1]};
        const uint8_t shape = in.U8();
        if (shape % 5 == 4)
            pointers[0] = nullptr;
        ProcessOpenGLStruct frame{};
        frame.numInputTextures = shape % 3;
        frame.inputTextures = shape % 7 == 6 ? nullptr : pointers;
        frame.HostFBO = host.output.FramebufferId();
        glBindFramebuffer(GL_FRAMEBUFFER, host.output.FramebufferId());
        glViewport(0, 0, 32, 18);
        GLCall(FF_PROCESS_OPENGL, FFPointer(&frame), Handle(in, slot));
    }

    // The remaining codes, each with a record of its own kind.
    void Other(Bytes& in, int slot)
    {
        std::memset(&record, 0, sizeof record);
        const uint32_t code = in.U8() % 56;
        const uint32_t number = in.U8() < 230 ? in.U8() % 40 : in.U32();
        FFMixed input = FFNumber(number);
        char text[32] = "made-up host 1.0";
        switch (code) {
        case FF_SET_PARAMETER:
        case FF_PROCESS_OPENGL:
        case FF_INSTANTIATE_GL:
        case FF_DEINSTANTIATE_GL:
        case FF_SET_TIME:
        case FF_RESIZE:
            return;  // the typed steps above
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PARAMETER_ELEMENT_DEFAULT:
        case FF_GET_FILE_PARAMETER_EXTENSION:
        case FF_GET_SEPARATORELEMENT_INDEX:
            record.element = GetParameterElementNameStruct{number, in.U8() < 200 ? in.U8() % 8u : in.U32()};
            input = FFPointer(&record);
            break;
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            record.elementValue.ParameterNumber = number;
            record.elementValue.ElementNumber = in.U8() % 8;
            const float v = Value(in);
            std::memcpy(&record.elementValue.NewParameterValue, &v, sizeof v);
            input = FFPointer(&record);
            break;
        }
        case FF_SET_BEATINFO:
            record.beat = SetBeatinfoStruct{Value(in), Value(in)};
            input = FFPointer(&record);
            break;
        case FF_SET_HOSTINFO:
            record.hostInfo = SetHostinfoStruct{in.U8() & 1 ? text : nullptr, in.U8() & 1 ? text : nullptr};
            input = FFPointer(&record);
            break;
        case FF_GET_RANGE:
            record.range.parameterNumber = number;
            input = FFPointer(&record);
            break;
        case FF_GET_THUMBNAIL:
            input = FFPointer(&record);
            break;
        case FF_GET_PARAMETER_EVENTS:
            record.eventQuery = GetParamEventsStruct{in.U8() % (kEvents + 1), in.U8() & 1 ? events : nullptr};
            input = FFPointer(&record);
            break;
        case FF_GET_PARAMETER_GROUP:
        case FF_GET_PARAMETER_DISPLAY_NAME:
            record.stringQuery = GetStringStruct{number, in.U8() & 1 ? buffer : nullptr, in.U8() % (kBuffer + 1)};
            input = FFPointer(&record);
            break;
        default:
            break;
        }
        if (in.U8() % 8 == 0)
            input = FFPointer(nullptr);
        plugMain(code, input, in.U8() & 1 ? Handle(in, slot) : nullptr);
    }

    // No texture of a live instance's carried fields holds NaN or infinity.
    void CheckFields()
    {
        for (void* handle : live) {
            const auto* base = dynamic_cast<const fx::FXBase*>(static_cast<CFFGLPlugin*>(handle));
            if (!base)
                continue;
            const fx::FeedbackPass* pairs[] = {&base->MaskStage().Smoothed(), &base->MotionStage().Field(),
                                               &base->PhysicsStage().Body(), &base->PhysicsStage().Spring()};
            for (const fx::FeedbackPass* pair : pairs) {
                if (!pair->Exists())
                    continue;
                for (int s = 0; s < 2; ++s) {
                    const ffglex::FramebufferTexture& t = pair->Slot(s);
                    const qelhost::PictureF p = qelhost::ReadTextureF(t.Texture(), t.Width(), t.Height());
                    for (const qelhost::ColourF& c : p.pixels)
                        if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a))
                            Fail("a carried field holds a non-finite value");
                }
            }
        }
    }

    static constexpr uint32_t kEvents = 8, kBuffer = 24;
    Host& host;
    void* live[kSlots] = {nullptr, nullptr, nullptr};
    void* stale = nullptr;
    void* last = nullptr;
    double hostTime = 0.0;
    union Record {
        GetParameterElementNameStruct element;
        SetParameterElementValueStruct elementValue;
        SetBeatinfoStruct beat;
        SetHostinfoStruct hostInfo;
        GetRangeStruct range;
        GetParamEventsStruct eventQuery;
        GetStringStruct stringQuery;
        GetThumbnailStruct thumbnail;
        unsigned char bytes[64];
    } record{};
    ParamEventStruct events[kEvents] = {};
    char buffer[kBuffer] = {};
    const FFGLViewportStruct noContextViewport{0, 0, 32, 18};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Host& host = TheHost();
    Bytes in(data, size);
    Run run(host);
    // At most 64 calls an input: long programs add little and cost frames.
    for (int step = 0; step < 64 && !in.Done(); ++step)
        run.Step(in);
    run.Finish();
    return 0;
}
