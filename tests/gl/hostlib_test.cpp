// The host library that the plugin tests and tools drive plugins with: the
// records PluginHost hands to plugMain, the GL state around a frame, the
// input textures made from CPU pictures, and the GL names its render targets
// and textures own.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/gl/GLTestSupport.h"
#include "tools/hostlib/PluginHost.h"

namespace {

using qelhost::Colour8;
using qelhost::ColourF;
using qelhost::PluginHost;

// ---- a recording plugMain ---------------------------------------------------

struct Seen {
    // Calls in the order received, so back() is the latest one; codes the recorder does not
    // support are listed too.
    std::vector<uint32_t> codes;
    // The handle given with the latest call of any code, so a check on it must come before the
    // host makes another call.
    FFInstanceID instance = nullptr;
    // The parameter record as raw bytes, which lets a test check its layout: the number in bytes 0
    // to 3, the value slot in bytes 8 to 15.
    unsigned char parameterBytes[16] = {};
    double time = 0;
    FFGLViewportStruct viewport{};
    SetBeatinfoStruct beat{};
    uint32_t frameInputs = 0;
    // Copies of the texture records rather than the host's pointers, so they can still be read
    // after the frame call has returned.
    std::vector<FFGLTextureStruct> frameTextures;
    GLuint frameHostFBO = 0;
    // Asked of GL during the frame call, unlike frameHostFBO, which is what the record claims; a
    // test compares both with the output's framebuffer.
    GLint drawFramebufferAtFrame = 0;
    GLint viewportAtFrame[4] = {};
    bool misbehave = false;  // leaves another viewport and a program behind
} seen;

// Only its address matters: it is the instance handle that the host must send back with later
// calls.
int instanceObject = 0;
// The elements after the eight letters are zero, which ends the name for a reader that stops at
// the first zero.
PluginInfoStruct info = {2, 1, {'T', 'E', 'S', 'T'}, {'R', 'e', 'c', 'o', 'r', 'd', 'e', 'r'}, FF_EFFECT};
const char* const parameterNames[] = {"Amount", "Block_Size"};

// Stands in for a plugin's entry point. The code and handle are stored before the switch, so a
// refused call leaves its trace as well; each supported code then copies its input record into
// seen and answers as a plugin would. Any code without a case gets FF_FAIL.
FFMixed RecordingPlugMain(uint32_t code, FFMixed input, FFInstanceID instance)
{
    seen.codes.push_back(code);
    seen.instance = instance;
    switch (code) {
    case FF_GET_INFO:
        return FFPointer(&info);
    case FF_GET_NUM_PARAMETERS:
        return FFNumber(2);
    case FF_GET_PARAMETER_NAME:
        // The bound 2 must agree with the size of parameterNames and with the answer to
        // FF_GET_NUM_PARAMETERS; an index past it gets a null name.
        return input.UIntValue < 2 ? FFPointer(parameterNames[input.UIntValue]) : FFPointer(nullptr);
    case FF_INSTANTIATE_GL:
        seen.viewport = *static_cast<const FFGLViewportStruct*>(input.PointerValue);
        return FFPointer(&instanceObject);
    case FF_RESIZE:
        seen.viewport = *static_cast<const FFGLViewportStruct*>(input.PointerValue);
        return FFNumber(FF_SUCCESS);
    case FF_SET_PARAMETER:
        // Copies 16 bytes whatever the host passed, so the record must be at least that long: a
        // 4-byte number, 4 bytes of padding and an 8-byte value slot.
        std::memcpy(seen.parameterBytes, input.PointerValue, sizeof seen.parameterBytes);
        return FFNumber(FF_SUCCESS);
    case FF_SET_TIME:
        seen.time = *static_cast<const double*>(input.PointerValue);
        return FFNumber(FF_SUCCESS);
    case FF_SET_BEATINFO:
        seen.beat = *static_cast<const SetBeatinfoStruct*>(input.PointerValue);
        return FFNumber(FF_SUCCESS);
    case FF_PROCESS_OPENGL: {
        const auto* frame = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
        seen.frameInputs = frame->numInputTextures;
        // Without this, a second frame would add its textures to those of the first, and the size
        // would no longer equal frameInputs.
        seen.frameTextures.clear();
        for (uint32_t i = 0; i < frame->numInputTextures; ++i)
            seen.frameTextures.push_back(*frame->inputTextures[i]);
        seen.frameHostFBO = frame->HostFBO;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &seen.drawFramebufferAtFrame);
        glGetIntegerv(GL_VIEWPORT, seen.viewportAtFrame);
        if (seen.misbehave)
            glViewport(1, 1, 2, 2);
        return FFNumber(FF_SUCCESS);
    }
    case FF_DEINSTANTIATE_GL:
        return FFNumber(FF_SUCCESS);
    default:
        return FFNumber(FF_FAIL);
    }
}

