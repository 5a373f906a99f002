/*
 * Holds images from earlier and intermediate passes on the GPU and offers them to effect shaders:
 * a ring of past input frames, a pre-pass target redrawn on each run, and a feedback state stepped
 * over time. The free functions choose sizes, formats, delays and ring slots; the classes own the
 * targets. A class builds its program first, then refreshes its targets in Capture or Run, and
 * only then binds their textures and uniforms for the pass that reads them. Size doubles as the
 * allocation record: it stays empty after a failed allocation, so the next frame tries again.
 */
#include "fx/pipeline/FrameMemory.h"

#include <algorithm>
#include <cmath>

#include "fx/pipeline/QuadShaders.h"
#include "quickstart/Plugin.h"

namespace fx {

namespace {

constexpr int kMinMemorySide = 8;
constexpr double kMaxSide = 1 << 24;
constexpr double kEchoPause = 1.5;   // seconds without a frame that refill the ring
constexpr double kStatePause = 1.0;  // seconds without a frame that clear the memory
constexpr double kMinDelay = 0.02;

// max(8, round(v)) with v computed in single precision, rounding half away
// from zero; NaN gives 8, huge values stay within what an int holds.
int Side(float v)
{
    const float r = std::round(v);
    // Negated so that NaN, which fails every ordered comparison, lands here instead of reaching
    // the integer cast.
    if (!(r >= kMinMemorySide))
        return kMinMemorySide;
    return static_cast<int>(std::min<double>(r, kMaxSide));
}

// Shrinks w x h to at most `budget` pixels keeping the aspect; each side
// stays at least 8.
TextureSize Capped(int w, int h, double budget)
{
    const double pixels = static_cast<double>(w) * h;
    if (pixels > budget) {
        // The area ratio becomes a side factor through the square root: 4000 x 1000 with a budget
        // of 1000000 is four times too big, so g is 0.5 and the result 2000 x 500. Truncating
        // instead of rounding keeps the product from creeping over the budget.
        const double g = 1.0 / std::sqrt(pixels / budget);
        w = std::max(kMinMemorySide, static_cast<int>(std::trunc(w * g)));
        h = std::max(kMinMemorySide, static_cast<int>(std::trunc(h * g)));
    }
    return TextureSize{w, h};
}

// The bindings both effect-variant passes share: the quickstart uniforms of
// the program first, then the pipeline's inputs on their units.
void BindEffectInputs(ffglqs::Plugin& plugin, ffglex::ShaderProgram& program, const EffectUniforms& u,
                      TextureUnits& units, const EffectPassInputs& in, float resolutionW, float resolutionH)
{
    // Both callers have already bound the program, which has to be in use while its uniforms are
    // set.
    plugin.SendDefaultUniforms(program);
    plugin.SendParams(program);
    u.resolution.Set(resolutionW, resolutionH);
    u.Bind(units, MainInput::Input, in.field->input);
    u.maxUV.Set(in.field->maxU, in.field->maxV);
    u.Bind(units, MainInput::Mask, in.maskField);
    u.fieldTexel.Set(in.field->texelX, in.field->texelY);
    u.beatClock.Set(in.beatClock);
    if (in.motionField != 0)
        u.Bind(units, MainInput::Motion, in.motionField);
    u.Bind(units, MainInput::Physics, in.physField);
}

}  // namespace

TextureSize MemorySize(int vpW, int vpH, float scale)
{
    const int w = Side(static_cast<float>(vpW) * scale);
    const int h = Side(static_cast<float>(vpH) * scale);
    return Capped(w, h, kMemoryMaxPixels);
}

TextureSize PreSize(int renderW, int renderH, float preScale, double maxPixels, int fixedW, int fixedH)
{
    // A fixed size bypasses the scale, the 720-line rule and the budget. Only the width is tested,
    // so the caller must supply a valid height with it.
    if (fixedW > 0)
        return TextureSize{fixedW, fixedH};
    float f = preScale;
    const float h = static_cast<float>(renderH);
    // For 1920 x 1080 at 0.5 the height would be 540, so f rises to 2/3 and the pre-pass gets 1280
    // x 720. The budget is applied afterwards and may still take it below 720 lines.
    if (renderH > 720 && h * f < 720.0f)
        f = 720.0f / h;  // at least 720 lines
    else if (renderH <= 720 && !(f >= 1.0f))
        f = 1.0f;  // small outputs get the pre-pass at full size
    const int pw = Side(static_cast<float>(renderW) * f);
    const int ph = Side(h * f);
    const double budget = maxPixels >= 4096.0 ? maxPixels : 4096.0;
    return Capped(pw, ph, budget);
}

GLenum PreFormat(int fixedW)
{
    return fixedW > 0 ? GL_RGBA32F : GL_RGBA16F;
}

double CaptureDelay(bool hasDelay, float delayParam, float echoDelay)
{
    // An explicit delay parameter wins over echoDelay and has a lower limit. Without one, a zero,
    // negative or NaN echoDelay gives 0, which makes Capture store every frame.
    if (hasDelay)
        return delayParam >= kMinDelay ? delayParam : kMinDelay;  // NaN counts as below
    return echoDelay > 0.0f ? echoDelay : 0.0;
}

int EchoSlot(int echoWrite, int i, int echoCount)
{
    if (echoCount <= 0)
        return 0;
    // echoWrite is the slot to be written next, so the newest image sits one behind it, and i
    // counts back from there. With 4 slots, echoWrite 1 and i 2 this is -2, which the next line
    // wraps to slot 2. An i past the end repeats the oldest image.
    const int slot = (echoWrite - 1 - std::min(i, echoCount - 1)) % echoCount;
    return slot < 0 ? slot + echoCount : slot;
}

// ---- EchoRing ----------------------------------------------------------------

bool EchoRing::Build()
{
    if (!copy.Build(kQuadVS, kCopyFS))
        return false;
    copyMaxUV = copy.Require("maxUV");
    copyInput = copy.Require("inputTexture");
    return true;
}

bool EchoRing::MakeSlots(int count, TextureSize wanted)
{
    for (ffglex::FramebufferTexture& slot : slots)
        slot.Release();
    // Emptied before allocating, so a failure halfway cannot pass for a finished ring.
    size = TextureSize{};
    for (int i = 0; i < count; ++i)
        if (!MakeTarget(slots[i], wanted.width, wanted.height, GL_RGBA8))
            return false;
    size = wanted;
    return true;
}

void EchoRing::Draw(const ffglex::ScreenQuad& quad, const FieldFrame& f, int slot)
{
    PassBinding pass(copy, {{copyInput, f.input}});
    copyMaxUV.Set(f.maxU, f.maxV);
    DrawPass(quad, slots[slot]);
}

void EchoRing::Capture(const ffglex::ScreenQuad& quad, const FieldFrame& f, int count, float scale, int vpW, int vpH,
                       double now, double delay)
{
    count = std::clamp(count, 1, kMaxSlots);
    const TextureSize wanted = MemorySize(vpW, vpH, scale);
    bool reset = false;
    if (wanted != size || slots[0].FramebufferId() == 0) {
        MakeSlots(count, wanted);
        reset = true;
    }
    // A pause is measured between frames, not between captures, so a spacing
    // longer than the pause limit still keeps distinct frames.
    const double gap = lastFrameTime ? now - *lastFrameTime : 0.0;
    // A clock that runs backwards gives a negative gap and counts as a pause too.
    if (!lastCaptureTime || !lastFrameTime || !(gap >= 0.0 && gap <= kEchoPause))
        reset = true;
    // Stored before the early return, so frames that are not captured still count as frames.
    lastFrameTime = now;
    const double elapsed = lastCaptureTime ? now - *lastCaptureTime : 0.0;
    if (size.Empty() || (!reset && elapsed < delay))
        return;
    if (reset) {
        // Every slot in use gets the current frame, so no echo shows an image from before the
        // pause or an undrawn texture.
        for (int i = 0; i < count; ++i) {
            Draw(quad, f, i);
            times[i] = now;
        }
        echoWrite = 0;
    } else {
        Draw(quad, f, echoWrite);
        times[echoWrite] = now;
        echoWrite = (echoWrite + 1) % count;
    }
    // The next delay runs from the actual capture, so spacing rounds up to whole frames and late
    // captures are not made up for.
    lastCaptureTime = now;
}

void EchoRing::BindMain(const EffectUniforms& effect, TextureUnits& units, int count, double now) const
{
    count = std::clamp(count, 1, kMaxSlots);
    const bool usable = Usable();
    float age[kMaxSlots] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Runs over all slots, not just count, so each echo input gets a binding; those past count
    // repeat the oldest image.
    for (int i = 0; i < kMaxSlots; ++i) {
        const int slot = EchoSlot(echoWrite, i, count);
        effect.Bind(units, EchoInput(i), usable ? slots[slot].Texture() : 0);
        const double a = now - times[slot];
        age[i] = usable && a > 0.0 ? static_cast<float>(a) : 0.0f;
    }
    effect.echoAge.Set(age[0], age[1], age[2], age[3]);
    effect.echoCount.Set(usable ? count : 0);
}

void EchoRing::Release()
{
    copy.Release();
    for (ffglex::FramebufferTexture& slot : slots)
        slot.Release();
    size = TextureSize{};
    echoWrite = 0;
    lastCaptureTime.reset();
    lastFrameTime.reset();
}

// ---- PrePass -----------------------------------------------------------------

bool PrePass::Build(const std::string& vertexSource, const std::string& fragmentSource)
{
    if (!program.Build(vertexSource, fragmentSource))
        return false;
    // Uniform locations exist only once the program has linked.
    uniforms.Locate(program);
    return true;
}

void PrePass::Run(ffglqs::Plugin& plugin, const ffglex::ScreenQuad& quad, const EffectPassInputs& in, int renderW,
                  int renderH, float preScale, double maxPixels, int fixedW, int fixedH)
{
    const TextureSize wanted = PreSize(renderW, renderH, preScale, maxPixels, fixedW, fixedH);
    if (wanted != size || target.FramebufferId() == 0) {
        size = TextureSize{};
        if (!MakeTarget(target, wanted.width, wanted.height, PreFormat(fixedW)))
            return;  // skipped this frame; the next one tries again
        size = wanted;
    }
    ffglex::ScopedProgramBinding bound(program.ProgramId());
    TextureUnits units;
    // The shader is told the render size as its resolution; the target's own, possibly smaller,
    // size reaches it through preTexel.
    BindEffectInputs(plugin, program, uniforms, units, in, static_cast<float>(renderW), static_cast<float>(renderH));
    uniforms.preTexel.Set(1.0f / static_cast<float>(size.width), 1.0f / static_cast<float>(size.height));
    DrawPass(quad, target);
}

void PrePass::Bind(const EffectUniforms& effect, TextureUnits& units) const
{
    effect.Bind(units, MainInput::Pre, Usable() ? target.Texture() : 0);
    if (Usable())
        effect.preTexel.Set(1.0f / static_cast<float>(size.width), 1.0f / static_cast<float>(size.height));
}

void PrePass::Release()
{
    program.Release();
    target.Release();
    size = TextureSize{};
}

// ---- MemoryPass --------------------------------------------------------------

bool MemoryPass::Build(const std::string& vertexSource, const std::string& fragmentSource)
{
    if (!program.Build(vertexSource, fragmentSource))
        return false;
    uniforms.Locate(program);
    return true;
}

void MemoryPass::Run(ffglqs::Plugin& plugin, const ffglex::ScreenQuad& quad, const EffectPassInputs& in,
                     const PrePass* pre, float scale, int iterations, int vpW, int vpH, double now)
{
    const TextureSize wanted = MemorySize(vpW, vpH, scale);
    bool reset = false;
    bool remade = false;
    if (wanted != size || !state.Exists()) {
        // Made cleared; a remake is a reset.
        size = state.Make(wanted.width, wanted.height, GL_RGBA16F) ? wanted : TextureSize{};
        // A successful remake is already clear, so remade spares it the second clearing below.
        reset = remade = !size.Empty();
    }
    const double elapsed = lastStateTime ? now - *lastStateTime : 0.0;
    if (!lastStateTime || !(elapsed >= 0.0 && elapsed <= kStatePause))
        reset = true;
    if (reset) {
        // After a reset the elapsed time means nothing, so a nominal 60 Hz step stands in.
        stateDt = 1.0f / 60.0f;
        if (!size.Empty() && !remade) {
            ClearTarget(state.Newest());
            ClearTarget(state.Previous());
        }
    } else {
        // Keeps the step bounded: a 0.5 second hitch, too short for a reset, advances the state by
        // only 1/15 second.
        stateDt = static_cast<float>(std::clamp(elapsed, 1.0 / 240.0, 1.0 / 15.0));
    }
    lastStateTime = now;
    if (size.Empty())
        return;

    // Runs at least once. Every iteration uses the same stateDt; it is not divided among them.
    for (int iter = 0; iter < std::max(1, iterations); ++iter) {
        {
            ffglex::ScopedProgramBinding bound(program.ProgramId());
            TextureUnits units;
            uniforms.stateIter.Set(iter);
            BindEffectInputs(plugin, program, uniforms, units, in, static_cast<float>(vpW), static_cast<float>(vpH));
            // Reads the newest state while the draw below writes the previous one, since OpenGL
            // leaves sampling the texture being rendered to undefined.
            Bind(uniforms, units);
            if (pre)
                pre->Bind(uniforms, units);
            DrawPass(quad, state.Previous());
        }
        // Makes the image just drawn the newest, so the next iteration, or a later Bind, reads it.
        state.Advance();
    }
}

void MemoryPass::Bind(const EffectUniforms& effect, TextureUnits& units) const
{
    effect.Bind(units, MainInput::State, Usable() ? state.Newest().Texture() : 0);
    if (!Usable())
        return;
    effect.stateTexel.Set(1.0f / static_cast<float>(size.width), 1.0f / static_cast<float>(size.height));
    effect.stateDt.Set(stateDt);
}

void MemoryPass::Release()
{
    program.Release();
    state.Release();
    size = TextureSize{};
    // Without a stored time the next Run starts with a reset.
    lastStateTime.reset();
}

}  // namespace fx
