#include "quickstart/Plugin.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "gl/ScopedBindings.h"
#include "platform/Platform.h"
#include "quickstart/FragmentSource.h"

namespace ffglqs {

bool DemoClockEnabled()
{
    static std::once_flag once;
    static bool enabled = false;
    std::call_once(once, [] { enabled = std::getenv("FX_DEMO_CLOCK") != nullptr; });
    return enabled;
}

Plugin::Plugin(bool supportTopLeftTextureOrientation)
    : CFFGLPlugin(supportTopLeftTextureOrientation), start(platform::WallClockNanoseconds()),
      fragmentHeader(kBaseHeaderFS)
{
}

Plugin::~Plugin() = default;

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport)
{
    std::string fragmentSource = GenerateFragmentSource(*this, fragmentCode);
    if (!shader.Build(vertexCode, fragmentSource)) {
        DeInitGL();
        return FF_FAIL;
    }
    if (!quad.Initialise(false)) {
        DeInitGL();
        return FF_FAIL;
    }
    if (Init() == FF_FAIL) {
        DeInitGL();
        return FF_FAIL;
    }
    if (viewport)
        StoreViewport(*viewport);
    return FF_SUCCESS;
}

FFResult Plugin::DeInitGL()
{
    shader.Release();
    quad.Release();
    Clean();
    return FF_SUCCESS;
}

FFResult Plugin::Init() { return FF_SUCCESS; }
void Plugin::Update() {}
void Plugin::Clean() {}

FFResult Plugin::Render(ProcessOpenGLStruct*)
{
    ffglex::ScopedProgramBinding bind(shader.ProgramId());
    quad.Draw();
    return FF_SUCCESS;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* frameRecord)
{
    // The entry point gives the host its GL state back (ffglex::ScopedHostState).
    UpdateTime();
    glUseProgram(shader.ProgramId());
    SendDefaultUniforms(shader);
    SendParams(shader);
    Update();
    FFResult result = Render(frameRecord);
    glUseProgram(0);
    return result;
}

void Plugin::SetSampleRate(uint32_t rate) { StoreSampleRate(rate); }

void Plugin::UpdateTime()
{
    ++frame;
    if (DemoClockEnabled()) {
        // Host-locked: follows the host's transport, wraps every 4096 s.
        float t = static_cast<float>(std::fmod(GetHostTime(), 4096.0));
        float d = t - lastTime;
        if (d > 0.25f)
            deltaTime = 0.25f;
        else if (d > 0.0f)
            deltaTime = d;
        else
            deltaTime = 0.0f;
        time = t;
        lastTime = t;
    } else {
        float t = static_cast<float>(platform::WallClockNanoseconds() - start) / 1000000.0f / 1000.0f;
        deltaTime = t - lastTime;
        time = t;
        lastTime = t;
    }
}

void Plugin::SendDefaultUniforms(ffglex::ShaderProgram& program)
{
    const FFGLViewportStruct& vp = GetViewport();
    program.SetUniform("time", time);
    program.SetUniform("deltaTime", deltaTime);
    program.SetUniform("frame", static_cast<int>(frame));
    program.SetUniform("resolution", static_cast<float>(vp.width), static_cast<float>(vp.height));
    program.SetUniform("bpm", GetBpm());
    program.SetUniform("phase", GetBarPhase());
}

void Plugin::SendParams(ffglex::ShaderProgram& program)
{
    for (const auto& p : params) {
        uint32_t type = p->GetType();
        float v = p->GetValue();
        if (type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT)
            program.SetUniform(p->GetName(), (v != 0.0f || std::isnan(v)) ? 1 : 0);
        else if (type == FF_TYPE_OPTION)
            program.SetUniform(p->GetName(), OptionIndex(v));  // the option the host shows
        else if (type != FF_TYPE_BUFFER)
            program.SetUniform(p->GetName(), v);
    }
}

void Plugin::AddParam(const std::shared_ptr<ParamRange>& param)
{
    uint32_t n = static_cast<uint32_t>(params.size());
    float v = param->GetValue();
    SetParamInfo(n, param->GetName(), param->GetType(), v);
    if (v < 0.0f || v > 1.0f)
        SetParamDefault(n, v);  // the host sees the unclamped initial value
    SetParamRange(n, param->GetMin(), param->GetMax());
    params.push_back(param);
}

void Plugin::AddParam(const std::shared_ptr<ParamOption>& param)
{
    uint32_t n = static_cast<uint32_t>(params.size());
    const auto& options = param->GetOptions();
    SetOptionParamInfo(n, param->GetName(), static_cast<uint32_t>(options.size()), param->GetValue());
    for (size_t i = 0; i < options.size(); ++i)
        SetParamElementInfo(n, static_cast<uint32_t>(i), options[i], static_cast<float>(i));
    params.push_back(param);
}

std::shared_ptr<Param> Plugin::GetParam(const std::string& name) const
{
    for (const auto& p : params)
        if (p->GetName() == name)
            return p;
    return nullptr;
}

FFResult Plugin::SetFloatParameter(uint32_t index, float value)
{
    if (index >= params.size())
        return FF_FAIL;
    params[index]->SetValue(value);
    return FF_SUCCESS;
}

float Plugin::GetFloatParameter(uint32_t index)
{
    return index < params.size() ? params[index]->GetValue() : 0.0f;
}

FFResult Plugin::SetTextParameter(uint32_t index, const char* value)
{
    if (index >= params.size())
        return FF_FAIL;
    uint32_t type = params[index]->GetType();
    if (type != FF_TYPE_TEXT && type != FF_TYPE_FILE)
        return FF_FAIL;
    static_cast<ParamText*>(params[index].get())->SetText(value);
    return FF_SUCCESS;
}

FFMixed Plugin::GetTextParameter(uint32_t index)
{
    if (index >= params.size())
        return FFNumber(FF_FAIL);
    uint32_t type = params[index]->GetType();
    if (type != FF_TYPE_TEXT && type != FF_TYPE_FILE)
        return FFNumber(FF_FAIL);
    return FFPointer(static_cast<ParamText*>(params[index].get())->GetText().c_str());
}

FFMixed Plugin::GetParameterDisplay(uint32_t index)
{
    if (index >= params.size())
        return FFNumber(FF_FAIL);
    uint32_t type = params[index]->GetType();
    if (type == FF_TYPE_TEXT || type == FF_TYPE_FILE)
        return FFNumber(FF_FAIL);
    return FFPointer(FormatParameterDisplay(params[index]->GetValue()));
}

}  // namespace ffglqs
