#pragma once
// Frame memory for effects that ask for it: a ring of past frames, the
// effect's pre-pass into a smaller texture, and the effect's memory pass
// with feedback. Each service runs after the field passes and is bound in
// the main pass on its units of kMainInputs (fx/pipeline/Stages.h).
#include <GL/glew.h>

#include <optional>
#include <string>

#include "fx/pipeline/FeedbackPass.h"
#include "fx/pipeline/PassUtil.h"
#include "fx/pipeline/Stages.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace ffglqs {
class Plugin;
}

namespace fx {

// ---- sizes and timing (no GL) ----------------------------------------------

struct TextureSize {
    int width = 0, height = 0;
    bool Empty() const { return width == 0 || height == 0; }
    bool operator==(const TextureSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const TextureSize& o) const { return !(*this == o); }
};

// Past frames and the memory pair hold at most this many pixels.
constexpr double kMemoryMaxPixels = 2073600.0;  // 1920 x 1080

// Ring slots and the memory pair: max(8, round(vp * scale)) per side, then
// shrunk to kMemoryMaxPixels keeping the aspect. A scale that is not a
// number gives the 8-pixel minimum.
TextureSize MemorySize(int vpW, int vpH, float scale);

// The pre-pass target for a render size: at least 720 lines (all lines
// below 720), within the pixel budget (at least 4096); a fixed width above 0
// replaces all of that by the fixed size.
TextureSize PreSize(int renderW, int renderH, float preScale, double maxPixels, int fixedW, int fixedH);

// GL_RGBA32F for a fixed pre size (exact values for small tables), else GL_RGBA16F.
GLenum PreFormat(int fixedW);

// Seconds between captures: "Delay" raised to at least 0.02 s when the
// effect has a usable one, else the effect's own spacing (not below 0).
double CaptureDelay(bool hasDelay, float delayParam, float echoDelay);

// The ring slot bound as echoTex<i>: newest first, units past the kept
// frames repeat the oldest.
int EchoSlot(int echoWrite, int i, int echoCount);

// ---- past frames ------------------------------------------------------------

// Up to four copies of the working input, one taken every "Delay" seconds
// of host time, all of them after a remake, a pause or a jump in time.
class EchoRing {
public:
    static constexpr int kMaxSlots = 4;

    bool Build();  // the copy program
    // Makes the slots for the host viewport when needed and captures when a
    // capture is due. The viewport is left at a slot's size after a draw.
    void Capture(const ffglex::ScreenQuad& quad, const FieldFrame& f, int count, float scale, int vpW, int vpH,
                 double now, double delay);
    // Main pass: echoTex0..3 on their units with their ages at `now`, and
    // `echoCount`. Without usable slots the units stay empty and `echoCount`
    // is 0, so the effect can tell.
    void BindMain(const EffectUniforms& effect, TextureUnits& units, int count, double now) const;
    void Release();

    TextureSize Size() const { return size; }
    bool Usable() const { return !size.Empty(); }
    int Write() const { return echoWrite; }
    double SlotTime(int slot) const { return times[slot & 3]; }
    const ffglex::FramebufferTexture& Slot(int slot) const { return slots[slot & 3]; }
    std::optional<double> LastCaptureTime() const { return lastCaptureTime; }

private:
    bool MakeSlots(int count, TextureSize wanted);
    void Draw(const ffglex::ScreenQuad& quad, const FieldFrame& f, int slot);

    ffglex::ShaderProgram copy;
    ffglex::Uniform copyMaxUV, copyInput;
    ffglex::FramebufferTexture slots[kMaxSlots];
    TextureSize size;
    int echoWrite = 0;
    double times[kMaxSlots] = {0.0, 0.0, 0.0, 0.0};
    // Host times of the last capture and of the previous capture check; none
    // after a release (every host time, negative ones included, is real).
    std::optional<double> lastCaptureTime;
    std::optional<double> lastFrameTime;
};

// ---- pre-pass and memory pass ---------------------------------------------

// What the effect-variant passes read besides their own targets.
struct EffectPassInputs {
    const FieldFrame* field = nullptr;
    GLuint maskField = 0;
    GLuint motionField = 0;  // 0 when the effect has no motion field
    GLuint physField = 0;
    float beatClock = 0.0f;
};

// The effect's fxPre, once per frame into preTex.
class PrePass {
public:
    // The pre variant with the effect program's vertex stage.
    bool Build(const std::string& vertexSource, const std::string& fragmentSource);
    // Makes preTex for the render size when needed, then draws the pass.
    void Run(ffglqs::Plugin& plugin, const ffglex::ScreenQuad& quad, const EffectPassInputs& in, int renderW,
             int renderH, float preScale, double maxPixels, int fixedW, int fixedH);
    // preTex on its unit with preTexel, or the unit empty when there is none.
    void Bind(const EffectUniforms& effect, TextureUnits& units) const;
    void Release();

    TextureSize Size() const { return size; }
    bool Usable() const { return !size.Empty(); }
    const ffglex::FramebufferTexture& Texture() const { return target; }

private:
    ffglex::ShaderProgram program;
    EffectUniforms uniforms;
    ffglex::FramebufferTexture target;
    TextureSize size;
};

// The effect's fxState with feedback, `iterations` times per frame; cleared
// after a remake or a pause of more than a second.
class MemoryPass {
public:
    bool Build(const std::string& vertexSource, const std::string& fragmentSource);
    // `pre` is bound when given and usable.
    void Run(ffglqs::Plugin& plugin, const ffglex::ScreenQuad& quad, const EffectPassInputs& in, const PrePass* pre,
             float scale, int iterations, int vpW, int vpH, double now);
    // The newest state on its unit with stateTexel and stateDt, or the unit
    // empty when there is none.
    void Bind(const EffectUniforms& effect, TextureUnits& units) const;
    void Release();

    TextureSize Size() const { return size; }
    bool Usable() const { return !size.Empty(); }
    const FeedbackPass& State() const { return state; }
    float StateDt() const { return stateDt; }
    std::optional<double> LastStateTime() const { return lastStateTime; }

private:
    ffglex::ShaderProgram program;
    EffectUniforms uniforms;
    FeedbackPass state;
    TextureSize size;
    std::optional<double> lastStateTime;  // none after a release
    float stateDt = 1.0f / 60.0f;
};

}  // namespace fx
