/*
 * Turns shader sources into linked GL programs and shares each one between the ShaderProgram
 * objects that ask for the same sources in the same context. Build makes a key from the sources,
 * asks the registry for a live program, and compiles, links and registers one only when there is
 * none. Release gives the use back, and the last use deletes the program. The registry's mutex
 * covers its list and use counts but not the ShaderProgram members, and building or releasing
 * needs the GL context to be current.
 */
#include "gl/ShaderProgram.h"

#include <algorithm>
#include <utility>

#include "platform/Platform.h"

namespace ffglex {
namespace {

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

const char* StagePrefix(GLenum stage)
{
    switch (stage) {
    case GL_VERTEX_SHADER:
        return "Vertex Shader error: ";
    case GL_GEOMETRY_SHADER:
        return "Geometry Shader error: ";
    default:
        return "Fragment Shader error: ";
    }
}

}  // namespace

std::string WithOrderedDot(const char* source)
{
    std::string text = source;
    size_t at = text.find("#version");
    if (at == std::string::npos)
        return text;
    // Counts the lines above the version line too, such as the empty first line of a raw string
    // literal, so that log numbers still match.
    int linesBefore = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    for (;;) {
        const size_t end = text.find('\n', at);
        // The version or extension line is the last one and has no line end, so there is no
        // following line to insert before.
        if (end == std::string::npos)
            return text;
        at = end + 1;
        ++linesBefore;
        // Indented extension lines count as well. A blank or comment line ends the run, so an
        // extension line after it comes behind the inserted code.
        const size_t first = text.find_first_not_of(" \t", at);
        if (first == std::string::npos || text.compare(first, 10, "#extension") != 0)
            break;
    }
    // kOrderedDot has to end with a line break, because the directive joined to it must start its
    // own line.
    text.insert(at, std::string(kOrderedDot) + "#line " + std::to_string(linesBefore + 1) + "\n");
    return text;
}

// ---- registry -------------------------------------------------------------

SharedProgramRegistry& SharedProgramRegistry::Instance()
{
    // Made on first use and never destroyed: a host may end its instances
    // from its own exit handlers, after the library's static objects are gone.
    static auto* registry = new SharedProgramRegistry;
    return *registry;
}

SharedProgram* SharedProgramRegistry::Acquire(void* context, const std::string& programKey)
{
    std::lock_guard<std::mutex> lock(mutex);
    // glIsProgram answers for the context current in GL, so the context passed in must be that
    // one, as it is in Build. It is asked last, only for a record whose context and key match.
    for (SharedProgram* record : records) {
        // A matching record whose program died with an earlier context that
        // had the same handle is skipped, not reused.
        if (record->context == context && record->programKey == programKey && glIsProgram(record->program)) {
            ++record->useCount;
            return record;
        }
    }
    return nullptr;
}

SharedProgram* SharedProgramRegistry::Add(void* context, const std::string& programKey, GLuint program)
{
    // Each record has its own allocation, so the pointer a ShaderProgram keeps stays valid when
    // the vector grows. Add does not look for an equal key: a dead record and its replacement can
    // stand in the list together.
    auto* record = new SharedProgram{context, programKey, program, 1};
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(record);
    return record;
}

void SharedProgramRegistry::Drop(SharedProgram* record)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // With two users, before is 2 and the record stays with a count of 1; with one user,
        // before is 1 and the record leaves the list.
        const int32_t before = record->useCount--;
        if (before > 1)
            return;
        records.erase(std::remove(records.begin(), records.end(), record), records.end());
    }
    // Off the list, the record can no longer be handed out by Acquire, so the GL calls and the
    // delete run without the lock.
    if (glIsProgram(record->program))
        glDeleteProgram(record->program);
    delete record;
}

std::vector<SharedProgram> SharedProgramRegistry::Records()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<SharedProgram> copies;
    copies.reserve(records.size());
    for (const SharedProgram* record : records)
        copies.push_back(*record);
    return copies;
}

int32_t SharedProgramRegistry::UseCount(void* context, GLuint program)
{
    // Makes no GL call, unlike Acquire, so a record whose program has died still reports its
    // count.
    std::lock_guard<std::mutex> lock(mutex);
    for (const SharedProgram* record : records)
        if (record->context == context && record->program == program)
            return record->useCount;
    return 0;
}

std::string MakeProgramKey(const char* vertex, const char* geometry, const char* fragment,
                           const std::vector<std::string>& feedbackVaryings)
{
    // A null source and an empty one give the same key, which fits CompileAndLink, where both
    // leave the geometry or fragment stage out. The separators keep parts from running together:
    // varyings "ab", "c" and "a", "bc" would otherwise look alike.
    std::string key;
    key += vertex ? vertex : "";
    key += '\x01';
    key += geometry ? geometry : "";
    key += '\x01';
    key += fragment ? fragment : "";
    key += '\x01';
    for (const std::string& name : feedbackVaryings) {
        key += name;
        key += '\x02';
    }
    return key;
}

