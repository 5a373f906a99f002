// ShaderProgram: build errors and their log lines, per-context sharing of
// linked programs, the uniform location cache and the typed setters.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gl/ScopedBindings.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "platform/Platform.h"
#include "tests/gl/GLTestSupport.h"

namespace {

using ffglex::ShaderProgram;
using ffglex::SharedProgramRegistry;
using qeltest::kPassVS;
using qeltest::kSolidFS;

const char* const kBrokenFS = "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0) }\n";
// The dangling "+" sits on the second source line, so the matching position is "0:2(".
const char* const kBrokenVS = "#version 410 core\nvoid main() { gl_Position = vec4(0.0) + ; }\n";
// The unclosed call is on the third line. The position expected in the log is again "0:3(".
const char* const kBrokenGS = "#version 410 core\nlayout(triangles) in;\nvoid main() { EmitVertex( }\n";
// Passes a triangle through unchanged. The input is an array because a geometry shader sees one uv
// per corner, and the output needs another name, gUV, so a fragment stage linked behind it must
// read gUV rather than uv.
const char* const kPassGS = R"(#version 410 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec2 uv[];
out vec2 gUV;
void main()
{
    for (int i = 0; i < 3; ++i) {
        gl_Position = gl_in[i].gl_Position;
        gUV = uv[i];
        EmitVertex();
    }
    EndPrimitive();
}
)";
// Declares the pass varying with another type than the vertex stage: each
// stage compiles, the link fails.
const char* const kUnmatchedFS = R"(#version 410 core
in vec4 uv;
out vec4 fragColor;
void main()
{
    fragColor = uv;
}
)";

// Adds the registry queries and a small drawing check to the GL fixture. The registry is one
// object for the whole process, so a test that leaves a program unreleased would disturb the
// record counts of later ones.
class ShaderProgramTest : public qeltest::GLTest {
protected:
    // Read afresh at each call. After another context is made current, UseCount looks under that
    // context and no longer finds the entries of the previous one, so the two-context test reads
    // the records directly.
    void* Context() const { return platform::CurrentGLContext(); }
    int32_t UseCount(const ShaderProgram& p) { return SharedProgramRegistry::Instance().UseCount(Context(), p.ProgramId()); }
    size_t RecordCount() { return SharedProgramRegistry::Instance().Records().size(); }

    // Draws the solid program with `colour` into a 4x4 target; the centre pixel.
    qelhost::Colour8 DrawSolid(ShaderProgram& program, float r, float g, float b, float a)
    {
        qelhost::RenderTarget target;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does
        // not compile in a function that returns a colour.
        EXPECT_TRUE(target.Create(4, 4));
        ffglex::ScreenQuad quad;
        EXPECT_TRUE(quad.Initialise(false));
        {
            // The inner block ends both bindings before the quad is released and the target read
            // back, so this helper can be called in the middle of a test without leaving its
            // program or framebuffer bound.
            ffglex::ScopedFramebufferBinding fbo(target.FramebufferId(), ffglex::restorePrevious);
            glViewport(0, 0, 4, 4);
            // The program is put in use before the setter and the draw: glUniform calls and draw
            // calls both act on the program in use.
            ffglex::ScopedProgramBinding use(program.ProgramId());
            program.SetUniform("colour", r, g, b, a);
            quad.Draw();
        }
        quad.Release();
        // Components of 0 and 1 become exactly 0 and 255 in an 8-bit target, so callers can
        // compare for equality. The pixel at (2, 2) is covered by the quad without lying on the
        // border of the target.
        return target.Read8().At(2, 2);
    }
};

// ---- build failures -------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* vertex;
    // Null when the case has no geometry stage.
    const char* geometry;
    const char* fragment;
    // The text the output must start with. A link error is expected under the fragment prefix, as
    // the Link case shows.
    const char* prefix;
    const char* where;  // the compiler's "string:line(" of the error as written; null for a link error
};