// Joins a PluginHost directly to RecordingPlugMain, so no plugin library is loaded. Tests call the
// host and then read what arrived from seen.
class PluginHostTest : public qeltest::GLTest {
protected:
    void SetUp() override
    {
        qeltest::GLTest::SetUp();
        // The recorder is global and outlives each test; without the reset, a misbehave flag or
        // old codes would reach the next one. The host member is constructed before SetUp runs, so
        // nothing recorded during its construction survives this line.
        seen = Seen{};
    }
    PluginHost host{RecordingPlugMain};
};

TEST_F(PluginHostTest, InstanceCallsCarryTheHandleAndTheirRecords)
{
    EXPECT_EQ(host.Name(), "Recorder");
    ASSERT_TRUE(host.Instantiate(64, 32));
    EXPECT_EQ(seen.instance, nullptr) << "instantiation is asked without a handle";
    EXPECT_EQ(host.Instance(), &instanceObject);
    EXPECT_EQ(seen.viewport.width, 64u);
    EXPECT_EQ(seen.viewport.height, 32u);

    EXPECT_EQ(host.SetParameter(1, 0.75f), FF_SUCCESS);
    EXPECT_EQ(seen.instance, &instanceObject);
    uint32_t number = 0;
    float value = 0;
    // The value is read at offset 8, not 4, because its slot also has room for a pointer and is
    // aligned to 8 bytes. The float fills bytes 8 to 11 and leaves 12 to 15 to be checked for
    // zero.
    std::memcpy(&number, seen.parameterBytes, 4);
    std::memcpy(&value, seen.parameterBytes + 8, 4);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(value, 0.75f);
    const unsigned char zeros[8] = {};
    EXPECT_EQ(std::memcmp(seen.parameterBytes + 12, zeros, 4), 0) << "upper half of the value slot is 0";

    // The host has to turn the name into its index: "Block_Size" is the second entry of
    // parameterNames, hence number 1. A name that is not in the list gives FF_FAIL.
    EXPECT_EQ(host.SetParameter("Block_Size", 0.25f), FF_SUCCESS);
    std::memcpy(&number, seen.parameterBytes, 4);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(host.SetParameter("No_Such", 0.5f), FF_FAIL);

    // 12.5, like the tempo and phase below, is exact in binary, so plain equality holds.
    host.SetTime(12.5);
    EXPECT_EQ(seen.time, 12.5);
    host.SetBeatInfo(128.0f, 0.25f);
    EXPECT_EQ(seen.beat.bpm, 128.0f);
    EXPECT_EQ(seen.beat.barPhase, 0.25f);
    host.Resize(16, 8);
    // The recorder keeps one viewport for both codes, so 16 here replaces the 64 stored at
    // instantiation.
    EXPECT_EQ(seen.viewport.width, 16u);

    EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
    // The end of the instance must be the last thing the plugin hears, and it still carries the
    // handle although the host has given it up by the time the call returns.
    EXPECT_EQ(seen.codes.back(), FF_DEINSTANTIATE_GL);
    EXPECT_EQ(seen.instance, &instanceObject);
    EXPECT_FALSE(host.IsInstantiated());
}

TEST_F(PluginHostTest, AFrameIsProcessedWithTheOutputBoundAndItsViewportSet)
{
    ASSERT_TRUE(host.Instantiate(8, 4));
    qelhost::RenderTarget output;
    ASSERT_TRUE(output.Create(8, 4));
    qelhost::InputTexture first, second;
    // An 8 x 4 picture in a 16 x 8 texture makes the picture size differ from the hardware size,
    // so a record that mixed them up would fail below.
    ASSERT_TRUE(first.Create(qelhost::SolidPicture(8, 4, {1, 2, 3, 4}), 16, 8));
    ASSERT_TRUE(second.Create(qelhost::SolidPicture(2, 2, {5, 6, 7, 8})));

    EXPECT_EQ(host.ProcessFrame({first.TextureInfo(), second.TextureInfo()}, output), FF_SUCCESS);
    EXPECT_EQ(seen.frameInputs, 2u);
    ASSERT_EQ(seen.frameTextures.size(), 2u);
    EXPECT_EQ(seen.frameTextures[0].Handle, first.Handle());
    EXPECT_EQ(seen.frameTextures[0].Width, 8u);
    EXPECT_EQ(seen.frameTextures[0].HardwareWidth, 16u);
    EXPECT_EQ(seen.frameTextures[0].HardwareHeight, 8u);
    EXPECT_EQ(seen.frameTextures[1].Handle, second.Handle());
    EXPECT_EQ(seen.frameHostFBO, output.FramebufferId());
    EXPECT_EQ(seen.drawFramebufferAtFrame, static_cast<GLint>(output.FramebufferId()));
    EXPECT_EQ(seen.viewportAtFrame[2], 8);
    EXPECT_EQ(seen.viewportAtFrame[3], 4);
    EXPECT_EQ(host.StateChangesOfLastFrame(), "");

    seen.misbehave = true;
    host.ProcessFrame(first.TextureInfo(), output);
    // The frame started with an 8 x 4 viewport and the recorder left a 2 x 2 one, so the report
    // has to name the viewport.
    EXPECT_NE(host.StateChangesOfLastFrame().find("viewport"), std::string::npos)
        << host.StateChangesOfLastFrame();
    host.Deinstantiate();
}