// ---- program --------------------------------------------------------------

ShaderProgram::ShaderProgram(ShaderProgram&& other) noexcept
    : feedbackVaryings(std::move(other.feedbackVaryings)),
      vertexShader(std::exchange(other.vertexShader, 0)),
      geometryShader(std::exchange(other.geometryShader, 0)),
      fragmentShader(std::exchange(other.fragmentShader, 0)),
      program(std::exchange(other.program, 0)),
      uniformCache(std::move(other.uniformCache)),
      missingLogged(std::move(other.missingLogged)),
      shared(std::exchange(other.shared, nullptr))
{
    // The standard leaves moved-from containers valid but with unspecified contents, so they are
    // cleared to make the source truly empty.
    other.feedbackVaryings.clear();
    other.uniformCache.clear();
    other.missingLogged.clear();
}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept
{
    // Without this test, a self-move would release the program it is meant to keep.
    if (this == &other)
        return *this;
    // The old program must not ride along in the source: a moved-from
    // temporary is dropped without Release, and its program would leak.
    Release();
    feedbackVaryings = std::move(other.feedbackVaryings);
    other.feedbackVaryings.clear();
    vertexShader = std::exchange(other.vertexShader, 0);
    geometryShader = std::exchange(other.geometryShader, 0);
    fragmentShader = std::exchange(other.fragmentShader, 0);
    program = std::exchange(other.program, 0);
    uniformCache = std::move(other.uniformCache);
    other.uniformCache.clear();
    missingLogged = std::move(other.missingLogged);
    other.missingLogged.clear();
    shared = std::exchange(other.shared, nullptr);
    return *this;
}

bool ShaderProgram::Build(const char* vertexSource, const char* fragmentSource)
{
    return Build(vertexSource, nullptr, fragmentSource);
}

bool ShaderProgram::Build(const std::string& vertexSource, const std::string& fragmentSource)
{
    return Build(vertexSource.c_str(), nullptr, fragmentSource.c_str());
}

bool ShaderProgram::Build(const char* vertexSource, const char* geometrySource, const char* fragmentSource)
{
    if (IsEmpty(vertexSource))
        return false;
    // A missing fragment stage is accepted only for transform feedback. Both checks come before
    // Release, so a refused call keeps the old program; a later failure leaves the object empty.
    if (IsEmpty(fragmentSource) && feedbackVaryings.empty())
        return false;
    // Gives up the old use before asking for the new one. Rebuilding the same sources as their
    // only user therefore deletes the program and compiles it again.
    Release();

    // The context is matched along with the key, since a program name has no meaning in an
    // unrelated context.
    void* context = platform::CurrentGLContext();
    const std::string programKey = MakeProgramKey(vertexSource, geometrySource, fragmentSource, feedbackVaryings);

    SharedProgramRegistry& registry = SharedProgramRegistry::Instance();
    if (SharedProgram* record = registry.Acquire(context, programKey)) {
        program = record->program;
        shared = record;
        uniformCache.clear();
        return true;
    }

    if (!CompileAndLink(vertexSource, geometrySource, fragmentSource))
        return false;

    // The linked program keeps the code; the stage objects are no longer needed.
    for (GLuint* stage : {&vertexShader, &geometryShader, &fragmentShader}) {
        // Detached first, because GL only marks an attached shader for deletion and keeps it until
        // it is detached. Stages that were left out are 0 and skipped.
        if (*stage != 0) {
            glDetachShader(program, *stage);
            glDeleteShader(*stage);
            *stage = 0;
        }
    }
    // Registered only after a successful link, so Acquire never hands out a program that failed to
    // build.
    shared = registry.Add(context, programKey, program);
    return true;
}

bool ShaderProgram::CompileAndLink(const char* vertexSource, const char* geometrySource, const char* fragmentSource)
{
    // Each step runs only if the one before succeeded. Stage and program names go into the members
    // as they are made, so one Release at the end deletes whatever a failed build left.
    bool ok = CompileStage(GL_VERTEX_SHADER, vertexSource, vertexShader);
    if (ok && !IsEmpty(geometrySource))
        ok = CompileStage(GL_GEOMETRY_SHADER, geometrySource, geometryShader);
    if (ok && !IsEmpty(fragmentSource))
        ok = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, fragmentShader);
    if (ok)
        ok = Link();
    if (!ok)
        Release();
    return ok;
}

