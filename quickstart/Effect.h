#pragma once
// A quickstart plugin with one input texture.
#include "quickstart/Plugin.h"

namespace ffglqs {

class Effect : public Plugin {
public:
    explicit Effect(bool supportTopLeftTextureOrientation = false);

    // Binds input 0 to unit 0 as inputTexture, sets maxUV and draws the quad.
    FFResult Render(ProcessOpenGLStruct* frame) override;

    // The frame's first input, or null when the record lists none or it has
    // no texture area to sample (a zero hardware size).
    static const FFGLTextureStruct* FirstInput(const ProcessOpenGLStruct* frame);
};

}  // namespace ffglqs
