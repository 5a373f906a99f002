#pragma once
// GLSL programs built from source texts held in the plugin. One linked program
// is shared by every ShaderProgram built from byte-identical sources in the
// same GL context; uniform locations are cached by name.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <GL/glew.h>

namespace ffglex {

// GLSL put after the version line of every shader a ShaderProgram compiles:
// `dot` summed from the first component to the last. Embedded from
// gl/OrderedDot.glsl.
extern const char kOrderedDot[];

// A shader text as ShaderProgram compiles it: kOrderedDot after the version
// line and the extension lines that follow it, then a line directive, so
// that the driver's log names the lines as written. A text without a version
// line is left as it is.
std::string WithOrderedDot(const char* source);

// One distinct linked program of one GL context.
struct SharedProgram {
    void* context = nullptr;  // the GL context current when it was built
    std::string programKey;   // the sources that built it
    GLuint program = 0;
    int32_t useCount = 0;     // ShaderProgram objects that use it
};

// The process-wide list of shared programs, in insertion order. Created on
// first use and never destroyed; the mutex guards the list and every use count.
class SharedProgramRegistry {
public:
    static SharedProgramRegistry& Instance();

    // The first record of this context and key whose program is still a
    // program object, with its use count increased; null when there is none.
    SharedProgram* Acquire(void* context, const std::string& programKey);
    // Appends a new record with use count 1 and returns it.
    SharedProgram* Add(void* context, const std::string& programKey, GLuint program);
    // Drops one use; when it was the last, removes the record, deletes its
    // program (if still a program object) and frees it.
    void Drop(SharedProgram* record);

    // Inspection: copies of the records, in list order.
    std::vector<SharedProgram> Records();
    // The use count of the record of this context holding this program; 0 when none.
    int32_t UseCount(void* context, GLuint program);

private:
    SharedProgramRegistry() = default;
    std::mutex mutex;
    std::vector<SharedProgram*> records;
};

// The key two builds must share to share a program: the sources separated by
// 0x01, then every transform-feedback varying followed by 0x02.
std::string MakeProgramKey(const char* vertex, const char* geometry, const char* fragment,
                           const std::vector<std::string>& feedbackVaryings);

// A uniform of one program, its location looked up once when the program is
// built. Setters act on the program that is current in GL; a uniform the
// program does not have (location -1) is set without effect, as GL defines.
class Uniform {
public:
    Uniform() = default;
    explicit Uniform(GLint location_) : location(location_) {}
    bool Present() const { return location >= 0; }
    GLint Location() const { return location; }
    void Set(float value) const { glUniform1f(location, value); }
    void Set(float x, float y) const { glUniform2f(location, x, y); }
    void Set(float x, float y, float z) const { glUniform3f(location, x, y, z); }
    void Set(float x, float y, float z, float w) const { glUniform4f(location, x, y, z, w); }
    void Set(int value) const { glUniform1i(location, value); }

private:
    GLint location = -1;
};

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram() = default;  // no GL call: owners Release in their GL teardown
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;
    // A move hands the program and its registry record over and leaves the
    // source empty; move assignment first releases what the target holds
    // (dropping its use of a shared program).
    ShaderProgram(ShaderProgram&& other) noexcept;
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;

    // Compiles, links and shares. Every stage is compiled with `dot` summed
    // from the first component to the last (gl/OrderedDot.glsl), so that
    // implementations agree to the bit. Geometry and fragment may be null or
    // empty (fragment only while feedbackVaryings names outputs). An empty
    // vertex source returns false and keeps whatever the object holds.
    bool Build(const char* vertexSource, const char* geometrySource, const char* fragmentSource);
    bool Build(const char* vertexSource, const char* fragmentSource);
    bool Build(const std::string& vertexSource, const std::string& fragmentSource);

    // Gives up the program; the object can be built again.
    void Release();

    bool IsReady() const { return program != 0; }
    GLuint ProgramId() const { return program; }

    // The location of a uniform of this program, asked of GL once per name
    // (-1 for names the program does not have).
    GLint UniformLocation(const std::string& name);

    // A uniform of the built program, for a struct of its locations filled
    // once after Build. `Require` logs a name the program lacks (once per
    // name and program, as a uniform the compiler removed or a typo does);
    // `Find` is for uniforms that some texts leave out.
    Uniform Find(const char* name) const;
    Uniform Require(const char* name);

    // Setters by name for the program that is current in GL (the location is
    // cached per name): for code that sets a uniform once, not per frame.
    void SetUniform(const std::string& name, float value);
    void SetUniform(const std::string& name, float x, float y);
    void SetUniform(const std::string& name, float x, float y, float z);
    void SetUniform(const std::string& name, float x, float y, float z, float w);
    void SetUniform(const std::string& name, int value);

    // Transform-feedback outputs, captured interleaved; set before Build.
    std::vector<std::string> feedbackVaryings;

private:
    bool CompileAndLink(const char* vertexSource, const char* geometrySource, const char* fragmentSource);
    bool CompileStage(GLenum stage, const char* source, GLuint& shader);
    bool Link();

    GLuint vertexShader = 0;
    GLuint geometryShader = 0;
    GLuint fragmentShader = 0;
    GLuint program = 0;
    std::unordered_map<std::string, GLint> uniformCache;
    std::vector<std::string> missingLogged;  // names Require has logged
    SharedProgram* shared = nullptr;
};

}  // namespace ffglex