// Found by GoogleTest through the argument's namespace. Without it a failing case would be printed
// as the raw bytes of the struct, which are mostly pointers.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is mixed in next to the fixture, so the failure cases can use
// RecordCount and the GL set-up of the plain tests.
class ShaderBuildFailureTest : public ShaderProgramTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs once per FailureCase. The last loop searches from offset 1, which skips the prefix that
// opens the output and finds a second one anywhere behind it, including a repeat of the same
// prefix.
TEST_P(ShaderBuildFailureTest, WritesOnePrefixedLineAndLeavesNoGLObjects)
{
    const FailureCase& c = GetParam();
    ShaderProgram program;
    ::testing::internal::CaptureStdout();
    const bool built = program.Build(c.vertex, c.geometry, c.fragment);
    // Ends the capture before the first assertion; a failure message written to stdout while
    // capturing would land in the text under test.
    const std::string output = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(built);
    EXPECT_FALSE(program.IsReady());
    EXPECT_EQ(program.ProgramId(), 0u);
    // The prefix, then the driver's log directly, then the line end.
    ASSERT_EQ(output.rfind(c.prefix, 0), 0u) << output;
    // The extra 1 stands for the line end. "Fragment Shader error: " has 23 characters, so a
    // prefix with a bare newline gives 24 and fails, while one character of driver log gives 25
    // and passes.
    EXPECT_GT(output.size(), std::string(c.prefix).size() + 1) << "no driver log after the prefix";
    EXPECT_EQ(output.back(), '\n');
    // A link error belongs to no source line, so its case carries null and skips this check.
    if (c.where) {
        EXPECT_NE(output.find(c.where), std::string::npos) << "the log names another line: " << output;
    }
    // Exactly one diagnostic: the stages after the failing one are not compiled.
    for (const char* prefix : {"Vertex Shader error: ", "Geometry Shader error: ", "Fragment Shader error: "})
        EXPECT_EQ(output.find(prefix, 1), std::string::npos) << "second diagnostic: " << output;

    // Covers the stages that did compile as well: in the Geometry case the vertex shader was
    // already built when the failure came, and in the Link case both stages and the program object
    // existed.
    EXPECT_TRUE(qeltest::LiveShaders().empty());
    EXPECT_TRUE(qeltest::LivePrograms().empty());
    EXPECT_EQ(RecordCount(), 0u);
}

