#pragma once
// Drives the real effect class in-process, as the entry point would, so that
// tests can look at the pipeline's state between frames.
#include <memory>

#include "effects/Shardwaltz.h"
#include "tools/hostlib/HostGL.h"

namespace testfx {

class FXHarness {
public:
    ~FXHarness() { Stop(); }

    // Constructs the effect and initialises its GL side for a viewport.
    bool Start(uint32_t width, uint32_t height)
    {
        fx = std::make_unique<ORVA_Shardwaltz>();
        FFGLViewportStruct vp{0, 0, width, height};
        if (fx->InitGL(&vp) != FF_SUCCESS) {
            fx->DeInitGL();
            fx.reset();
            return false;
        }
        return true;
    }
    void Stop()
    {
        if (fx)
            fx->DeInitGL();
        fx.reset();
    }
    void Set(const char* name, float value)
    {
        const auto& params = fx->GetParams();
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i]->GetName() == name)
                fx->SetFloatParameter(static_cast<uint32_t>(i), value);
    }
    // One frame into `output` at host time frames / fps, with the output
    // bound and its viewport set as a host does.
    FFResult Frame(const FFGLTextureStruct& input, const qelhost::RenderTarget& output)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, output.Framebuffer());
        glViewport(0, 0, output.Width(), output.Height());
        FFGLTextureStruct texture = input;
        FFGLTextureStruct* inputs[1] = {&texture};
        ProcessOpenGLStruct frame{1, inputs, output.Framebuffer()};
        fx->SetTime(frames / fps);
        ++frames;
        return fx->ProcessOpenGL(&frame);
    }

    std::unique_ptr<ORVA_Shardwaltz> fx;
    int frames = 0;
    double fps = 60.0;
};

}  // namespace testfx
