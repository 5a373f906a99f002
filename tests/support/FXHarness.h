#pragma once
// Drives an effect class in-process, as the entry point would, so that
// tests can look at the pipeline's state between frames; every call runs
// inside the entry point's scoped host state.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "effects/Shardwaltz.h"
#include "gl/HostState.h"
#include "tools/hostlib/HostGL.h"

namespace testfx {

template <typename Effect>
class EffectHarness {
public:
    ~EffectHarness() { Stop(); }

    // Constructs the effect from `args` and initialises its GL side for a viewport.
    template <typename... Args>
    bool Start(uint32_t width, uint32_t height, Args&&... args)
    {
        fx = std::make_unique<Effect>(std::forward<Args>(args)...);
        return InitGL(width, height);
    }
    // The same with `prepare` called on the effect before its GL side is made.
    template <typename Prepare>
    bool StartPrepared(uint32_t width, uint32_t height, Prepare prepare)
    {
        fx = std::make_unique<Effect>();
        prepare(*fx);
        return InitGL(width, height);
    }
    bool InitGL(uint32_t width, uint32_t height)
    {
        FFGLViewportStruct vp{0, 0, width, height};
        ffglex::ScopedHostState hostState;
        if (fx->InitGL(&vp) != FF_SUCCESS) {
            fx->DeInitGL();
            fx.reset();
            return false;
        }
        return true;
    }
    void Stop()
    {
        if (fx) {
            ffglex::ScopedHostState hostState;
            fx->DeInitGL();
        }
        fx.reset();
    }
    void Set(const char* name, float value)
    {
        const auto& params = fx->GetParams();
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i]->GetName() == name) {
                fx->SetFloatParameter(static_cast<uint32_t>(i), value);
                return;
            }
        ADD_FAILURE() << "the effect has no parameter " << name;
    }
    // One frame at the given host time into `output`, with the output bound
    // and its viewport set as a host does.
    FFResult FrameAt(double hostTime, const FFGLTextureStruct& input, const qelhost::RenderTarget& output)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, output.FramebufferId());
        glViewport(0, 0, output.Width(), output.Height());
        FFGLTextureStruct texture = input;
        FFGLTextureStruct* inputs[1] = {&texture};
        ProcessOpenGLStruct frame{1, inputs, output.FramebufferId()};
        fx->SetTime(hostTime);
        ++frames;
        ffglex::ScopedHostState hostState;
        return fx->ProcessOpenGL(&frame);
    }
    // One frame at host time frames / fps.
    FFResult Frame(const FFGLTextureStruct& input, const qelhost::RenderTarget& output)
    {
        return FrameAt(frames / fps, input, output);
    }

    std::unique_ptr<Effect> fx;
    int frames = 0;
    double fps = 60.0;
};

using FXHarness = EffectHarness<effects::ORVA_Shardwaltz>;

}  // namespace testfx