// The Vertex and Geometry cases also pass a broken fragment source, so going on after the first
// failure would show up as a second prefix. The name function gives readable test names, which may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stages, ShaderBuildFailureTest,
    ::testing::Values(FailureCase{"Fragment", kPassVS, nullptr, kBrokenFS, "Fragment Shader error: ", "0:3("},
                      // The broken fragment must not be compiled after the vertex stage failed.
                      FailureCase{"Vertex", kBrokenVS, nullptr, kBrokenFS, "Vertex Shader error: ", "0:2("},
                      FailureCase{"Geometry", kPassVS, kBrokenGS, kBrokenFS, "Geometry Shader error: ", "0:3("},
                      FailureCase{"Link", kPassVS, nullptr, kUnmatchedFS, "Fragment Shader error: ", nullptr}),
    [](const ::testing::TestParamInfo<FailureCase>& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ShaderProgramTest, SuccessfulBuildKeepsOnlyTheProgram)
{
    ShaderProgram program;
    ::testing::internal::CaptureStdout();
    // The one build here with three stages. The fragment stage reads gUV, the output of the
    // geometry stage, so the link succeeds only if that stage really is attached.
    ASSERT_TRUE(program.Build(kPassVS, kPassGS, "#version 410 core\nin vec2 gUV;\nout vec4 c;\n"
                                                "void main() { c = vec4(gUV, 0.0, 1.0); }\n"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(program.IsReady());
    EXPECT_TRUE(glIsProgram(program.ProgramId()));
    // GL frees a shader once it is marked for deletion and no longer attached to a program, so
    // deleting without detaching would keep the stages alive as long as the program.
    EXPECT_TRUE(qeltest::LiveShaders().empty()) << "stage objects must be deleted once linked";
    program.Release();
}

TEST_F(ShaderProgramTest, ReleaseLeavesNoGLObjectOrRecord)
{
    ShaderProgram program;
    ASSERT_TRUE(program.Build(kPassVS, kSolidFS));
    // Kept aside so that the GL name can still be queried after the object has let go of it.
    const GLuint id = program.ProgramId();
    ASSERT_EQ(RecordCount(), 1u);

    program.Release();
    EXPECT_FALSE(program.IsReady());
    EXPECT_FALSE(glIsProgram(id));
    EXPECT_TRUE(qeltest::LivePrograms().empty());
    EXPECT_TRUE(qeltest::LiveShaders().empty());
    EXPECT_EQ(RecordCount(), 0u);

    // Released objects can be built again; a second Release is harmless.
    EXPECT_TRUE(program.Build(kPassVS, kSolidFS));
    program.Release();
    program.Release();
    EXPECT_TRUE(qeltest::LivePrograms().empty());
}

// Unusable input must be turned away before the current program is given up. The calls go through
// the pointer and the std::string forms of Build, with empty text and with null.
TEST_F(ShaderProgramTest, RejectedSourcesKeepTheBuiltProgram)
{
    ShaderProgram program;
    ASSERT_TRUE(program.Build(kPassVS, kSolidFS));
    const GLuint id = program.ProgramId();

    EXPECT_FALSE(program.Build("", kSolidFS));
    EXPECT_FALSE(program.Build(nullptr, nullptr, kSolidFS));
    // No fragment stage and nothing captured by transform feedback.
    EXPECT_FALSE(program.Build(kPassVS, ""));
    EXPECT_FALSE(program.Build(std::string(), std::string(kSolidFS)));

    EXPECT_EQ(program.ProgramId(), id);
    EXPECT_TRUE(glIsProgram(id));
    // Still one use: a rejected call neither added a use nor dropped the existing one.
    EXPECT_EQ(UseCount(program), 1);
    EXPECT_EQ(DrawSolid(program, 0, 1, 0, 1), (qelhost::Colour8{0, 255, 0, 255}));
    program.Release();
}

TEST_F(ShaderProgramTest, RebuildReleasesTheOldProgram)
{
    ShaderProgram program;
    ASSERT_TRUE(program.Build(kPassVS, kSolidFS));
    const GLuint first = program.ProgramId();
    // A trailing GLSL comment changes the text but not the behaviour. That is enough for a
    // different program, because sharing goes by the source text; the same trick is used in the
    // tests below.
    ASSERT_TRUE(program.Build(std::string(kPassVS), std::string(kSolidFS) + "// another program\n"));
    EXPECT_FALSE(glIsProgram(first));
    EXPECT_EQ(RecordCount(), 1u);
    program.Release();
}

// ---- sharing --------------------------------------------------------------

TEST_F(ShaderProgramTest, IdenticalSourcesShareOneProgramPerContext)
{
    ShaderProgram a, b, other;
    ASSERT_TRUE(a.Build(kPassVS, kSolidFS));
    // The copies live at other addresses than the literals, so sharing here shows that the
    // contents are compared and not the pointers.
    ASSERT_TRUE(b.Build(std::string(kPassVS), std::string(kSolidFS)));
    EXPECT_EQ(a.ProgramId(), b.ProgramId());
    EXPECT_EQ(UseCount(a), 2);
    EXPECT_EQ(RecordCount(), 1u);

    // One byte more is another program.
    ASSERT_TRUE(other.Build(kPassVS, (std::string(kSolidFS) + " ").c_str()));
    EXPECT_NE(other.ProgramId(), a.ProgramId());
    EXPECT_EQ(RecordCount(), 2u);
    other.Release();

    const GLuint shared = a.ProgramId();
    // The first holder leaves while b still uses the program. The count falls from 2 to 1 and the
    // GL object has to survive; it goes with the release of b below.
    a.Release();
    EXPECT_TRUE(glIsProgram(shared));
    EXPECT_EQ(UseCount(b), 1);
    EXPECT_EQ(DrawSolid(b, 1, 0, 0, 1), (qelhost::Colour8{255, 0, 0, 255}));

    b.Release();
    EXPECT_FALSE(glIsProgram(shared));
    EXPECT_EQ(RecordCount(), 0u);
}

// The captured outputs are fixed when a program is linked, so equal sources with different capture
// lists need different programs. Leaving the list out of the key would hand "two" a program that
// captures one output.
TEST_F(ShaderProgramTest, FeedbackVaryingsArePartOfTheKey)
{
    const char* captureVS = "#version 410 core\nout float first;\nout float second;\n"
                            "void main() { first = 1.0; second = 2.0; gl_Position = vec4(0.0); }\n";
    ShaderProgram one, two, same;
    // The lists are filled before Build, since GL applies the capture list at link time and a
    // later change would not reach the linked program.
    one.feedbackVaryings = {"first"};
    two.feedbackVaryings = {"first", "second"};
    same.feedbackVaryings = {"first"};
    // No fragment stage: allowed while outputs are captured.
    ASSERT_TRUE(one.Build(captureVS, nullptr, nullptr));
    ASSERT_TRUE(two.Build(captureVS, nullptr, nullptr));
    ASSERT_TRUE(same.Build(captureVS, nullptr, nullptr));
    EXPECT_NE(one.ProgramId(), two.ProgramId());
    EXPECT_EQ(one.ProgramId(), same.ProgramId());

    GLint captured = 0;
    glGetProgramiv(two.ProgramId(), GL_TRANSFORM_FEEDBACK_VARYINGS, &captured);
    EXPECT_EQ(captured, 2);
    GLint mode = 0;
    glGetProgramiv(two.ProgramId(), GL_TRANSFORM_FEEDBACK_BUFFER_MODE, &mode);
    // Interleaved capture writes both outputs into one buffer: "first" at byte 0 and "second" at
    // byte 4, with 8 bytes per vertex.
    EXPECT_EQ(mode, GL_INTERLEAVED_ATTRIBS);
    one.Release();
    two.Release();
    same.Release();
}

TEST_F(ShaderProgramTest, TheSameSourcesInTwoContextsGiveTwoPrograms)
{
    ShaderProgram inFirst, inSecond;
    ASSERT_TRUE(inFirst.Build(kPassVS, kSolidFS));
    // Noted while the first context is still current; Context() answers with the other one after
    // the next step.
    void* first = Context();

    qelhost::GLContext other;
    ASSERT_TRUE(other.Create()) << other.Error();  // now current
    void* second = Context();
    ASSERT_NE(first, second);
    ASSERT_TRUE(inSecond.Build(kPassVS, kSolidFS));

    // A copy of the records in the order they were made, so index 0 belongs to the first context.
    // The GL names could be equal in both contexts, which is why the test tells the records apart
    // by context and not by program id.
    const std::vector<ffglex::SharedProgram> records = SharedProgramRegistry::Instance().Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].context, first);
    EXPECT_EQ(records[1].context, second);
    EXPECT_EQ(records[0].useCount, 1);
    EXPECT_EQ(records[1].useCount, 1);
    EXPECT_EQ(DrawSolid(inSecond, 0, 0, 1, 1), (qelhost::Colour8{0, 0, 255, 255}));

    // The order matters. A program is released while its own context is current, then that context
    // is destroyed, and the first one is made current again before any further GL call, as GL
    // calls need a current context.
    inSecond.Release();
    other.Destroy();
    ASSERT_TRUE(context.MakeCurrent());
    ASSERT_EQ(RecordCount(), 1u);
    EXPECT_TRUE(glIsProgram(inFirst.ProgramId()));
    EXPECT_EQ(DrawSolid(inFirst, 1, 1, 1, 1), (qelhost::Colour8{255, 255, 255, 255}));
    inFirst.Release();
    EXPECT_EQ(RecordCount(), 0u);
}