// ---- input textures ---------------------------------------------------------

using InputTextureTest = qeltest::GLTest;

TEST_F(InputTextureTest, APaddedTextureHoldsThePictureAndThePaddingColour)
{
    const qelhost::Picture8 picture = qelhost::QuadrantPicture(3, 2);
    const Colour8 padding{255, 0, 255, 255};
    qelhost::InputTexture texture;
    ASSERT_TRUE(texture.Create(picture, 4, 4, padding));
    const FFGLTextureStruct record = texture.TextureInfo();
    EXPECT_EQ(record.Width, 3u);
    EXPECT_EQ(record.Height, 2u);
    EXPECT_EQ(record.HardwareWidth, 4u);
    EXPECT_EQ(record.HardwareHeight, 4u);

    // The read covers the full 4 x 4 texture: 6 texels come from the 3 x 2 picture and 10 are
    // padding. Texel (2, 1) is the picture's last, while (3, 1) and (0, 2) are padding.
    const qelhost::Picture8 stored = qelhost::ReadTexture8(texture.Handle(), 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(stored.At(x, y), picture.Contains(x, y) ? picture.At(x, y) : padding) << x << "," << y;

    // A hardware size below the picture is refused.
    qelhost::InputTexture tooSmall;
    // The height of 2 would be enough; the width of 2 against 3 alone must cause the refusal, and
    // no texture name may be kept after it.
    EXPECT_FALSE(tooSmall.Create(picture, 2, 2));
    EXPECT_EQ(tooSmall.Handle(), 0u);
}

// Every value used is a sum of few powers of two and exact even in half floats, so both formats
// can be compared with plain equality. A normalised 8-bit format would clamp 2.5 and 4.0 to 1.
TEST_F(InputTextureTest, FloatPicturesKeepValuesAboveOne)
{
    qelhost::PictureF picture(2, 1);
    picture.At(0, 0) = {2.5f, 0.25f, 0.0f, 1.0f};
    picture.At(1, 0) = {0.5f, 4.0f, 0.125f, 0.5f};
    for (GLenum format : {GL_RGBA16F, GL_RGBA32F}) {
        qelhost::InputTexture texture;
        ASSERT_TRUE(texture.Create(picture, format));
        const qelhost::PictureF stored = qelhost::ReadTextureF(texture.Handle(), 2, 1);
        EXPECT_EQ(stored.At(0, 0), picture.At(0, 0));
        EXPECT_EQ(stored.At(1, 0), picture.At(1, 0));

        picture.At(1, 0).r = 8.0f;
        ASSERT_TRUE(texture.Update(picture));
        EXPECT_EQ(qelhost::ReadTextureF(texture.Handle(), 2, 1).At(1, 0).r, 8.0f);
        // The picture is shared by both formats. Left at 8.0, the second texture would hold that
        // value from its creation and the check after Update would prove nothing.
        picture.At(1, 0).r = 0.5f;
    }
}

// ---- owned GL names -----------------------------------------------------------
// Render targets and input textures own their GL names: they move but do not
// copy, a moved-from object holds no name, and a move over a live object
// deletes that object's names.

static_assert(!std::is_copy_constructible_v<qelhost::RenderTarget> &&
              !std::is_copy_assignable_v<qelhost::RenderTarget>);
// A growing vector cannot fall back on copying these types; a move that could throw would cost it
// the guarantee that a failed growth leaves its elements as they were.
static_assert(std::is_nothrow_move_constructible_v<qelhost::RenderTarget> &&
              std::is_nothrow_move_assignable_v<qelhost::RenderTarget>);
static_assert(!std::is_copy_constructible_v<qelhost::InputTexture> &&
              !std::is_copy_assignable_v<qelhost::InputTexture>);
static_assert(std::is_nothrow_move_constructible_v<qelhost::InputTexture> &&
              std::is_nothrow_move_assignable_v<qelhost::InputTexture>);

// How each kind is made, read and named, for the typed tests.
struct RenderTargetKind {
    using Object = qelhost::RenderTarget;
    // The size must stay 4 x 2, because Shown takes any other size to mean that the object shows
    // nothing.
    static bool Make(Object& object, Colour8 colour)
    {
        if (!object.Create(4, 2))
            return false;
        object.Clear(colour);
        return true;
    }
    static qelhost::Picture8 Read(const Object& object) { return object.Read8(); }
    // Two names for each object, against one for an input texture; the tests derive their expected
    // counts from this.
    static std::vector<GLuint> Names(const Object& object) { return {object.FramebufferId(), object.Texture()}; }
};
struct InputTextureKind {
    using Object = qelhost::InputTexture;
    static bool Make(Object& object, Colour8 colour) { return object.Create(qelhost::SolidPicture(4, 2, colour)); }
    static qelhost::Picture8 Read(const Object& object)
    {
        const FFGLTextureStruct size = object.TextureInfo();
        return qelhost::ReadTexture8(object.Handle(), static_cast<int>(size.Width), static_cast<int>(size.Height));
    }
    static std::vector<GLuint> Names(const Object& object) { return {object.Handle()}; }
};

// The tests reach the objects only through Kind's Make, Read and Names, so one body serves both
// types.
template <typename Kind>
class OwnedNames : public qeltest::GLTest {
protected:
    using Object = typename Kind::Object;

    // The colour the object shows; transparent black when it shows nothing.
    static Colour8 Shown(const Object& object)
    {
        // The size is tested before At, since an empty picture has no pixel (1, 1).
        const qelhost::Picture8 picture = Kind::Read(object);
        return picture.width == 4 && picture.height == 2 ? picture.At(1, 1) : Colour8{};
    }
    static bool HoldsNoName(const Object& object)
    {
        for (GLuint name : Kind::Names(object))
            if (name != 0)
                return false;
        return true;
    }
    // Counts textures and framebuffers of the whole context, not those of one object, so any other
    // texture or framebuffer alive in a test would shift the result.
    static size_t LiveObjects() { return qeltest::LiveTextures().size() + qeltest::LiveFramebuffers().size(); }

    const Colour8 red{200, 0, 0, 255}, blue{0, 0, 200, 255};
};

using OwnedKinds = ::testing::Types<RenderTargetKind, InputTextureKind>;
// Gives the typed suites readable names where GoogleTest would otherwise number them 0 and 1.
class OwnedKindNames {
public:
    template <typename Kind>
    static std::string GetName(int)
    {
        return std::is_same_v<Kind, RenderTargetKind> ? "RenderTarget" : "InputTexture";
    }
};
TYPED_TEST_SUITE(OwnedNames, OwnedKinds, OwnedKindNames);

TYPED_TEST(OwnedNames, AMoveTakesTheNamesAndLeavesNoneBehind)
{
    typename TestFixture::Object first;
    ASSERT_TRUE(TypeParam::Make(first, this->red));
    const std::vector<GLuint> names = TypeParam::Names(first);
    const size_t live = this->LiveObjects();

    typename TestFixture::Object second(std::move(first));
    EXPECT_TRUE(this->HoldsNoName(first));
    // Equal names show that ownership was handed over; a move that made a new texture and copied
    // the pixels would fail here.
    EXPECT_EQ(TypeParam::Names(second), names);
    EXPECT_EQ(this->Shown(second), this->red);
    first = typename TestFixture::Object();  // dropping the moved-from object deletes nothing
    EXPECT_EQ(this->LiveObjects(), live);
    EXPECT_EQ(this->Shown(second), this->red);

    {
        // The object is destroyed at the closing brace. By then first and second hold nothing, so
        // the count must fall to zero there and not when they go out of scope.
        typename TestFixture::Object last(std::move(second));
    }
    EXPECT_EQ(this->LiveObjects(), 0u) << "the last owner deleted the names";
}

TYPED_TEST(OwnedNames, AMoveOverALiveObjectDeletesItsNames)
{
    typename TestFixture::Object kept, replaced;
    ASSERT_TRUE(TypeParam::Make(kept, this->red));
    ASSERT_TRUE(TypeParam::Make(replaced, this->blue));
    // Both objects are of one kind, so half the total is one object's share: 4 / 2 = 2 for render
    // targets, 2 / 2 = 1 for input textures.
    const size_t liveOfOne = this->LiveObjects() / 2;

    replaced = std::move(kept);
    EXPECT_TRUE(this->HoldsNoName(kept));
    EXPECT_EQ(this->Shown(replaced), this->red);
    EXPECT_EQ(this->LiveObjects(), liveOfOne) << "the blue object's names were deleted";

    typename TestFixture::Object& same = replaced;
    // An assignment that deleted its own names before taking the other's would destroy the only
    // copy here, and the colour would be lost.
    replaced = std::move(same);
    EXPECT_EQ(this->Shown(replaced), this->red) << "a move onto itself keeps the object";
    EXPECT_EQ(this->LiveObjects(), liveOfOne);
}

TYPED_TEST(OwnedNames, AGrowingVectorKeepsEveryObjectIntact)
{
    std::vector<typename TestFixture::Object> objects;
    for (unsigned char i = 0; i < 6; ++i) {  // several reallocations
        // The object is added empty and filled in place, so each later growth moves elements that
        // already own live names. The reds run from 0 to 200 in steps of 40, which fits a byte and
        // tells the elements apart.
        objects.emplace_back();
        ASSERT_TRUE(TypeParam::Make(objects.back(), Colour8{static_cast<unsigned char>(40 * i), 10, 20, 255}));
    }
    for (unsigned char i = 0; i < 6; ++i)
        EXPECT_EQ(this->Shown(objects[i]), (Colour8{static_cast<unsigned char>(40 * i), 10, 20, 255})) << int(i);
    // Six render targets give 12 names and six input textures give 6; more would mean a leak
    // during growth, fewer a name deleted by a moved-from element.
    EXPECT_EQ(this->LiveObjects(), 6 * TypeParam::Names(objects[0]).size());
    objects.clear();
    EXPECT_EQ(this->LiveObjects(), 0u);
}

TEST(PicturesTest, GeneratorsPlaceTheirFeaturesInGLRowOrder)
{
    const qelhost::Picture8 square =
        qelhost::SquarePicture(8, 8, {0, 0, 0, 255}, {255, 255, 255, 255}, 2, 1, 3);
    // The square starts at (2, 1) with side 3, so it covers x 2 to 4 and y 1 to 3. The checks take
    // both end corners and the first pixel beyond each of the far edges.
    EXPECT_EQ(square.At(2, 1), (Colour8{255, 255, 255, 255}));
    EXPECT_EQ(square.At(4, 3), (Colour8{255, 255, 255, 255}));
    EXPECT_EQ(square.At(5, 3), (Colour8{0, 0, 0, 255}));
    EXPECT_EQ(square.At(2, 4), (Colour8{0, 0, 0, 255}));

    const qelhost::Picture8 ramp = qelhost::GradientPicture(5, 1, {0, 0, 0, 255}, {200, 100, 0, 255});
    EXPECT_EQ(ramp.At(0, 0), (Colour8{0, 0, 0, 255}));
    // Pixel 2 of 5 lies at 2 / 4 = 0.5, giving 200 * 0.5 = 100 and 100 * 0.5 = 50; the first and
    // last pixels hold the end colours exactly.
    EXPECT_EQ(ramp.At(2, 0), (Colour8{100, 50, 0, 255}));
    EXPECT_EQ(ramp.At(4, 0), (Colour8{200, 100, 0, 255}));

    // Colour is scaled by alpha / 255 and rounded: 255 * 128 / 255 = 128 and 128 * 128 / 255 =
    // 64.25, which becomes 64. Alpha itself stays.
    EXPECT_EQ(qelhost::Premultiplied(255, 128, 0, 128), (Colour8{128, 64, 0, 128}));
    qelhost::Picture8 checker = qelhost::CheckerboardPicture(4, 4, 2, {255, 0, 0, 255}, {0, 0, 255, 255});
    // With cells 2 pixels wide, (1, 1) is still in the first cell and (2, 1) is in the next one
    // along x.
    EXPECT_EQ(checker.At(1, 1), (Colour8{255, 0, 0, 255}));
    EXPECT_EQ(checker.At(2, 1), (Colour8{0, 0, 255, 255}));
    // The region starts at the last pixel of the 4 x 4 picture and reaches past its edges, so (3,
    // 3) is the only pixel of it that exists.
    qelhost::MakeTransparent(checker, 3, 3, 5, 5);
    EXPECT_EQ(checker.At(3, 3), Colour8{});
}

}  // namespace
