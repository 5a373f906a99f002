// The frame's table of stages and the main pass's table of inputs: every
// stage reads only what the frame start or an earlier stage publishes, the
// warm-up draw at instantiation points every sampler where the real frames
// do, and the record of the stages that ran follows what a frame drew.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "GLTestSupport.h"
#include "fx/pipeline/Stages.h"
#include "support/FXHarness.h"
#include "tests/fixtures/MemoryEffect.h"

using namespace qelhost;
using fx::Stage;

namespace {

// Walks the kCount resource bits from the lowest up and joins their names with ", ", so a failed
// comparison prints which resources are missing. A mask of 0 gives "", which the checks below
// compare with; a bit at or above kCount would not be listed.
std::string Names(fx::Resources bits)
{
    std::string names;
    for (int i = 0; i < fx::res::kCount; ++i)
        if (bits & (1u << i))
            names += std::string(names.empty() ? "" : ", ") + fx::ResourceName(1u << i);
    return names;
}

TEST(FrameStageTable, EveryReadIsPublishedByTheFrameStartOrAnEarlierStage)
{
    const fx::FXBase::StageRow* rows = fx::FXBase::FrameStages();
    fx::Resources published = fx::kFrameStartPublishes;
    std::set<int> marks;
    int lastMark = 0;
    for (size_t i = 0; i < fx::kStageCount; ++i) {
        const fx::FXBase::StageRow& row = rows[i];
        SCOPED_TRACE(row.name);
        // The record of the stages that ran is kept by stage.
        EXPECT_EQ(static_cast<size_t>(row.stage), i);
        // Removes every published bit from what the stage reads: reads 0b101 with published 0b001
        // leaves 0b100, one name in the message. The check comes before the row's own publishes
        // are added, so a stage that reads something only it publishes fails.
        EXPECT_EQ(Names(row.reads & ~published), "") << "read before anything publishes it";
        published |= row.publishes;
        // Timing spans in their order, none left out.
        EXPECT_GE(row.mark, lastMark);
        lastMark = row.mark;
        marks.insert(row.mark);
        EXPECT_NE(row.run, nullptr);
    }
    // Neighbouring stages may share a mark: 0, 0, 1, 2 passes for a pass count of 3, while 0, 2, 2
    // is in order but has only two distinct marks.
    EXPECT_EQ(marks.size(), static_cast<size_t>(fx::kPassCount));
    // By now published holds the frame start's set plus that of each row, and the main pass's
    // inputs are held against this sum.
    EXPECT_EQ(Names(fx::MainInputResources() & ~published), "");
}

// The effects with their full program's id at hand.
class ShardwaltzProbe : public effects::ORVA_Shardwaltz {
public:
    GLuint FullProgram() const { return shader.ProgramId(); }
};
class MemoryProbe : public testfx::MemoryEffect {
public:
    using testfx::MemoryEffect::MemoryEffect;
    GLuint FullProgram() const { return shader.ProgramId(); }
};

// Every sampler of the table that `program` has, with the unit it points at.
std::string SamplerUnits(GLuint program)
{
    std::string units;
    for (const fx::MainInputSlot& slot : fx::kMainInputs) {
        const GLint location = glGetUniformLocation(program, slot.sampler);
        // A negative location means the program has no active uniform of that name, as happens
        // when the GLSL compiler drops an unused sampler. TableUnits skips it in the same way.
        if (location < 0)
            continue;
        GLint unit = -1;
        glGetUniformiv(program, location, &unit);
        units += std::string(slot.sampler) + "=" + std::to_string(unit) + " ";
    }
    return units;
}
// The same as the table says for the inputs `unused` leaves out (0 for those).
std::string TableUnits(GLuint program, const std::set<fx::MainInput>& unused)
{
    // Uses the same table, order and location test as SamplerUnits, so the two strings are equal
    // exactly when the units are. A slot with unit 3 gives "=3 " after its name, or "=0 " if its
    // input is in unused.
    std::string units;
    for (const fx::MainInputSlot& slot : fx::kMainInputs)
        if (glGetUniformLocation(program, slot.sampler) >= 0)
            units += std::string(slot.sampler) + "=" + std::to_string(unused.count(slot.input) ? 0 : slot.unit) + " ";
    return units;
}

class FrameStages : public qeltest::GLTest {
protected:
    void TearDown() override
    {
        // Both effects stop before the base fixture does. The second test starts only memory, so
        // Stop is also called on a harness that was never started.
        shard.Stop();
        memory.Stop();
        qeltest::GLTest::TearDown();
    }
    testfx::EffectHarness<ShardwaltzProbe> shard;
    testfx::EffectHarness<MemoryProbe> memory;
};

TEST_F(FrameStages, WarmUpAndFramesPointEverySamplerAtTheTableUnit)
{
    const std::set<fx::MainInput> noMemory = {fx::MainInput::Pre, fx::MainInput::State, fx::MainInput::Echo0,
                                              fx::MainInput::Echo1, fx::MainInput::Echo2, fx::MainInput::Echo3};
    ASSERT_TRUE(shard.Start(64, 40));
    ASSERT_TRUE(memory.Start(64, 40, testfx::MemoryConfig()));
    struct Case {
        const char* name;
        GLuint full;
        const fx::FXBase* effect;
        std::set<fx::MainInput> unused;
    } cases[] = {
        {"shardwaltz", shard.fx->FullProgram(), shard.fx.get(), noMemory},
        {"memory effect", memory.fx->FullProgram(), memory.fx.get(), {}},
    };
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 40));
    InputTexture input;
    ASSERT_TRUE(input.Create(SolidPicture(64, 40, Colour8{90, 140, 200, 255})));
    // Round 0 looks at the programs straight after Start, round 1 after each effect has drawn a
    // frame. The frame at the end of round 1 is checked for success only.
    for (int frame = 0; frame < 2; ++frame) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (frame ? " after a frame" : " after Init"));
            std::vector<GLuint> programs = {c.full};
            for (const auto& variant : c.effect->MainProgramVariants().Variants())
                programs.push_back(variant.program.ProgramId());
            for (GLuint program : programs) {
                ASSERT_NE(program, 0u);
                // Two empty strings would compare equal, so a program without any sampler of the
                // table has to fail here.
                EXPECT_NE(SamplerUnits(program), "");
                EXPECT_EQ(SamplerUnits(program), TableUnits(program, c.unused));
            }
        }
        ASSERT_EQ(shard.Frame(input.TextureInfo(), out), FF_SUCCESS);
        ASSERT_EQ(memory.Frame(input.TextureInfo(), out), FF_SUCCESS);
    }
}