TEST_F(ShaderProgramTest, AProgramDeletedBehindTheRegistryIsNotReused)
{
    ShaderProgram stale, fresh;
    ASSERT_TRUE(stale.Build(kPassVS, kSolidFS));
    // Deleted directly in GL, so the registry still lists the program with one use. The next Build
    // with the same sources meets this record and must not hand out its dead name.
    glDeleteProgram(stale.ProgramId());

    ASSERT_TRUE(fresh.Build(kPassVS, kSolidFS));
    // The ids are not compared for inequality, because GL may give a deleted name out again. What
    // counts is that the new id names a living program and that it draws.
    EXPECT_TRUE(glIsProgram(fresh.ProgramId()));
    const std::vector<ffglex::SharedProgram> records = SharedProgramRegistry::Instance().Records();
    ASSERT_EQ(records.size(), 2u) << "the stale record stays, the new one is appended";
    EXPECT_EQ(records[1].program, fresh.ProgramId());
    EXPECT_EQ(DrawSolid(fresh, 1, 0, 1, 1), (qelhost::Colour8{255, 0, 255, 255}));
    fresh.Release();
    // Releasing the object whose GL program is long gone still has to take its record away, or the
    // count below would stay at 1.
    stale.Release();
    EXPECT_EQ(RecordCount(), 0u);
}

// ---- ownership ------------------------------------------------------------

// A program built and handed out by value, as a factory function would.
ShaderProgram Built(const char* vertex, const char* fragment)
{
    ShaderProgram program;
    // A fatal assertion cannot be used in a function that returns a value, so a failed build is
    // reported and the unbuilt object is returned.
    EXPECT_TRUE(program.Build(vertex, fragment));
    return program;
}

