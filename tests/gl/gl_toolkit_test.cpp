// Framebuffer textures, the screen quad and the scoped bindings, checked
// through GL state queries and through pixels drawn and read back.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "gl/FramebufferTexture.h"
#include "gl/ScopedBindings.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "tests/gl/GLTestSupport.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/Pictures.h"

namespace {

using ffglex::FramebufferTexture;
using ffglex::ScreenQuad;
using qelhost::Colour8;
using qelhost::ColourF;

GLint Integer(GLenum query)
{
    // Room for one value only: a query such as GL_VIEWPORT writes four and would run past it. The
    // 0 stays if GL refuses the query.
    GLint value = 0;
    glGetIntegerv(query, &value);
    return value;
}

GLint TextureParameter(GLuint texture, GLenum parameter)
{
    // Reads through the active unit and puts its old binding back, so a test can look at a texture
    // without changing the state it checks elsewhere.
    GLint previous = Integer(GL_TEXTURE_BINDING_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return value;
}

GLint TextureLevelParameter(GLuint texture, GLenum parameter)
{
    GLint previous = Integer(GL_TEXTURE_BINDING_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint value = 0;
    // Asks about level 0 alone, the level that a framebuffer texture's size and format are checked
    // on.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return value;
}

// Runs a full-screen pass of `fragment` with `input` on unit 0 into `target`,
// drawn with `quad`.
void RunPassWith(const ScreenQuad& quad, const char* fragment, GLuint input, const qelhost::RenderTarget& target)
{
    ffglex::ShaderProgram program;
    // A failed ASSERT in a void helper returns from the helper only. The calling test runs on,
    // with its target left undrawn.
    ASSERT_TRUE(program.Build(qeltest::kPassVS, fragment));
    {
        // The scopes end in reverse order: the texture is unbound while unit 0 is still active,
        // then the unit, the program and the framebuffer follow. The block closes before Release,
        // so the program is no longer in use when it is given up.
        ffglex::ScopedFramebufferBinding fbo(target.FramebufferId(), ffglex::restorePrevious);
        glViewport(0, 0, target.Width(), target.Height());
        ffglex::ScopedProgramBinding use(program.ProgramId());
        // Comes after the program binding because glUniform calls act on the program in use. The 0
        // is the unit index that the two scopes below fill.
        program.SetUniform("inputTexture", 0);
        ffglex::ScopedActiveTexture unit(0);
        ffglex::Scoped2DTextureBinding bind(input);
        quad.Draw();
    }
    program.Release();
}

// The same with a quad of its own.
void RunPass(const char* fragment, GLuint input, const qelhost::RenderTarget& target, bool flip = false)
{
    ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise(flip));
    // flip has done its work in Initialise, which picks the vertex table; the pass itself is the
    // same for both orientations.
    RunPassWith(quad, fragment, input, target);
    quad.Release();
}

using ToolkitTest = qeltest::GLTest;

// Every GL wrapper has one owner per name: copies would delete names twice,
// and moves must not throw (containers move them when they grow).
template <typename T>
constexpr bool kOwnsItsNames = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
                               std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>;
// Checked at compile time: a wrapper that gains a copy constructor, or a move that may throw,
// stops the build here.
static_assert(kOwnsItsNames<FramebufferTexture>);
static_assert(kOwnsItsNames<ScreenQuad>);
static_assert(kOwnsItsNames<ffglex::ShaderProgram>);

// Lets a braced list stand inside EXPECT_EQ, which cannot take one directly. Vectors compare in
// order, so names must be listed in the order in which the Live functions report them.
std::vector<GLuint> Names(std::initializer_list<GLuint> names) { return names; }

// ---- framebuffer texture --------------------------------------------------

struct FormatCase {
    GLenum format;
    GLenum componentType;  // what GL stores per channel
    GLint redBits;
    float tolerance;  // of a linear blend halfway between 0 and 1
};

// GoogleTest finds this by argument-dependent lookup and prints the parameter with it instead of
// as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << "format 0x" << std::hex << c.format; }

class FramebufferFormatTest : public ToolkitTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FramebufferFormatTest, AllocatesTheFormatAndSamplesLinearlyClampedAtTheEdges)
{
    const FormatCase& c = GetParam();
    FramebufferTexture target;
    // Two texels in one row are the smallest picture that shows both filtering and clamping: the
    // centres lie at u = 0.25 and u = 0.75.
    ASSERT_TRUE(target.Initialise(2, 1, c.format));
    EXPECT_NE(target.FramebufferId(), 0u);
    EXPECT_EQ(TextureLevelParameter(target.Texture(), GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(c.format));
    EXPECT_EQ(TextureLevelParameter(target.Texture(), GL_TEXTURE_RED_TYPE), static_cast<GLint>(c.componentType));
    EXPECT_EQ(TextureLevelParameter(target.Texture(), GL_TEXTURE_RED_SIZE), c.redBits);
    EXPECT_EQ(TextureParameter(target.Texture(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TextureParameter(target.Texture(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TextureParameter(target.Texture(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TextureParameter(target.Texture(), GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // Left texel black, right texel white, through the object's own framebuffer.
    {
        ffglex::ScopedFramebufferBinding fbo(target.FramebufferId(), ffglex::restorePrevious);
        // glClear ignores the viewport but obeys the scissor box, which is how each clear below
        // reaches a single texel without a shader.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(1, 0, 1, 1);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Left on, the box around the right texel would also clip the probe pass that follows.
        glDisable(GL_SCISSOR_TEST);
    }

    // Sample left of the texture, halfway between the texel centres, right of it.
    const char* probeFS = R"(#version 410 core
uniform sampler2D inputTexture;
out vec4 fragColor;
void main()
{
    float u[3] = float[3](-1.0, 0.5, 2.0);
    fragColor = texture(inputTexture, vec2(u[int(gl_FragCoord.x)], 0.5));
}
)";
    // One pixel per sample position: gl_FragCoord.x is 0.5, 1.5 and 2.5, which int() turns into
    // the indices 0, 1 and 2. A 32-bit float target keeps the sampled values from being rounded to
    // 8 bits.
    qelhost::RenderTarget probe;
    ASSERT_TRUE(probe.Create(3, 1, GL_RGBA32F));
    RunPass(probeFS, target.Texture(), probe);
    const qelhost::PictureF out = probe.ReadF();
    // u = -1 clamps to the black texel and u = 2 to the white one, so both ends are exact. u = 0.5
    // lies midway between the centres and blends to 0.5 * 0 + 0.5 * 1 = 0.5, within the tolerance
    // of the format.
    EXPECT_EQ(out.At(0, 0), (ColourF{0, 0, 0, 0})) << "clamped at the left edge";
    EXPECT_NEAR(out.At(1, 0).r, 0.5f, c.tolerance) << "linear filtering";
    EXPECT_NEAR(out.At(1, 0).a, 0.5f, c.tolerance) << "linear filtering";
    EXPECT_EQ(out.At(2, 0), (ColourF{1, 1, 1, 1})) << "clamped at the right edge";
    target.Release();
}

INSTANTIATE_TEST_SUITE_P(Formats, FramebufferFormatTest,
                         ::testing::Values(FormatCase{GL_RGBA8, GL_UNSIGNED_NORMALIZED, 8, 2.0f / 255},
                                           FormatCase{GL_RGBA16F, GL_FLOAT, 16, 1e-3f},
                                           FormatCase{GL_RGBA32F, GL_FLOAT, 32, 1e-5f}),
                         [](const ::testing::TestParamInfo<FormatCase>& paramInfo) {
                             // Test names must be unique within a suite. A new format needs its
                             // own case here, or it would fall into default and collide with
                             // RGBA32F.
                             switch (paramInfo.param.format) {
                             case GL_RGBA8:
                                 return std::string("RGBA8");
                             case GL_RGBA16F:
                                 return std::string("RGBA16F");
                             default:
                                 return std::string("RGBA32F");
                             }
                         });

TEST_F(ToolkitTest, InitialiseOnAnExistingTargetKeepsIt)
{
    FramebufferTexture target;
    ASSERT_TRUE(target.Initialise(8, 4, GL_RGBA8));
    const GLuint framebuffer = target.FramebufferId();
    const GLuint texture = target.Texture();

    // A false result here does not mean that there is no target: the call is refused because one
    // exists. To change the size or format, Release has to come first.
    EXPECT_FALSE(target.Initialise(16, 16, GL_RGBA32F));
    EXPECT_EQ(target.FramebufferId(), framebuffer);
    EXPECT_EQ(target.Texture(), texture);
    EXPECT_EQ(target.Width(), 8);
    EXPECT_EQ(target.Height(), 4);
    EXPECT_EQ(target.InternalFormat(), static_cast<GLenum>(GL_RGBA8));
    // Asks GL as well as the object, since the object could keep its numbers while the storage was
    // replaced.
    EXPECT_EQ(TextureLevelParameter(texture, GL_TEXTURE_WIDTH), 8);
    target.Release();
}

TEST_F(ToolkitTest, ReleaseDeletesBothObjectsAndAllowsANewInitialise)
{
    FramebufferTexture target;
    target.Release();  // a missing object: nothing happens
    ASSERT_TRUE(target.Initialise(4, 4, GL_RGBA16F));
    // Noted before Release, because afterwards the accessors return 0 and the old names could no
    // longer be looked up.
    const GLuint framebuffer = target.FramebufferId();
    const GLuint texture = target.Texture();

    target.Release();
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_EQ(target.FramebufferId(), 0u);
    EXPECT_EQ(target.Texture(), 0u);
    EXPECT_EQ(target.Width(), 0);
    EXPECT_EQ(target.Height(), 0);

    // A different size and format from the first time, so nothing remembered from the released
    // target can pass for the new one.
    ASSERT_TRUE(target.Initialise(2, 2, GL_RGBA8));
    EXPECT_EQ(target.Width(), 2);
    target.Release();
}

TEST_F(ToolkitTest, TextureInfoReportsSizeAsHardwareSize)
{
    FramebufferTexture target;
    // Width and height differ, so a swap of the two would show.
    ASSERT_TRUE(target.Initialise(96, 1, GL_RGBA16F));
    const FFGLTextureStruct info = qelhost::TextureInfo(target);
    EXPECT_EQ(info.Width, 96u);
    EXPECT_EQ(info.Height, 1u);
    EXPECT_EQ(info.HardwareWidth, 96u);
    EXPECT_EQ(info.HardwareHeight, 1u);
    EXPECT_EQ(info.Handle, target.Texture());
    EXPECT_NE(info.Handle, 0u);
    target.Release();
}

TEST_F(ToolkitTest, MovesHandFramebufferTexturesOverWithoutLeakingOrSharing)
{
    FramebufferTexture first, second;
    // The two targets differ in size and format, so each check below can tell whose description
    // arrived.
    ASSERT_TRUE(first.Initialise(8, 4, GL_RGBA16F));
    ASSERT_TRUE(second.Initialise(2, 2, GL_RGBA8));
    const GLuint firstFramebuffer = first.FramebufferId(), firstTexture = first.Texture();
    const GLuint secondFramebuffer = second.FramebufferId(), secondTexture = second.Texture();

    // Construction: the names and the description change hands, the source is empty.
    FramebufferTexture moved(std::move(first));
    EXPECT_EQ(moved.FramebufferId(), firstFramebuffer);
    EXPECT_EQ(moved.Texture(), firstTexture);
    EXPECT_EQ(moved.Width(), 8);
    EXPECT_EQ(moved.Height(), 4);
    EXPECT_EQ(moved.InternalFormat(), static_cast<GLenum>(GL_RGBA16F));
    EXPECT_EQ(first.FramebufferId(), 0u);
    EXPECT_EQ(first.Texture(), 0u);
    EXPECT_EQ(first.Width(), 0);
    first.Release();  // holds nothing: the moved names stay alive
    EXPECT_TRUE(glIsFramebuffer(firstFramebuffer));
    EXPECT_TRUE(glIsTexture(firstTexture));

    // Assignment over a live target deletes what the target held.
    moved = std::move(second);
    EXPECT_EQ(moved.FramebufferId(), secondFramebuffer);
    EXPECT_EQ(moved.Texture(), secondTexture);
    EXPECT_EQ(moved.Width(), 2);
    EXPECT_EQ(second.FramebufferId(), 0u);
    EXPECT_EQ(second.Texture(), 0u);
    // The whole list is compared: a framebuffer of the first target that was left behind would
    // appear as an extra entry, and a deleted second one would be missing.
    EXPECT_EQ(qeltest::LiveFramebuffers(), Names({secondFramebuffer}));
    EXPECT_EQ(qeltest::LiveTextures(), Names({secondTexture}));
    {
        ffglex::ScopedFramebufferBinding fbo(moved.FramebufferId(), ffglex::restorePrevious);
        // Completeness shows that the framebuffer still has its attachment after the move, which
        // equal names alone would not.
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }

    // Onto itself: kept.
    FramebufferTexture& alias = moved;
    moved = std::move(alias);
    EXPECT_EQ(moved.FramebufferId(), secondFramebuffer);
    EXPECT_TRUE(glIsTexture(secondTexture));

    // A growing container moves its targets: every name still has one owner.
    std::vector<FramebufferTexture> targets;
    targets.push_back(std::move(moved));
    // Brings the vector to five targets. Each growth that moves the storage runs the move
    // constructor and then destroys the emptied sources, which must delete nothing.
    for (int i = 0; i < 4; ++i) {
        targets.emplace_back();
        ASSERT_TRUE(targets.back().Initialise(4, 4, GL_RGBA8));
    }
    EXPECT_EQ(targets.front().FramebufferId(), secondFramebuffer);
    // As many live framebuffers as targets: a name deleted during growth would make the list
    // shorter, a leaked one longer.
    EXPECT_EQ(qeltest::LiveFramebuffers().size(), targets.size());
    for (FramebufferTexture& target : targets)
        target.Release();
    moved.Release();  // moved from: deletes nothing a target in the vector had
    EXPECT_TRUE(qeltest::LiveFramebuffers().empty());
    EXPECT_TRUE(qeltest::LiveTextures().empty());
}

struct InitialiseCase {
    const char* name;
    int width, height;
    bool succeeds;
};

void PrintTo(const InitialiseCase& c, std::ostream* os) { *os << c.name; }

class FramebufferHostStateTest : public ToolkitTest, public ::testing::WithParamInterface<InitialiseCase> {};

TEST_P(FramebufferHostStateTest, HostBindingsAreRestoredAndTheUnitIsLeftEmpty)
{
    const InitialiseCase& c = GetParam();
    // Draw and read get different framebuffers, so a restore that saves one binding and sets both
    // would be noticed.
    qelhost::RenderTarget hostDraw, hostRead;
    ASSERT_TRUE(hostDraw.Create(4, 4));
    ASSERT_TRUE(hostRead.Create(4, 4));
    qelhost::InputTexture hostTexture;
    ASSERT_TRUE(hostTexture.Create(qelhost::SolidPicture(2, 2, {1, 2, 3, 4})));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hostDraw.FramebufferId());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead.FramebufferId());
    // Unit 3 is neither the default unit nor the one that the scoped bindings end on, so a fall
    // back to unit 0 shows.
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, hostTexture.Handle());
    // The host's own objects are alive already, so the end of the test compares with these lists
    // and not with empty ones.
    const auto texturesBefore = qeltest::LiveTextures();
    const auto framebuffersBefore = qeltest::LiveFramebuffers();

    FramebufferTexture target;
    EXPECT_EQ(target.Initialise(c.width, c.height, GL_RGBA8), c.succeeds);

    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(hostDraw.FramebufferId()));
    EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(hostRead.FramebufferId()));
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    // The host's texture was bound here and is not put back. Code that calls Initialise must bind
    // its own texture again on the active unit.
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    if (c.succeeds) {
        EXPECT_NE(target.FramebufferId(), 0u);
        target.Release();
    } else {
        // Nothing is released in this branch, so the lists below match only if the failed
        // Initialise deleted both objects itself.
        EXPECT_EQ(target.FramebufferId(), 0u);
        EXPECT_EQ(target.Texture(), 0u);
        EXPECT_EQ(target.Width(), 0);
        EXPECT_EQ(target.Height(), 0);
    }
    EXPECT_EQ(qeltest::LiveTextures(), texturesBefore);
    EXPECT_EQ(qeltest::LiveFramebuffers(), framebuffersBefore);
    // Unit 3 is already empty at this point; only the active unit has to go back to its default.
    glActiveTexture(GL_TEXTURE0);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FramebufferHostStateTest,
                         ::testing::Values(InitialiseCase{"Complete", 16, 8, true},
                                           // A zero-sized attachment leaves the framebuffer incomplete.
                                           InitialiseCase{"Incomplete", 0, 0, false}),
                         [](const ::testing::TestParamInfo<InitialiseCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

// ---- screen quad ----------------------------------------------------------

struct OrientationCase {
    const char* name;
    bool flip;
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }

class QuadOrientationTest : public ToolkitTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(QuadOrientationTest, APassSamplingAtVUVCopiesItsInput)
{
    const bool flip = GetParam().flip;
    const qelhost::Picture8 input = qelhost::QuadrantPicture(8, 6);
    qelhost::InputTexture texture;
    ASSERT_TRUE(texture.Create(input));
    qelhost::RenderTarget target;
    ASSERT_TRUE(target.Create(8, 6));
    RunPass(qeltest::kCopyFS, texture.Handle(), target, flip);

    // With flip, row y takes row height - 1 - y: at height 6, row 0 takes row 5 and row 2 takes
    // row 3. Without it the input is expected unchanged.
    qelhost::Picture8 expected = input;
    if (flip)
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                expected.At(x, y) = input.At(x, input.height - 1 - y);
    const qelhost::PictureDifference diff = qelhost::Compare(target.Read8(), expected, 1);
    EXPECT_EQ(diff.differingPixels, 0) << "first at " << diff.firstX << "," << diff.firstY;
    // The bottom-left output pixel is the red quadrant with the normal table.
    EXPECT_EQ(target.Read8().At(0, 0), (flip ? Colour8{0, 0, 255, 255} : Colour8{255, 0, 0, 255}));
}

INSTANTIATE_TEST_SUITE_P(Tables, QuadOrientationTest,
                         ::testing::Values(OrientationCase{"Normal", false}, OrientationCase{"Flipped", true}),
                         [](const ::testing::TestParamInfo<OrientationCase>& paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

TEST_F(ToolkitTest, QuadInitialiseLeavesNoArrayOrBufferBound)
{
    ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise(false));
    EXPECT_NE(quad.VertexArray(), 0u);
    EXPECT_NE(quad.VertexBuffer(), 0u);
    // A vertex array left bound would be changed by the next caller's attribute set-up, so both
    // bindings have to be 0 after Initialise.
    EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING), 0);
    GLint size = 0;
    {
        // The size can only be asked through a binding, which ends with the block so that the Draw
        // below starts from a clear state.
        ffglex::ScopedVBOBinding vbo(quad.VertexBuffer());
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    }
    EXPECT_EQ(size, 120);
    qelhost::RenderTarget target;  // a surfaceless context has no default framebuffer
    ASSERT_TRUE(target.Create(2, 2));
    {
        ffglex::ScopedFramebufferBinding fbo(target.FramebufferId(), ffglex::restorePrevious);
        quad.Draw();
    }
    // Draw binds the quad's vertex array for itself and has to leave none bound, just as
    // Initialise does.
    EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);
    quad.Release();
    EXPECT_EQ(quad.VertexArray(), 0u);
    EXPECT_EQ(quad.VertexBuffer(), 0u);
    EXPECT_TRUE(qeltest::LiveVertexArrays().empty());
    EXPECT_TRUE(qeltest::LiveBuffers().empty());
}

PFNGLGENVERTEXARRAYSPROC realGenVertexArrays = nullptr;

// Fills in zeros, the name GL never gives out, so the caller sees a failed creation. Parameters,
// return type and GLAPIENTRY must match the GLEW pointer type, or the assignment would not compile
// on platforms where the calling convention matters.
void GLAPIENTRY GenNoVertexArrays(GLsizei n, GLuint* arrays)
{
    for (GLsizei i = 0; i < n; ++i)
        arrays[i] = 0;
}

TEST_F(ToolkitTest, AQuadWhoseCreationFailedDrawsNothing)
{
    ScreenQuad quad;
    realGenVertexArrays = __glewGenVertexArrays;
    __glewGenVertexArrays = GenNoVertexArrays;
    const bool made = quad.Initialise(false);
    // Put back before the first check and before any other GL object is made; otherwise later
    // vertex arrays in this process would all be 0.
    __glewGenVertexArrays = realGenVertexArrays;
    EXPECT_FALSE(made);
    EXPECT_EQ(quad.VertexArray(), 0u);
    EXPECT_EQ(quad.VertexBuffer(), 0u);
    EXPECT_TRUE(qeltest::LiveBuffers().empty()) << "the buffer name made before the failure is deleted";

    qelhost::RenderTarget target;
    ASSERT_TRUE(target.Create(4, 4));
    // A colour unlike the white that the pass would draw, so a single covered pixel would count as
    // a difference.
    target.Clear(Colour8{10, 20, 30, 40});
    ffglex::ShaderProgram program;
    ASSERT_TRUE(program.Build(qeltest::kPassVS, qeltest::kSolidFS));
    {
        ffglex::ScopedFramebufferBinding fbo(target.FramebufferId(), ffglex::restorePrevious);
        glViewport(0, 0, 4, 4);
        ffglex::ScopedProgramBinding use(program.ProgramId());
        program.SetUniform("colour", 1.0f, 1.0f, 1.0f, 1.0f);
        // In a core profile a draw call with no vertex array bound raises GL_INVALID_OPERATION.
        // The empty error text and the unchanged pixels together show that Draw made no call at
        // all.
        quad.Draw();
    }
    EXPECT_EQ(qelhost::GLErrorText(), "") << "no draw call without a vertex array";
    EXPECT_EQ(qelhost::Compare(target.Read8(), qelhost::SolidPicture(4, 4, {10, 20, 30, 40})).differingPixels, 0);
    program.Release();
}

TEST_F(ToolkitTest, MovesHandScreenQuadsOverWithoutLeakingOrSharing)
{
    ScreenQuad first, second;
    // first gets the normal table and second the flipped one, so the pixels drawn later tell which
    // buffer a quad holds.
    ASSERT_TRUE(first.Initialise(false));
    ASSERT_TRUE(second.Initialise(true));
    const GLuint firstArray = first.VertexArray(), firstBuffer = first.VertexBuffer();
    const GLuint secondArray = second.VertexArray(), secondBuffer = second.VertexBuffer();

    ScreenQuad moved(std::move(first));
    EXPECT_EQ(moved.VertexArray(), firstArray);
    EXPECT_EQ(moved.VertexBuffer(), firstBuffer);
    EXPECT_EQ(first.VertexArray(), 0u);
    EXPECT_EQ(first.VertexBuffer(), 0u);
    first.Release();
    // Both arrays are still alive: the move handed first's array to moved, and releasing the
    // emptied first deleted nothing.
    EXPECT_EQ(qeltest::LiveVertexArrays(), Names({firstArray, secondArray}));

    moved = std::move(second);
    EXPECT_EQ(moved.VertexArray(), secondArray);
    EXPECT_EQ(moved.VertexBuffer(), secondBuffer);
    EXPECT_EQ(second.VertexArray(), 0u);
    EXPECT_EQ(second.VertexBuffer(), 0u);
    // first's array and buffer are gone from the lists, deleted by the assignment over them, and
    // second's appear once.
    EXPECT_EQ(qeltest::LiveVertexArrays(), Names({secondArray}));
    EXPECT_EQ(qeltest::LiveBuffers(), Names({secondBuffer}));

    // The quad that arrived draws (its flipped table), the emptied one draws nothing.
    qelhost::InputTexture input;
    ASSERT_TRUE(input.Create(qelhost::QuadrantPicture(2, 2)));
    qelhost::RenderTarget target;
    ASSERT_TRUE(target.Create(2, 2));
    // Marks the target as untouched. The pass with the emptied quad must leave this colour in
    // place before the live quad draws over it.
    target.Clear(Colour8{0, 0, 0, 0});
    RunPassWith(second, qeltest::kCopyFS, input.Handle(), target);
    EXPECT_EQ(target.Read8().At(0, 0), (Colour8{0, 0, 0, 0}));
    RunPassWith(moved, qeltest::kCopyFS, input.Handle(), target);
    EXPECT_EQ(qelhost::GLErrorText(), "");
    EXPECT_EQ(target.Read8().At(0, 0), (Colour8{0, 0, 255, 255})) << "the flipped table came along";

    moved = ScreenQuad();  // assigning an empty quad releases the live one
    EXPECT_TRUE(qeltest::LiveVertexArrays().empty());
    EXPECT_TRUE(qeltest::LiveBuffers().empty());
}

// ---- scoped bindings ------------------------------------------------------

TEST_F(ToolkitTest, FramebufferBindingRestoresDrawAndReadSeparately)
{
    // Four framebuffers, one for each role, so every binding query below points to exactly one of
    // them.
    qelhost::RenderTarget hostDraw, hostRead, pass, later;
    ASSERT_TRUE(hostDraw.Create(2, 2));
    ASSERT_TRUE(hostRead.Create(2, 2));
    ASSERT_TRUE(pass.Create(2, 2));
    ASSERT_TRUE(later.Create(2, 2));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hostDraw.FramebufferId());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead.FramebufferId());
    {
        ffglex::ScopedFramebufferBinding binding(pass.FramebufferId(), ffglex::restorePrevious);
        EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(pass.FramebufferId()));
        EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(pass.FramebufferId()));
        // Ends the scope early and at once restores draw and read, each to its own framebuffer.
        binding.EndScope();
        EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(hostDraw.FramebufferId()));
        EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(hostRead.FramebufferId()));
        // Ended once: destruction leaves later bindings alone.
        glBindFramebuffer(GL_FRAMEBUFFER, later.FramebufferId());
    }
    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(later.FramebufferId()));

    // Destruction alone restores as well.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, hostDraw.FramebufferId());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, hostRead.FramebufferId());
    { ffglex::ScopedFramebufferBinding binding(pass.FramebufferId(), ffglex::restorePrevious); }
    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(hostDraw.FramebufferId()));
    EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(hostRead.FramebufferId()));

    // Without restorePrevious, ending binds framebuffer 0.
    { ffglex::ScopedFramebufferBinding binding(pass.FramebufferId(), 0); }
    // The 0 given as the second argument takes the place of restorePrevious, so the host's two
    // framebuffers from above are not bound again.
    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(Integer(GL_READ_FRAMEBUFFER_BINDING), 0);
}

