/*
 * Carries a quickstart plugin from GL setup through its frames to release. InitGL generates and
 * builds the program, ProcessOpenGL advances the clock, sends the uniforms and draws, and DeInitGL
 * frees the GL side. A parameter's position in params is its index everywhere: for the host, in
 * the generated declarations and in the cached uniform locations. Both uniform senders share that
 * cache, which is keyed by program id.
 */
#include "quickstart/Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "gl/ScopedBindings.h"
#include "platform/Platform.h"
#include "quickstart/FragmentSource.h"

namespace ffglqs {

// Only the variable's presence counts, so FX_DEMO_CLOCK=0 turns the clock on as well. A change to
// the environment after the first call has no effect.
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
    // GL may hand out a released program id again, so locations kept from an earlier build could
    // pass for those of the new program.
    frameUniforms.clear();
    std::string fragmentSource = GenerateFragmentSource(*this, fragmentCode);
    // Each failure below goes through DeInitGL, which calls Clean, so an override of Clean must
    // cope with Init having failed or never having run.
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
    // Init has already run at this point, so an override cannot count on this viewport being
    // stored. A null viewport leaves the stored one as it was.
    if (viewport)
        StoreViewport(*viewport);
    return FF_SUCCESS;
}

FFResult Plugin::DeInitGL()
{
    // The program and quad are released before Clean runs, so an override of Clean must not draw
    // with them.
    shader.Release();
    quad.Release();
    Clean();
    frameUniforms.clear();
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
    // The senders need the program current. It stays bound through Update, so an override can set
    // further uniforms there before Render draws.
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
    // Counted before anything is sent, so the first frame's shader sees 1.
    ++frame;
    if (DemoClockEnabled()) {
        // Host-locked: follows the host's transport, wraps every 4096 s.
        float t = static_cast<float>(std::fmod(GetHostTime(), 4096.0));
        float d = t - lastTime;
        // Steps are held to 0..0.25 s: host times 20.0, 20.1, 23.0 and 7.0 give about 0.1, then
        // 0.25, then 0 for the last three moves.
        if (d > 0.25f)
            deltaTime = 0.25f;
        else if (d > 0.0f)
            deltaTime = d;
        else
            deltaTime = 0.0f;
        time = t;
        lastTime = t;
    } else {
        // The start is subtracted before the conversion to float, so the size of the wall clock
        // value costs no precision. An elapsed 2500000000 ns becomes 2500 ms, then 2.5 s.
        float t = static_cast<float>(platform::WallClockNanoseconds() - start) / 1000000.0f / 1000.0f;
        deltaTime = t - lastTime;
        time = t;
        lastTime = t;
    }
}

// The returned reference points into a vector that a call for another program may grow or shift,
// so use it before asking for the next one.
const Plugin::FrameUniforms& Plugin::FrameUniformsOf(const ffglex::ShaderProgram& program)
{
    const GLuint id = program.ProgramId();
    // Comparing the counts makes an entry stale once a parameter is added, and keeps the per-index
    // access in SendParams within bounds.
    for (const FrameUniforms& u : frameUniforms)
        if (u.program == id && u.params.size() == params.size())
            return u;
    // Drops this program's stale entry before the new one is added, so a program has at most one.
    frameUniforms.erase(std::remove_if(frameUniforms.begin(), frameUniforms.end(),
                                       [id](const FrameUniforms& u) { return u.program == id; }),
                        frameUniforms.end());
    FrameUniforms u;
    u.program = id;
    u.time = program.Find("time");
    u.deltaTime = program.Find("deltaTime");
    u.frame = program.Find("frame");
    u.resolution = program.Find("resolution");
    u.bpm = program.Find("bpm");
    u.phase = program.Find("phase");
    u.inputTexture = program.Find("inputTexture");
    u.maxUV = program.Find("maxUV");
    u.params.reserve(params.size());
    for (const auto& p : params)
        u.params.push_back(program.Find(p->GetName().c_str()));
    frameUniforms.push_back(std::move(u));
    return frameUniforms.back();
}

void Plugin::SendDefaultUniforms(ffglex::ShaderProgram& program)
{
    const FrameUniforms& u = FrameUniformsOf(program);
    const FFGLViewportStruct& vp = GetViewport();
    u.time.Set(time);
    u.deltaTime.Set(deltaTime);
    u.frame.Set(static_cast<int>(frame));
    u.resolution.Set(static_cast<float>(vp.width), static_cast<float>(vp.height));
    u.bpm.Set(GetBpm());
    u.phase.Set(GetBarPhase());
}

void Plugin::SendParams(ffglex::ShaderProgram& program)
{
    const FrameUniforms& u = FrameUniformsOf(program);
    for (size_t i = 0; i < params.size(); ++i) {
        const uint32_t type = params[i]->GetType();
        const float v = params[i]->GetValue();
        // Anything but zero counts as true, so 0.2 and NaN both send 1.
        if (type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT)
            u.params[i].Set((v != 0.0f || std::isnan(v)) ? 1 : 0);
        else if (type == FF_TYPE_OPTION)
            u.params[i].Set(OptionIndex(v));  // the option the host shows
        else if (type != FF_TYPE_BUFFER)
            u.params[i].Set(v);
    }
}

void Plugin::AddParam(const std::shared_ptr<ParamRange>& param)
{
    // The current size is the new parameter's index, so the push_back at the end must add exactly
    // this parameter for the host's index to match its position.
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
    // Each element's value is its own index, which OptionIndex maps back to the same option:
    // element 2 has value 2.0.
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
    // The stored value can differ from the one given: an option parameter with three entries turns
    // 7.0 into 0, and the call still succeeds.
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
    // The type check above is what makes this downcast valid, since ParamText and ParamFile are
    // the kinds that carry these types. A null value clears the text.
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
    // The pointer refers to the parameter's own string, so it holds only until the text is set
    // again or the parameter is destroyed.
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