TEST_F(ShaderProgramTest, MoveConstructionHandsTheUseOver)
{
    ShaderProgram source;
    ASSERT_TRUE(source.Build(kPassVS, kSolidFS));
    // Fills the location cache before the move, so the drawing below also checks that the moved
    // object still finds its uniform.
    ASSERT_GE(source.UniformLocation("colour"), 0);
    const GLuint id = source.ProgramId();

    ShaderProgram moved(std::move(source));
    EXPECT_EQ(moved.ProgramId(), id);
    // Reading the moved-from object is deliberate: it must be left as an empty program, with id 0,
    // and remain usable.
    EXPECT_EQ(source.ProgramId(), 0u);
    EXPECT_FALSE(source.IsReady());
    EXPECT_EQ(UseCount(moved), 1) << "a move is no new use";
    source.Release();  // holds nothing: drops no use
    EXPECT_EQ(UseCount(moved), 1);
    EXPECT_EQ(DrawSolid(moved, 1, 1, 0, 1), (qelhost::Colour8{255, 255, 0, 255}));

    // The emptied object builds again and shares as any other.
    ASSERT_TRUE(source.Build(kPassVS, kSolidFS));
    // The same sources find the record that moved still holds, hence the same id and a count of 2.
    EXPECT_EQ(source.ProgramId(), id);
    EXPECT_EQ(UseCount(moved), 2);
    source.Release();
    moved.Release();
    EXPECT_TRUE(qeltest::LivePrograms().empty());
    EXPECT_EQ(RecordCount(), 0u);
}

TEST_F(ShaderProgramTest, MoveAssignmentReleasesTheProgramItReplaces)
{
    const std::string otherFS = std::string(kSolidFS) + "// other\n";
    ShaderProgram target, sharer, source;
    ASSERT_TRUE(target.Build(kPassVS, kSolidFS));
    ASSERT_TRUE(sharer.Build(kPassVS, kSolidFS));
    ASSERT_TRUE(source.Build(kPassVS, otherFS.c_str()));
    const GLuint shared = target.ProgramId();
    const GLuint other = source.ProgramId();
    // The starting point: target and sharer hold one program with two uses, and source holds the
    // other with one.
    ASSERT_EQ(UseCount(target), 2);

    // Over a shared program: only this object's use is dropped.
    target = std::move(source);
    EXPECT_EQ(target.ProgramId(), other);
    EXPECT_EQ(source.ProgramId(), 0u);
    // UseCount(target) now asks about the program taken from source, whose count stays 1, while
    // sharer is left as the single user of the first program, down from 2.
    EXPECT_EQ(UseCount(target), 1);
    EXPECT_EQ(UseCount(sharer), 1);
    source.Release();
    EXPECT_EQ(UseCount(target), 1);
    EXPECT_EQ(UseCount(sharer), 1);

    // Over the last use: the program and its record go.
    sharer = std::move(target);
    EXPECT_FALSE(glIsProgram(shared));
    // The program given up by sharer had no other user, so the one it received is the last one
    // alive.
    EXPECT_EQ(qeltest::LivePrograms(), std::vector<GLuint>{other});
    EXPECT_EQ(RecordCount(), 1u);
    EXPECT_EQ(UseCount(sharer), 1);
    EXPECT_EQ(DrawSolid(sharer, 0, 0, 1, 1), (qelhost::Colour8{0, 0, 255, 255}));

    // Onto itself: kept.
    ShaderProgram& alias = sharer;
    // A move that first released its target would drop the last use here and delete the very
    // program it is about to take over, so assignment to itself has to be recognised.
    sharer = std::move(alias);
    EXPECT_EQ(sharer.ProgramId(), other);
    EXPECT_EQ(UseCount(sharer), 1);

    sharer.Release();
    EXPECT_TRUE(qeltest::LivePrograms().empty());
    EXPECT_EQ(RecordCount(), 0u);
}

TEST_F(ShaderProgramTest, AReplacedProgramDoesNotLeakThroughADroppedTemporary)
{
    // The moved-from temporaries die without Release: nothing they held may
    // outlive them.
    ShaderProgram program;
    ASSERT_TRUE(program.Build(kPassVS, kSolidFS));
    const GLuint first = program.ProgramId();
    // The temporary brings a use with it and is destroyed at the end of the statement. The old
    // program must therefore be released by the assignment; merely swapping it into the temporary
    // would keep it alive unless the destructor released it.
    program = Built(kPassVS, (std::string(kSolidFS) + "// second\n").c_str());
    EXPECT_FALSE(glIsProgram(first));
    // Assigning an empty object works like a release: the "second" program had one use, so it goes
    // together with its record.
    program = ShaderProgram();
    EXPECT_FALSE(program.IsReady());
    EXPECT_TRUE(qeltest::LivePrograms().empty());
    EXPECT_EQ(RecordCount(), 0u);

    // A growing container moves its programs: the use count stays the number of objects.
    std::vector<ShaderProgram> programs;
    for (int i = 0; i < 5; ++i) {
        // When the vector runs out of room it moves the earlier programs to new storage and
        // destroys the emptied ones. Five objects must still mean five uses, however often that
        // happens on the way.
        programs.emplace_back();
        ASSERT_TRUE(programs.back().Build(kPassVS, kSolidFS));
    }
    EXPECT_EQ(UseCount(programs.front()), 5);
    for (ShaderProgram& p : programs)
        p.Release();
    EXPECT_TRUE(qeltest::LivePrograms().empty());
    EXPECT_EQ(RecordCount(), 0u);
}

