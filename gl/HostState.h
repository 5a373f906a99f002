#pragma once
// The host's GL state around one plugin call. Made at the start of a call
// that runs GL (instantiate, process, deinstantiate), it records the state the
// plugin's passes read or change and sets what they need (no culling,
// scissor, blending, depth or stencil test, logic op, sRGB writes or
// rasteriser discard; all colour channels written; filled polygons; no pixel
// unpack buffer or sampler objects); ended, it gives every recorded value
// back, so a call changes none of it.
#include <GL/glew.h>

namespace ffglex {

class ScopedHostState {
public:
    // Texture units 0 to kUnits - 1 are the ones the plugin binds.
    static constexpr int kUnits = 16;
    // Draw buffers whose blend switch and colour mask are kept.
    static constexpr int kDrawBuffers = 8;
    // Viewports whose rectangle, scissor box and scissor switch are kept
    // (as many as the context has, up to this).
    static constexpr int kViewports = 16;

    ScopedHostState();
    ~ScopedHostState();
    ScopedHostState(const ScopedHostState&) = delete;
    ScopedHostState& operator=(const ScopedHostState&) = delete;

private:
    // Switches the passes need off, with the host's settings.
    // The scissor test is kept per viewport.
    static constexpr GLenum kSwitches[] = {GL_CULL_FACE,        GL_DEPTH_TEST,
                                           GL_STENCIL_TEST,     GL_FRAMEBUFFER_SRGB,     GL_RASTERIZER_DISCARD,
                                           GL_COLOR_LOGIC_OP,   GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_COVERAGE,
                                           GL_SAMPLE_MASK};
    static constexpr int kSwitchCount = sizeof kSwitches / sizeof kSwitches[0];

    GLboolean switches[kSwitchCount];
    GLboolean blend[kDrawBuffers];
    GLboolean colourMask[kDrawBuffers][4];
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    int viewports = 1;  // kept by index when the context has viewport arrays
    GLfloat viewport[kViewports][4] = {};
    GLint scissorBox[kViewports][4] = {};
    GLboolean scissor[kViewports] = {};
    GLint program = 0;
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint pixelUnpackBuffer = 0;
    GLint activeTexture = GL_TEXTURE0;
    GLint textures[kUnits];
    GLint samplers[kUnits];
};

}  // namespace ffglex
