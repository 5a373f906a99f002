/*
 * Records the host's GL state, puts the context into the state the plugin's passes expect, and
 * gives the recorded values back when the object ends. The constructor reads each setting before
 * changing it, and the destructor works from the recorded members alone. The switches and blending
 * are only ever turned back on, so code run in between must leave them off. Both ends issue GL
 * calls, so the same context must be current for both.
 */
#include "gl/HostState.h"

#include <algorithm>

namespace ffglex {

constexpr GLenum ScopedHostState::kSwitches[];

ScopedHostState::ScopedHostState()
{
    for (int i = 0; i < kSwitchCount; ++i) {
        // A switch that was off gets no call at either end; one that was on is turned off here and
        // on again in the destructor.
        switches[i] = glIsEnabled(kSwitches[i]);
        if (switches[i])
            glDisable(kSwitches[i]);
    }
    // Read per draw buffer before the calls below, because glDisable(GL_BLEND) and glColorMask
    // overwrite the setting of every buffer at once.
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
    // glViewport and glDisable(GL_SCISSOR_TEST), which the passes use, set
    // every viewport index; the host's values of each index are kept.
    GLint maxViewports = 1;
    // GLEW leaves an entry point null when the context lacks it, so all four are tested before
    // use; if one is null the count stays 1 and the calls without an index serve.
    if (glViewportArrayv && glScissorArrayv && glGetFloati_v && glGetIntegeri_v)
        glGetIntegerv(GL_MAX_VIEWPORTS, &maxViewports);
    // A context reporting 32 viewports gives 16, the size of the arrays; one reporting 1 takes the
    // branch without indices.
    viewports = maxViewports > 1 ? std::min<int>(maxViewports, kViewports) : 1;
    if (viewports > 1) {
        for (GLuint i = 0; i < static_cast<GLuint>(viewports); ++i) {
            glGetFloati_v(GL_VIEWPORT, i, viewport[i]);
            glGetIntegeri_v(GL_SCISSOR_BOX, i, scissorBox[i]);
            scissor[i] = glIsEnabledi(GL_SCISSOR_TEST, i);
        }
    } else {
        GLint view[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, view);
        for (int c = 0; c < 4; ++c)
            viewport[0][c] = static_cast<GLfloat>(view[c]);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox[0]);
        scissor[0] = glIsEnabled(GL_SCISSOR_TEST);
    }
    glDisable(GL_SCISSOR_TEST);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    // Texture allocation without data would read from a bound unpack buffer.
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &pixelUnpackBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    // GL answers both binding queries for the active unit, so each unit is made active first; the
    // host's own active unit has to be read before this loop.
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
    if (viewports > 1) {
        // The rows lie back to back, so the address of the first hands over all of them: 16
        // viewports are 64 floats.
        glViewportArrayv(0, viewports, viewport[0]);
        glScissorArrayv(0, viewports, scissorBox[0]);
        for (GLuint i = 0; i < static_cast<GLuint>(viewports); ++i) {
            if (scissor[i])
                glEnablei(GL_SCISSOR_TEST, i);
            else
                glDisablei(GL_SCISSOR_TEST, i);
        }
    } else {
        glViewport(static_cast<GLint>(viewport[0][0]), static_cast<GLint>(viewport[0][1]),
                   static_cast<GLsizei>(viewport[0][2]), static_cast<GLsizei>(viewport[0][3]));
        glScissor(scissorBox[0][0], scissorBox[0][1], scissorBox[0][2], scissorBox[0][3]);
        if (scissor[0])
            glEnable(GL_SCISSOR_TEST);
    }
    // Set through two targets, since the host may draw to one framebuffer and read from another;
    // GL_FRAMEBUFFER would set both to the same one.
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