// ---- uniforms -------------------------------------------------------------

PFNGLGETUNIFORMLOCATIONPROC realGetUniformLocation = nullptr;
// At namespace scope because the replacement is a plain function pointer and has no object in
// which to keep a count.
int uniformLocationQueries = 0;

// Must have exactly the type of the GL entry point, GLAPIENTRY included, since callers reach it
// through GLEW's function pointer.
GLint GLAPIENTRY CountingGetUniformLocation(GLuint program, const GLchar* name)
{
    ++uniformLocationQueries;
    return realGetUniformLocation(program, name);
}

// Routes glGetUniformLocation through a counter for the life of the object.
class CountUniformQueries {
public:
    CountUniformQueries()
    {
        // The real pointer is saved before it is replaced. Keep one counter alive at a time: a
        // second one would save the counting function as the real one, and the next query would
        // call itself without end.
        realGetUniformLocation = __glewGetUniformLocation;
        __glewGetUniformLocation = CountingGetUniformLocation;
        uniformLocationQueries = 0;
    }
    ~CountUniformQueries() { __glewGetUniformLocation = realGetUniformLocation; }
    // A copy would put the real function back when it died, while the first counter was still
    // meant to count.
    CountUniformQueries(const CountUniformQueries&) = delete;
    CountUniformQueries& operator=(const CountUniformQueries&) = delete;
};

TEST_F(ShaderProgramTest, UniformLocationsAreAskedOncePerNameAndProgram)
{
    ShaderProgram program;
    ASSERT_TRUE(program.Build(kPassVS, kSolidFS));
    // Starts after Build, so queries made while building are not part of the totals.
    CountUniformQueries counter;

    const GLint colour = program.UniformLocation("colour");
    EXPECT_GE(colour, 0);
    EXPECT_EQ(program.UniformLocation("colour"), colour);
    EXPECT_EQ(uniformLocationQueries, 1);

    EXPECT_EQ(program.UniformLocation("notDeclared"), -1);
    EXPECT_EQ(program.UniformLocation("notDeclared"), -1);
    // The answer -1 is cached like a valid location: the second request for "notDeclared" adds
    // nothing, so the total is one query for each of the two names.
    EXPECT_EQ(uniformLocationQueries, 2);

    // Setting an unknown name is ignored by GL: no error, the drawing is unchanged.
    {
        ffglex::ScopedProgramBinding use(program.ProgramId());
        program.SetUniform("notDeclared", 5.0f);
        EXPECT_EQ(qelhost::GLErrorText(), "");
    }
    EXPECT_EQ(uniformLocationQueries, 2);
    EXPECT_EQ(DrawSolid(program, 0, 1, 1, 1), (qelhost::Colour8{0, 255, 255, 255}));
    // DrawSolid sets "colour" by name, so the setters are seen to use the same cache as
    // UniformLocation.
    EXPECT_EQ(uniformLocationQueries, 2);

    // A new program starts with an empty cache.
    program.Release();
    ASSERT_TRUE(program.Build(kPassVS, (std::string(kSolidFS) + "// other\n").c_str()));
    EXPECT_GE(program.UniformLocation("colour"), 0);
    EXPECT_EQ(uniformLocationQueries, 3);

    // Taking an already shared program also starts afresh.
    ShaderProgram sharer;
    ASSERT_TRUE(sharer.Build(kPassVS, kSolidFS));
    // Query number 4: sharer looks up "colour" in its own first program.
    sharer.UniformLocation("colour");
    ASSERT_TRUE(sharer.Build(kPassVS, (std::string(kSolidFS) + "// other\n").c_str()));
    EXPECT_EQ(sharer.ProgramId(), program.ProgramId());
    // Query number 5. The object called program has already looked up this name in the same GL
    // program, yet sharer asks again, so the cache belongs to the object and is emptied when Build
    // takes another program.
    sharer.UniformLocation("colour");
    EXPECT_EQ(uniformLocationQueries, 5);
    sharer.Release();
    program.Release();
}

