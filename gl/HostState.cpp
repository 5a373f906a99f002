#include "gl/HostState.h"

namespace ffglex {

constexpr GLenum ScopedHostState::kSwitches[];

ScopedHostState::ScopedHostState()
{
    for (int i = 0; i < kSwitchCount; ++i) {
        switches[i] = glIsEnabled(kSwitches[i]);
        if (switches[i])
            glDisable(kSwitches[i]);
    }
    for (GLuint i = 0; i < kDrawBuffers; ++i) {
        blend[i] = glIsEnabledi(GL_BLEND, i);
        glGetBooleani_v(GL_COLOR_WRITEMASK, i, colourMask[i]);
    }
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    // Texture allocation without data would read from a bound unpack buffer.
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &pixelUnpackBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    for (GLuint unit = 0; unit < kUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures[unit]);
        glGetIntegerv(GL_SAMPLER_BINDING, &samplers[unit]);
        // The passes sample with their textures' own filtering and wrapping.
        if (samplers[unit] != 0)
            glBindSampler(unit, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

ScopedHostState::~ScopedHostState()
{
    for (GLuint unit = 0; unit < kUnits; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[unit]));
        if (samplers[unit] != 0)
            glBindSampler(unit, static_cast<GLuint>(samplers[unit]));
    }
    glActiveTexture(static_cast<GLenum>(activeTexture));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(pixelUnpackBuffer));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glBindVertexArray(static_cast<GLuint>(vertexArray));
    glUseProgram(static_cast<GLuint>(program));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));

    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
    for (GLuint i = 0; i < kDrawBuffers; ++i) {
        glColorMaski(i, colourMask[i][0], colourMask[i][1], colourMask[i][2], colourMask[i][3]);
        if (blend[i])
            glEnablei(GL_BLEND, i);
    }
    for (int i = 0; i < kSwitchCount; ++i)
        if (switches[i])
            glEnable(kSwitches[i]);
}

}  // namespace ffglex