bool ShaderProgram::CompileStage(GLenum stage, const char* source, GLuint& shader)
{
    // Stored through the reference before compiling, so that a shader that fails to compile is
    // still deleted by the Release in CompileAndLink.
    shader = glCreateShader(stage);
    const std::string text = WithOrderedDot(source);
    const char* compiled = text.c_str();
    glShaderSource(shader, 1, &compiled, nullptr);
    glCompileShader(shader);

    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;

    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    logLength = std::max(logLength, 0);
    // GL's length counts the terminator; the extra byte keeps the buffer non-empty and terminated
    // even when the length is 0.
    std::string log(static_cast<size_t>(logLength) + 1, '\0');
    glGetShaderInfoLog(shader, logLength, nullptr, &log[0]);
    // Cuts the string at the first terminator, so no zero bytes end up in the log line.
    log.resize(std::char_traits<char>::length(log.c_str()));
    LogLine(StagePrefix(stage) + log);
    return false;
}

bool ShaderProgram::Link()
{
    uniformCache.clear();
    program = glCreateProgram();
    glAttachShader(program, vertexShader);
    if (geometryShader != 0)
        glAttachShader(program, geometryShader);
    if (fragmentShader != 0)
        glAttachShader(program, fragmentShader);

    // GL applies the list at link time, so it must be set before glLinkProgram. Interleaved
    // capture writes the outputs into one buffer in the order of this list.
    if (!feedbackVaryings.empty()) {
        std::vector<const char*> names;
        names.reserve(feedbackVaryings.size());
        for (const std::string& name : feedbackVaryings)
            names.push_back(name.c_str());
        glTransformFeedbackVaryings(program, static_cast<GLsizei>(names.size()), names.data(),
                                    GL_INTERLEAVED_ATTRIBS);
    }

    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return true;

    char log[1024] = {};
    GLsizei length = 0;
    // Longer logs are cut to fit. The clamp below keeps the terminator's index within 0 to 1023
    // whatever length comes back.
    glGetProgramInfoLog(program, 1023, &length, log);
    log[std::clamp<GLsizei>(length, 0, 1023)] = '\0';
    // Link failures share the fragment prefix.
    LogLine(std::string("Fragment Shader error: ") + log);
    return false;
}

void ShaderProgram::Release()
{
    // A shared program belongs to the registry: Drop decides whether it is deleted, and program is
    // set to 0 so that the last branch below does not delete it while others use it.
    if (shared != nullptr) {
        SharedProgram* record = shared;
        shared = nullptr;
        SharedProgramRegistry::Instance().Drop(record);
        program = 0;
    }
    // Non-zero only after a build that stopped partway, since a successful one has already deleted
    // its stages.
    for (GLuint* stage : {&vertexShader, &fragmentShader, &geometryShader}) {
        if (*stage != 0) {
            glDeleteShader(*stage);
            *stage = 0;
        }
    }
    // A program that never reached the registry, such as one whose link failed.
    if (program != 0) {
        glDeleteProgram(program);
        program = 0;
    }
    // Locations and logged names belong to the program given up; the next one starts afresh and
    // may log the same name again.
    uniformCache.clear();
    missingLogged.clear();
}

GLint ShaderProgram::UniformLocation(const std::string& name)
{
    auto found = uniformCache.find(name);
    if (found != uniformCache.end())
        return found->second;
    // A result of -1 is cached too, so a name the program lacks is also asked only once until
    // Release clears the cache.
    const GLint location = glGetUniformLocation(program, name.c_str());
    uniformCache.emplace(name, location);
    return location;
}

Uniform ShaderProgram::Find(const char* name) const
{
    // Without a program or a name the result is a Uniform at -1, whose setters have no effect.
    // Find bypasses the cache and asks GL on each call.
    if (program == 0 || name == nullptr)
        return Uniform();
    return Uniform(glGetUniformLocation(program, name));
}

Uniform ShaderProgram::Require(const char* name)
{
    const Uniform uniform = Find(name);
    // Nothing is logged when there is no program or no name, as the miss then says nothing about
    // the shader's text.
    if (!uniform.Present() && program != 0 && name != nullptr &&
        std::find(missingLogged.begin(), missingLogged.end(), name) == missingLogged.end()) {
        missingLogged.emplace_back(name);
        LogLine(std::string("Uniform not in program: ") + name);
    }
    return uniform;
}

// The location comes from this object's program while GL writes to the current one, so this
// program must be made current before any of these setters.
void ShaderProgram::SetUniform(const std::string& name, float value) { glUniform1f(UniformLocation(name), value); }

void ShaderProgram::SetUniform(const std::string& name, float x, float y) { glUniform2f(UniformLocation(name), x, y); }

void ShaderProgram::SetUniform(const std::string& name, float x, float y, float z)
{
    glUniform3f(UniformLocation(name), x, y, z);
}

void ShaderProgram::SetUniform(const std::string& name, float x, float y, float z, float w)
{
    glUniform4f(UniformLocation(name), x, y, z, w);
}

// Serves int, bool and sampler uniforms. The argument's type picks the overload: 1 comes here and
// 1.0f goes to the float setter, and GL rejects an integer set on a float uniform.
void ShaderProgram::SetUniform(const std::string& name, int value) { glUniform1i(UniformLocation(name), value); }

}  // namespace ffglex