TEST_F(ShaderProgramTest, TypedSettersReachTheirUniforms)
{
    // The pixel column selects what is shown: gl_FragCoord.x lies at pixel centres, 0.5 to 3.5,
    // and int() cuts that to 0 to 3. One draw thus reads back the five uniforms.
    const char* fs = R"(#version 410 core
uniform float one;
uniform vec2 two;
uniform vec3 three;
uniform vec4 four;
uniform int whole;
out vec4 fragColor;
void main()
{
    vec4 values[4] = vec4[4](vec4(one, two, 0.0), vec4(three, 0.0), four, vec4(float(whole), 0.0, 0.0, 0.0));
    fragColor = values[int(gl_FragCoord.x)];
}
)";
    ShaderProgram program;
    ASSERT_TRUE(program.Build(kPassVS, fs));
    qelhost::RenderTarget target;
    // Four pixels wide, one per array entry, and in float format, because an 8-bit target would
    // clamp values such as 9.5 and 42 to 1.
    ASSERT_TRUE(target.Create(4, 1, GL_RGBA32F));
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise(false));
    {
        ffglex::ScopedFramebufferBinding fbo(target.FramebufferId(), ffglex::restorePrevious);
        glViewport(0, 0, 4, 1);
        ffglex::ScopedProgramBinding use(program.ProgramId());
        program.SetUniform("one", 0.5f);
        program.SetUniform("two", 1.5f, 2.5f);
        program.SetUniform("three", 3.5f, 4.5f, 5.5f);
        program.SetUniform("four", 6.5f, 7.5f, 8.5f, 9.5f);
        // The literal has to stay an integer: GL reports an error when a float is set on an int
        // uniform, and the value would not arrive.
        program.SetUniform("whole", 42);
        quad.Draw();
    }
    const qelhost::PictureF out = target.ReadF();
    // The test values are multiples of one half, which a float holds exactly, so comparing for
    // equality is sound.
    EXPECT_EQ(out.At(0, 0), (qelhost::ColourF{0.5f, 1.5f, 2.5f, 0.0f}));
    EXPECT_EQ(out.At(1, 0), (qelhost::ColourF{3.5f, 4.5f, 5.5f, 0.0f}));
    EXPECT_EQ(out.At(2, 0), (qelhost::ColourF{6.5f, 7.5f, 8.5f, 9.5f}));
    EXPECT_EQ(out.At(3, 0), (qelhost::ColourF{42.0f, 0.0f, 0.0f, 0.0f}));
    quad.Release();
    program.Release();
}

TEST_F(ShaderProgramTest, LocatedUniformsAreLookedUpOnceAndAMissingRequiredNameIsLoggedOnce)
{
    ShaderProgram program;
    ASSERT_TRUE(program.Build(kPassVS, kSolidFS));
    CountUniformQueries counter;
    ::testing::internal::CaptureStdout();
    const ffglex::Uniform colour = program.Require("colour");
    // Find and Require give the same kind of result for a missing name; the difference is the log
    // line, which Find leaves out. The log compared below therefore names "colr" and not
    // "notDeclared".
    const ffglex::Uniform optional = program.Find("notDeclared");
    program.Require("colr");
    program.Require("colr");
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(colour.Present());
    EXPECT_FALSE(optional.Present());
    EXPECT_EQ(log, "Uniform not in program: colr\n");
    // Taken as the base line once the lookups are done; the check after the drawing block compares
    // against it instead of fixing a number.
    const int queries = uniformLocationQueries;

    // Frames set through the located uniforms: no lookup, and a missing one
    // is ignored by GL without an error.
    {
        ffglex::ScopedProgramBinding use(program.ProgramId());
        optional.Set(3.0f);
        colour.Set(0.0f, 1.0f, 1.0f, 1.0f);
        EXPECT_EQ(qelhost::GLErrorText(), "");
        GLfloat value[4] = {};
        // Reads the value back from GL, which shows that the located uniform points at the real
        // "colour" and not merely at some valid location.
        glGetUniformfv(program.ProgramId(), colour.Location(), value);
        EXPECT_EQ(value[1], 1.0f);
        EXPECT_EQ(value[2], 1.0f);
    }
    EXPECT_EQ(uniformLocationQueries, queries);

    // Nothing is built: nothing is found and nothing is logged.
    ShaderProgram empty;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(empty.Require("colour").Present());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    program.Release();
}