TEST_F(FrameStages, TheStagesThatRanAreTheOnesTheFrameDrew)
{
    ASSERT_TRUE(memory.Start(64, 40, testfx::MemoryConfig()));
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 40));
    InputTexture input;
    ASSERT_TRUE(input.Create(SolidPicture(64, 40, Colour8{90, 140, 200, 255})));
    struct Case {
        const char* name;
        float scope, renderScale, material, debris;
        std::set<Stage> ran;
    };
    const std::set<Stage> always = {Stage::MaskField,   Stage::FrameClock, Stage::Physics,  Stage::PhysicsDone,
                                    Stage::PastFrames,  Stage::Pre,        Stage::State,    Stage::MainTarget,
                                    Stage::BarClock,    Stage::Main};
    auto with = [&](std::initializer_list<Stage> more) {
        std::set<Stage> s = always;
        s.insert(more);
        return s;
    };
    // A raised Render_Scale adds Blit on its own but not together with debris: the case at 2.0
    // expects only Debris on top of the common set.
    const Case cases[] = {
        {"plain", 0.0f, 1.0f, 0.0f, 0.0f, always},
        {"scaled", 0.0f, 3.0f, 0.0f, 0.0f, with({Stage::Blit})},
        {"debris", 0.0f, 1.0f, 2.0f, 1.0f, with({Stage::Debris})},
        {"debris at 75%", 0.0f, 2.0f, 2.0f, 1.0f, with({Stage::Debris})},
        {"person, stabilised", 1.0f, 1.0f, 0.0f, 0.0f, with({Stage::Stabilisation})},
    };
    // The time and the effect live on through all cases, so the record must cover the latest frame
    // alone: Blit, run in "scaled", may not show up in "debris".
    double t = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory.Set("Scope", c.scope);
        memory.Set("Render_Scale", c.renderScale);
        memory.Set("Material", c.material);
        memory.Set("Debris", c.debris);
        t += 0.5;  // every frame captures a past frame
        ASSERT_EQ(memory.FrameAt(t, input.TextureInfo(), out), FF_SUCCESS);
        const fx::FXBase& fx = *memory.fx;
        std::set<Stage> ran;
        // A stage's value equals its row index, as the table test checks, so this loop asks about
        // every stage.
        for (size_t i = 0; i < fx::kStageCount; ++i)
            if (fx.LastFrameRan(static_cast<Stage>(i)))
                ran.insert(static_cast<Stage>(i));
        EXPECT_EQ(ran, c.ran);
        // What the frame drew.
        EXPECT_EQ(fx.LastFrameScaled(), fx.LastRenderWidth() < 64 && !fx.LastFrameDebris());
        EXPECT_EQ(fx.LastFrameDebris(), fx.Debris().Width() == fx.LastRenderWidth() && c.debris > 0.0f);
        // Stops the test before the dereference below. Steps of 0.5 are exact in a double, so the
        // times can be compared for equality.
        ASSERT_TRUE(fx.EchoStage().LastCaptureTime().has_value());
        EXPECT_EQ(*fx.EchoStage().LastCaptureTime(), t);
        ASSERT_TRUE(fx.MemoryStage().LastStateTime().has_value());
        EXPECT_EQ(*fx.MemoryStage().LastStateTime(), t);
    }
}

}  // namespace
