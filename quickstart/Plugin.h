#pragma once
// The quickstart plugin: parameter objects, a generated fragment program and
// the per-frame cycle (clock, built-in uniforms, one uniform per parameter).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "host/FFGLPlugin.h"
#include "quickstart/Params.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    explicit Plugin(bool supportTopLeftTextureOrientation = false);
    ~Plugin() override;

    // Host operations.
    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    FFMixed GetParameterDisplay(uint32_t index) override;
    FFResult SetFloatParameter(uint32_t index, float value) override;
    FFResult SetTextParameter(uint32_t index, const char* value) override;
    float GetFloatParameter(uint32_t index) override;
    FFMixed GetTextParameter(uint32_t index) override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;
    void SetSampleRate(uint32_t rate) override;

    // Quickstart operations.
    virtual FFResult Init();
    virtual void Update();
    virtual FFResult Render(ProcessOpenGLStruct* frame);
    virtual void Clean();

    void AddParam(const std::shared_ptr<ParamRange>& param);
    void AddParam(const std::shared_ptr<ParamOption>& param);
    // First parameter whose name equals the text exactly, or empty.
    std::shared_ptr<Param> GetParam(const std::string& name) const;
    const std::vector<std::shared_ptr<Param>>& GetParams() const { return params; }

    // The built-in uniforms and one uniform per parameter, on `program`,
    // which must be current. Their locations are looked up at the first call
    // for a program and kept until the GL side is released.
    void SendDefaultUniforms(ffglex::ShaderProgram& program);
    void SendParams(ffglex::ShaderProgram& program);

    // The quickstart's uniforms of one program; every one may be absent.
    struct FrameUniforms {
        GLuint program = 0;
        ffglex::Uniform time, deltaTime, frame, resolution, bpm, phase;
        ffglex::Uniform inputTexture, maxUV;  // an effect's input
        std::vector<ffglex::Uniform> params;   // one per parameter, in order
    };
    const FrameUniforms& FrameUniformsOf(const ffglex::ShaderProgram& program);

    void SetFragmentShader(const std::string& code) { fragmentCode = code; }
    const std::string& GetFragmentShader() const { return fragmentCode; }
    const std::string& GetFragmentHeader() const { return fragmentHeader; }
    const std::string& GetVertexCode() const { return vertexCode; }

    float GetTime() const { return time; }
    float GetDeltaTime() const { return deltaTime; }
    uint32_t GetFrame() const { return frame; }

protected:
    void UpdateTime();

    std::string fragmentCode;
    std::vector<std::shared_ptr<Param>> params;
    ffglex::ShaderProgram shader;  // the layer program
    ffglex::ScreenQuad quad;
    float time = 0.0f;
    float deltaTime = 0.0f;
    float lastTime = 0.0f;
    uint32_t frame = 0;
    int64_t start;  // wall clock at construction, nanoseconds
    std::string fragmentHeader;
    std::string vertexCode;

private:
    std::vector<FrameUniforms> frameUniforms;  // by program, emptied when the GL side is made or released
};

// Whether FX_DEMO_CLOCK is set; read once per process.
bool DemoClockEnabled();

// Factory for a plugin information record: makes one instance of T.
template <typename T>
uint32_t CreateInstance(CFFGLPlugin** instance)
{
    *instance = new T();
    return *instance ? FF_SUCCESS : FF_FAIL;
}

}  // namespace ffglqs