// ---- arithmetic ------------------------------------------------------------

// x * y summed from the first component to the last, each product and sum
// rounded to float (volatile: no fused multiply-add).
float OrderedDot(const float* x, const float* y, int n)
{
    // Starts from the first product and not from zero, so n must be at least 1. For three
    // components the result is ((x0*y0 + x1*y1) + x2*y2), rounded after each step.
    volatile float sum = x[0] * y[0];
    for (int i = 1; i < n; ++i) {
        volatile float product = x[i] * y[i];
        sum = sum + product;
    }
    return sum;
}

// GLSL leaves the order of a dot product's sums to the implementation, and
// two implementations differ in the last bit on a quarter of these values;
// every program sums from the first component to the last, as written. The
// extension line must stay in front of the added functions.
TEST_F(ShaderProgramTest, DotProductsSumFromTheFirstComponentToTheLast)
{
    constexpr int kW = 64, kH = 32;
    qelhost::PictureF values(kW, kH);
    // A fixed seed gives the same values on every run, so a reported texel can be looked at again.
    // The unsigned arithmetic wraps at 32 bits by definition.
    uint32_t state = 12345u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24 gives 0 up to
        // but not including 1, and the scaling turns that into -1 up to but not including 3, so
        // sums with mixed signs occur.
        return static_cast<float>(state >> 8) / 16777216.0f * 4.0f - 1.0f;
    };
    for (qelhost::ColourF& v : values.pixels)
        v = qelhost::ColourF{next(), next(), next(), next()};
    qelhost::InputTexture input;
    ASSERT_TRUE(input.Create(values, GL_RGBA32F));
    input.SetFilter(GL_NEAREST);
    qelhost::RenderTarget target;
    // Full float precision is needed, as the test is about the last bit of each result and a
    // half-float or 8-bit target would round it away.
    ASSERT_TRUE(target.Create(kW, kH, GL_RGBA32F));

    ShaderProgram program;
    // One output channel per width of dot: vec3, vec4, vec2 and plain float. The operands are
    // swizzles and a constant, so the order has to hold for such arguments too.
    ASSERT_TRUE(program.Build(kPassVS, R"(#version 410 core
#extension GL_ARB_shading_language_420pack : enable
uniform sampler2D values;
out vec4 fragColor;
void main()
{
    vec4 v = texelFetch(values, ivec2(gl_FragCoord.xy), 0);
    fragColor = vec4(dot(v.xyz, vec3(0.299, 0.587, 0.114)), dot(v, v.wzyx), dot(v.xy, v.zw), dot(v.x, v.y));
}
)"));
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise(false));
    {
        ffglex::ScopedFramebufferBinding fbo(target.FramebufferId(), ffglex::restorePrevious);
        glViewport(0, 0, kW, kH);
        ffglex::ScopedProgramBinding use(program.ProgramId());
        glBindTexture(GL_TEXTURE_2D, input.Handle());
        // The sampler takes the number of the texture unit, not the texture handle; 0 is the unit
        // active by default.
        program.SetUniform("values", 0);
        quad.Draw();
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    quad.Release();
    program.Release();

    const qelhost::PictureF got = target.ReadF();
    const float luma[3] = {0.299f, 0.587f, 0.114f};
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const qelhost::ColourF& c = values.At(x, y);
            const float v[4] = {c.r, c.g, c.b, c.a}, reversed[4] = {c.a, c.b, c.g, c.r};
            // Repeats the four shader expressions in the same channel order. v + 2 points at the
            // third component, which gives dot(v.xy, v.zw), and the dot of two floats is just
            // their product.
            const float want[4] = {OrderedDot(v, luma, 3), OrderedDot(v, reversed, 4), OrderedDot(v, v + 2, 2),
                                   v[0] * v[1]};
            const qelhost::ColourF& g = got.At(x, y);
            const float have[4] = {g.r, g.g, g.b, g.a};
            // Compares exactly, without a tolerance. Each mismatch raises the count, but the first
            // four are the ones printed, so a wrong order does not flood the log with up to 8192
            // messages.
            for (int k = 0; k < 4; ++k)
                if (have[k] != want[k] && ++wrong <= 4)
                    ADD_FAILURE() << "texel " << x << "," << y << " dot " << k << ": " << have[k] << ", summed in order "
                                  << want[k];
        }
    EXPECT_EQ(wrong, 0) << "of " << 4 * kW * kH << " dot products";
}

}  // namespace
