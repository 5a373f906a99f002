#pragma once
// A quickstart plugin with one input texture.
#include "quickstart/Plugin.h"

namespace ffglqs {

class Effect : public Plugin {
public:
    explicit Effect(bool supportTopLeftTextureOrientation = false);

    // Binds input 0 to unit 0 as inputTexture, sets maxUV and draws the quad.
    FFResult Render(ProcessOpenGLStruct* frame) override;
};

}  // namespace ffglqs