TEST_F(ToolkitTest, ActiveTextureAndProgramScopesEndOnUnitZeroAndProgramZero)
{
    ffglex::ShaderProgram program;
    ASSERT_TRUE(program.Build(qeltest::kPassVS, qeltest::kSolidFS));
    // Starts on unit 5, so that ending on unit 0 can be told apart from restoring the previous
    // unit.
    glActiveTexture(GL_TEXTURE5);
    {
        // Takes the index 3 and not the enum GL_TEXTURE3, the value that the query then returns.
        ffglex::ScopedActiveTexture unit(3);
        ffglex::ScopedProgramBinding use(program.ProgramId());
        EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
        EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program.ProgramId()));
    }
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0) << "unit 0, not the unit active before";
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);

    {
        ffglex::ScopedActiveTexture unit(2);
        ffglex::ScopedProgramBinding use(program.ProgramId());
        unit.EndScope();
        use.EndScope();
        // Stands for code that sets its own state after the early end. A destructor that ended the
        // scope a second time would reset it to 0.
        glActiveTexture(GL_TEXTURE4);
        glUseProgram(program.ProgramId());
    }
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE4) << "ended once, by EndScope";
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program.ProgramId()));
    // The program is taken out of use before Release; GL would otherwise keep a deleted program
    // until it is no longer current.
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    program.Release();
}

