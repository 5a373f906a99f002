#pragma once
// Small quickstart effects of the tests' own, registered as the plugin of the
// test binary, so that plugMain can be driven in-process without the real effect.
#include <string>

#include "host/FFGLPluginInfo.h"
#include "quickstart/Effect.h"

extern "C" FFMixed plugMain(uint32_t functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace testfx {

// The body every new TestEffect gets; tests set it before instantiating.
inline std::string& NextBody()
{
    static std::string body = "void main()\n{\n\tfragColor = texture(inputTexture, i_uv);\n}\n";
    return body;
}
inline bool& NextInitFails()
{
    static bool fails = false;
    return fails;
}
inline int& CleanCalls()
{
    static int calls = 0;
    return calls;
}

// Draws its input through a trivial body; "Gain" (range) and "Mode" (option)
// are there for the parameter uniforms.
class TestEffect : public ffglqs::Effect {
public:
    TestEffect()
    {
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, {0.0f, 2.0f}));
        AddParam(ffglqs::ParamOption::Create("Mode", {"First", "Second", "Third"}, 0));
        SetFragmentShader(NextBody());
    }
    FFResult Init() override { return NextInitFails() ? FF_FAIL : FF_SUCCESS; }
    void Clean() override { ++CleanCalls(); }
    bool QuadBuilt() const { return quad.VertexArray() != 0; }
    GLuint ProgramName() const { return shader.ProgramId(); }
};

}  // namespace testfx
