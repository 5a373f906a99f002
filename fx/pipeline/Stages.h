#pragma once
// The frame as a table of stages, and the main pass's inputs as a table of
// texture units.
//
// A stage is a row: its name, its timing mark, the named resources it reads
// and the ones it publishes, when it applies and what it runs. The effect
// class holds its table (FXBase::FrameStages, in fx/pipeline/Frame.cpp) and
// a frame runs the rows that apply in order. Most resources are history kept
// across frames: a stage that does not run this frame leaves last frame's
// texture for the stages after it, and a stage's own previous output (the
// feedback of the mask, motion, physics and memory passes) is not listed as
// a read.
//
// The main pass's inputs (kMainInputs) give each texture its unit, the
// sampler it is read through, the resource it carries and the format of the
// stand-in bound at the warm-up draw; the real draws, the warm-up draws and
// the pre and memory passes all bind through it.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

#include "fx/ShaderAssembly.h"
#include "fx/diagnostics/PassTiming.h"
#include "fx/pipeline/FrameParams.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/ShaderProgram.h"

namespace fx {

// ---- resources ------------------------------------------------------------

// The named things stages read and publish, one bit each.
using Resources = uint32_t;
namespace res {
constexpr Resources kInput = 1u << 0;        // the working input: the host's texture or the stabilised copy
constexpr Resources kMask = 1u << 1;         // the smoothed mask field
constexpr Resources kMotion = 1u << 2;       // the motion field
constexpr Resources kPhysics = 1u << 3;      // the body physics field
constexpr Resources kInertia = 1u << 4;      // the inertia field of big outputs
constexpr Resources kReveal = 1u << 5;       // the motion reveal field
constexpr Resources kPastFrames = 1u << 6;   // the ring of past frames
constexpr Resources kPre = 1u << 7;          // the effect's pre-pass texture
constexpr Resources kState = 1u << 8;        // the effect's memory
constexpr Resources kBlockValues = 1u << 9;  // the per-block values
constexpr Resources kMainTarget = 1u << 10;  // where the main pass draws, and with which program
constexpr Resources kOutput = 1u << 11;      // the picture the frame draws
// Named values of the two clocks.
constexpr Resources kPreviousDt = 1u << 12;     // the previous frame's interval
constexpr Resources kFrameDt = 1u << 13;        // this frame's interval
constexpr Resources kBarBeforeWrap = 1u << 14;  // barCount + phase before this frame's wrap check
constexpr Resources kBarClock = 1u << 15;       // barCount + phase after it
constexpr Resources kInertiaCells = 1u << 16;   // the screen cells that need the inertia taps
constexpr Resources kRelief = 1u << 17;         // the 3D looks' field gradients
constexpr int kCount = 18;
}  // namespace res

// What the frame start publishes: the host's input and the clocks as the
// last frame left them.
constexpr Resources kFrameStartPublishes = res::kInput | res::kPreviousDt | res::kBarBeforeWrap;

// The name of one resource bit ("mask", "bar clock"); "?" for anything else.
const char* ResourceName(Resources bit);

// ---- stages ---------------------------------------------------------------

// The rows of the frame's table, in the order they run.
enum class Stage : int {
    Stabilisation,
    MaskField,  // with the motion field
    FrameClock,
    Physics,
    Inertia,
    Relief,
    PhysicsDone,
    PastFrames,
    Pre,
    State,
    MainTarget,
    BarClock,
    BlockValues,
    InertiaCells,
    Main,
    Blit,
    Debris,
    Count
};
constexpr size_t kStageCount = static_cast<size_t>(Stage::Count);

// The stages that ran in one frame.
class StageRecord {
public:
    void Clear() { bits = 0; }
    void Add(Stage stage) { bits |= 1u << static_cast<int>(stage); }
    bool Ran(Stage stage) const { return (bits >> static_cast<int>(stage)) & 1u; }
    uint32_t Bits() const { return bits; }

private:
    uint32_t bits = 0;
};

// Where the main pass draws: a framebuffer of its own (the scaled or the
// debris target), or the host's when 0.
struct MainTarget {
    GLuint framebuffer = 0;
    int width = 0, height = 0;
};

// The named values of one frame, set by the frame start and by the stages
// that publish them.
struct FrameState {
    GLuint hostInput = 0;  // the host's input texture
    uint32_t inputHardwareW = 0, inputHardwareH = 0;  // its size, at most what the texture has
    FieldFrame field;      // the working input and the field's texel
    FrameParams params;
    Viewport host;         // the host's viewport, given back after each pass
    uint32_t vpW = 0, vpH = 0;
    float renderScale = 1.0f;
    int renderW = 0, renderH = 0;
    bool bigOutput = false;  // the inertia field instead of the inertia taps
    double hostTime = 0.0;
    // The frame clock: the interval until the frame clock step (the stages
    // before it run with the previous frame's), and after it.
    float previousDt = 1.0f / 60.0f;
    float frameDt = 1.0f / 60.0f;
    // The bar clock: barCount + phase before this frame's wrap check (the
    // pre and memory passes) and after it (the main pass).
    float barBeforeWrap = 0.0f;
    float barClock = 0.0f;
    // The main target step's choices.
    bool debris = false;
    bool scaled = false;
    int debrisRow = 0;
    MainTarget target;
    ProgramVariant variant;
    // The inertia cells step marked the cells: the taps variant draws over
    // the marked ones, its Still twin over the others.
    bool cells = false;
};

// One row of an effect class's table. `applies` null: every frame. `run`
// returns false when it found nothing to do this frame (the row is then not
// recorded as run).
template <class Owner>
struct StageRow {
    Stage stage;
    const char* name;
    PassIndex mark;
    Resources reads;
    Resources publishes;
    bool (*applies)(const Owner&, const FrameState&);
    bool (*run)(Owner&, FrameState&);
};

// Runs the rows that apply in order, recording those that ran. Each row's
// timing mark is set as the table reaches it, whether or not the row runs.
template <class Owner>
void RunStages(const StageRow<Owner>* rows, size_t count, Owner& owner, FrameState& frame, StageRecord& record)
{
    record.Clear();
    int mark = -1;
    for (size_t i = 0; i < count; ++i) {
        const StageRow<Owner>& row = rows[i];
        if (row.mark != mark)
            PassMark(mark = row.mark);
        if ((row.applies == nullptr || row.applies(owner, frame)) && row.run(owner, frame))
            record.Add(row.stage);
    }
}

// ---- the main pass's inputs ------------------------------------------------

enum class MainInput : int {
    Input,
    Mask,
    Motion,
    Pre,
    Physics,
    Reveal,
    Blocks,
    State,
    Echo0,
    Echo1,
    Echo2,
    Echo3,
    Inertia,
    StudioRelief,
    VolumeRelief,
    Count
};
constexpr size_t kMainInputCount = static_cast<size_t>(MainInput::Count);

// The stand-in format of the pre-pass texture: the pre-pass's own (PreFormat).
constexpr GLenum kPreFormatStandIn = 0;

struct MainInputSlot {
    MainInput input;
    int unit;
    const char* sampler;
    Resources resource;
    GLenum standIn;  // the format bound at the warm-up draw
};

inline constexpr MainInputSlot kMainInputs[] = {
    {MainInput::Input, 0, "inputTexture", res::kInput, GL_RGBA8},
    {MainInput::Mask, 1, "maskField", res::kMask, GL_RGBA16F},
    {MainInput::Motion, 3, "motionField", res::kMotion, GL_RGBA16F},
    {MainInput::Pre, 4, "preTex", res::kPre, kPreFormatStandIn},
    {MainInput::Physics, 5, "physField", res::kPhysics, GL_RGBA16F},
    {MainInput::Reveal, 6, "revealField", res::kReveal, GL_RGBA8},
    {MainInput::Blocks, 7, "fxBlocks", res::kBlockValues, GL_RGBA32F},
    {MainInput::State, 8, "stateTex", res::kState, GL_RGBA16F},
    {MainInput::Echo0, 9, "echoTex0", res::kPastFrames, GL_RGBA8},
    {MainInput::Echo1, 10, "echoTex1", res::kPastFrames, GL_RGBA8},
    {MainInput::Echo2, 11, "echoTex2", res::kPastFrames, GL_RGBA8},
    {MainInput::Echo3, 12, "echoTex3", res::kPastFrames, GL_RGBA8},
    {MainInput::Inertia, 15, "inertiaField", res::kInertia, GL_RGBA16F},
    {MainInput::StudioRelief, 2, "studioRelief", res::kRelief, GL_RGBA32F},
    {MainInput::VolumeRelief, 13, "volumeRelief", res::kRelief, GL_RGBA32F},
};

namespace detail {
constexpr bool UnitsDistinct()
{
    for (size_t i = 0; i < kMainInputCount; ++i)
        for (size_t j = i + 1; j < kMainInputCount; ++j)
            if (kMainInputs[i].unit == kMainInputs[j].unit)
                return false;
    return true;
}
constexpr bool SlotsInOrder()
{
    for (size_t i = 0; i < kMainInputCount; ++i)
        if (static_cast<size_t>(kMainInputs[i].input) != i || kMainInputs[i].unit < 0 || kMainInputs[i].unit > 15)
            return false;
    return true;
}
}  // namespace detail
static_assert(sizeof(kMainInputs) / sizeof(kMainInputs[0]) == kMainInputCount, "one slot per main input");
static_assert(detail::SlotsInOrder(), "slots in MainInput order, on units 0 to 15");
static_assert(detail::UnitsDistinct(), "a texture unit is used twice");

constexpr const MainInputSlot& SlotOf(MainInput input) { return kMainInputs[static_cast<size_t>(input)]; }
// The slot of past frame i (0 newest).
constexpr MainInput EchoInput(int i) { return static_cast<MainInput>(static_cast<int>(MainInput::Echo0) + i); }

// Every resource the main pass's inputs carry.
constexpr Resources MainInputResources()
{
    Resources all = 0;
    for (const MainInputSlot& slot : kMainInputs)
        all |= slot.resource;
    return all;
}

// ---- typed uniforms ----------------------------------------------------------

// The pipeline's uniforms of a program made from the effect's text (the main
// program and its variants, the pre, memory and block passes), located once
// when the program is built. The effect decides which of them its text
// reads, so every one may be absent.
struct EffectUniforms {
    ffglex::Uniform samplers[kMainInputCount];
    ffglex::Uniform maxUV, fieldTexel, resolution, beatClock;
    ffglex::Uniform inertiaPre;                // fxInertiaPre
    ffglex::Uniform blockOrigin, blockTexels;  // fxBlockOrigin, fxBlockTexels
    ffglex::Uniform echoAge, echoCount;
    ffglex::Uniform preTexel, stateTexel, stateDt, stateIter;

    void Locate(const ffglex::ShaderProgram& program);
    // Binds `texture` (0 leaves the unit empty) on the input's unit and
    // points its sampler there; the program must be current.
    void Bind(TextureUnits& units, MainInput input, GLuint texture) const
    {
        const MainInputSlot& slot = SlotOf(input);
        units.Bind(slot.unit, texture);
        samplers[static_cast<size_t>(input)].Set(slot.unit);
    }
};

}  // namespace fx