TEST_F(ToolkitTest, PairsOfUnitAndTextureEndingInReverseOrderOnlyEmptyTheLastUnit)
{
    qelhost::InputTexture first, second;
    ASSERT_TRUE(first.Create(qelhost::SolidPicture(1, 1, {255, 0, 0, 255})));
    ASSERT_TRUE(second.Create(qelhost::SolidPicture(1, 1, {0, 255, 0, 255})));
    {
        // The order of destruction decides the result. bind2 empties unit 2, unit2 goes to unit 0,
        // bind1 then unbinds on unit 0 instead of unit 1, and unit1 goes to unit 0 again. A pass
        // that must leave every unit empty has to unbind the earlier ones itself.
        ffglex::ScopedActiveTexture unit1(1);
        ffglex::Scoped2DTextureBinding bind1(first.Handle());
        ffglex::ScopedActiveTexture unit2(2);
        ffglex::Scoped2DTextureBinding bind2(second.Handle());
    }
    // Leaves the unit it asked about active, so the last call decides which unit is current
    // afterwards.
    auto boundOn = [](GLenum unit) {
        glActiveTexture(unit);
        return Integer(GL_TEXTURE_BINDING_2D);
    };
    EXPECT_EQ(boundOn(GL_TEXTURE2), 0);
    EXPECT_EQ(boundOn(GL_TEXTURE1), static_cast<GLint>(first.Handle())) << "unit 1 keeps its texture";
    EXPECT_EQ(boundOn(GL_TEXTURE0), 0);
    // Empties unit 1 by hand, since the scopes left first bound there, and makes unit 0 active
    // again.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

struct BufferCase {
    const char* name;
    GLenum target;
    GLenum bindingQuery;
    // A plain function pointer, which works because the lambdas in the table capture nothing.
    // Returning the base class makes the test end each scope through it.
    std::unique_ptr<ffglex::ScopedBufferBinding> (*make)(GLuint buffer);
};

void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class BufferBindingTest : public ToolkitTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferBindingTest, BindsItsTargetAndUnbindsItOnce)
{
    const BufferCase& c = GetParam();
    GLuint vertexArray = 0, buffers[2] = {0, 0};
    // The element array binding belongs to the bound vertex array.
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    // The first buffer goes through the scope; the second is the later binding that a finished
    // scope must not touch.
    glGenBuffers(2, buffers);

    // Destroyed through the base class: the derived target is unbound.
    std::unique_ptr<ffglex::ScopedBufferBinding> scope = c.make(buffers[0]);
    EXPECT_EQ(Integer(c.bindingQuery), static_cast<GLint>(buffers[0]));
    // Deletes the derived scope through a base pointer, with no EndScope before it, so destruction
    // alone must clear the binding.
    scope.reset();
    EXPECT_EQ(Integer(c.bindingQuery), 0);

    // Ended by EndScope: destruction leaves a later binding alone.
    scope = c.make(buffers[0]);
    scope->EndScope();
    EXPECT_EQ(Integer(c.bindingQuery), 0);
    // A different buffer from the one in the scope, so a second unbind on destruction would turn
    // the query below from this name into 0.
    glBindBuffer(c.target, buffers[1]);
    scope.reset();
    EXPECT_EQ(Integer(c.bindingQuery), static_cast<GLint>(buffers[1]));
    glBindBuffer(c.target, 0);

    // The vertex array is unbound only now, as the element array queries above needed it bound
    // throughout.
    glBindVertexArray(0);
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vertexArray);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, BufferBindingTest,
    ::testing::Values(
        BufferCase{"VBO", GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING,
                   [](GLuint b) -> std::unique_ptr<ffglex::ScopedBufferBinding> {
                       // make_unique builds the derived scope, and the declared return type
                       // converts it to the base pointer; without it the lambda would not fit the
                       // make field.
                       return std::make_unique<ffglex::ScopedVBOBinding>(b);
                   }},
        BufferCase{"IBO", GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING,
                   [](GLuint b) -> std::unique_ptr<ffglex::ScopedBufferBinding> {
                       return std::make_unique<ffglex::ScopedIBOBinding>(b);
                   }},
        BufferCase{"UBO", GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING,
                   [](GLuint b) -> std::unique_ptr<ffglex::ScopedBufferBinding> {
                       return std::make_unique<ffglex::ScopedUBOBinding>(b);
                   }}),
    [](const ::testing::TestParamInfo<BufferCase>& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
