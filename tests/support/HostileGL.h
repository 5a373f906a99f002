/*
 * Captures GL state as named lists of integers, and puts a context into a state that spoils most
 * drawing unless a pass sets up its own. A test applies the host, captures, calls the plugin,
 * captures again and asks the first snapshot for its differences from the second. Applying has to
 * come before the first capture, or the host's own changes show up as the plugin's. Both halves
 * walk the same number of texture units, so each unit the host dirties is also compared. All of it
 * issues GL calls, the host's destructor included, so the context has to stay current until the
 * host is gone.
 */
#pragma once
// A host that leaves all of its GL state set when it calls the plugin: the
// fixed-function switches, masks, blend functions and modes a pass depends
// on, its own vertex array, buffers, program, textures and samplers.
// FullGLState records every one of them, so a test can check that a plugin
// call gave each back.
#include <GL/glew.h>

#include <string>
#include <vector>

namespace qeltest {

constexpr int kHostUnits = 16;

struct FullGLState {
    // Kept in capture order, because Differences pairs entries by position and not by name.
    std::vector<std::pair<std::string, std::vector<GLint>>> values;

    static FullGLState Capture()
    {
        FullGLState s;
        auto integers = [&s](const char* name, GLenum pname, int count) {
            // Starts at -1 so that a query GL rejects leaves a recognisable value. The count has
            // to cover all the integers GL writes for the name, such as 4 for the viewport.
            std::vector<GLint> v(static_cast<size_t>(count), -1);
            glGetIntegerv(pname, v.data());
            s.values.emplace_back(name, v);
        };
        auto enabled = [&s](const char* name, GLenum cap) {
            s.values.emplace_back(name, std::vector<GLint>{glIsEnabled(cap)});
        };
        enabled("cull face", GL_CULL_FACE);
        enabled("scissor test", GL_SCISSOR_TEST);
        enabled("depth test", GL_DEPTH_TEST);
        enabled("stencil test", GL_STENCIL_TEST);
        enabled("sRGB writes", GL_FRAMEBUFFER_SRGB);
        enabled("rasteriser discard", GL_RASTERIZER_DISCARD);
        enabled("logic op", GL_COLOR_LOGIC_OP);
        enabled("alpha to coverage", GL_SAMPLE_ALPHA_TO_COVERAGE);
        // Masks and blending are held per draw buffer and the plain queries report buffer 0 alone,
        // so a change to buffer 3 would go unnoticed. GL 3 and later guarantee at least 8 draw
        // buffers, which keeps indices 0 to 7 valid.
        for (GLuint i = 0; i < 8; ++i) {
            GLboolean mask[4] = {0, 0, 0, 0};
            glGetBooleani_v(GL_COLOR_WRITEMASK, i, mask);
            s.values.emplace_back("colour mask " + std::to_string(i),
                                  std::vector<GLint>{mask[0], mask[1], mask[2], mask[3]});
            s.values.emplace_back("blend " + std::to_string(i), std::vector<GLint>{glIsEnabledi(GL_BLEND, i)});
            std::vector<GLint> blendState;
            for (GLenum pname : {GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB,
                                 GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA}) {
                GLint v = -1;
                glGetIntegeri_v(pname, i, &v);
                blendState.push_back(v);
            }
            s.values.emplace_back("blend equations and functions " + std::to_string(i), blendState);
        }
        integers("polygon mode", GL_POLYGON_MODE, 1);
        integers("scissor box", GL_SCISSOR_BOX, 4);
        integers("draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING, 1);
        integers("read framebuffer", GL_READ_FRAMEBUFFER_BINDING, 1);
        integers("viewport", GL_VIEWPORT, 4);
        integers("program", GL_CURRENT_PROGRAM, 1);
        integers("vertex array", GL_VERTEX_ARRAY_BINDING, 1);
        integers("array buffer", GL_ARRAY_BUFFER_BINDING, 1);
        integers("pixel unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 1);
        integers("active texture", GL_ACTIVE_TEXTURE, 1);
        // Texture and sampler binding queries answer for the active unit, so the loop has to
        // switch units; the old one is kept to put back afterwards.
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        for (int unit = 0; unit < kHostUnits; ++unit) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            integers(("2D texture of unit " + std::to_string(unit)).c_str(), GL_TEXTURE_BINDING_2D, 1);
            integers(("sampler of unit " + std::to_string(unit)).c_str(), GL_SAMPLER_BINDING, 1);
        }
        // Without this the capture itself would leave unit 15 active and disturb the state it
        // measures.
        glActiveTexture(static_cast<GLenum>(active));
        return s;
    }

    // "" when equal, else "name: before -> after" for every differing value.
    std::string Differences(const FullGLState& after) const
    {
        std::string text;
        // Two captures hold the same names in the same order, so equal indices mean the same
        // state. A snapshot that was never filled has no entries and compares as equal.
        for (size_t i = 0; i < values.size() && i < after.values.size(); ++i) {
            if (values[i].second == after.values[i].second)
                continue;
            // Joins with commas, so a changed scissor box reads "scissor box: 0,0,2,2 ->
            // 0,0,64,36; ".
            auto join = [](const std::vector<GLint>& v) {
                std::string t;
                for (GLint x : v)
                    t += (t.empty() ? "" : ",") + std::to_string(x);
                return t;
            };
            text += values[i].first + ": " + join(values[i].second) + " -> " + join(after.values[i].second) + "; ";
        }
        return text;
    }
};

// GL objects of a host that keeps its own things bound while it calls the
// plugin. Made and set with the host's context current.
class HostileHost {
public:
    ~HostileHost() { Release(); }

    // Binds the host's objects and sets every switch a careless host leaves
    // on. The scissor box is 2 x 2 pixels at the origin.
    void Apply()
    {
        glGenVertexArrays(1, &vertexArray);
        // Bound before the attribute calls below, which store their settings, and the array buffer
        // they read from, in the current vertex array.
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &arrayBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
        glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        // A small buffer, as a host that streams video through buffers has bound.
        glGenBuffers(1, &unpackBuffer);
        // While this is bound, the pointer given to a texture upload is taken as an offset into
        // the buffer, so an upload from client memory goes wrong unless the plugin unbinds it
        // first.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
        textures.resize(kHostUnits);
        glGenTextures(kHostUnits, textures.data());
        for (int unit = 0; unit < kHostUnits; ++unit) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(GL_TEXTURE_2D, textures[static_cast<size_t>(unit)]);
            // A bound sampler overrides the texture's own filter and wrap settings, so a pass
            // expecting linear or clamped reads gets nearest and repeating ones.
            glBindSampler(static_cast<GLuint>(unit), sampler);
        }
        // Not unit 0, so code that binds a texture without choosing its unit replaces the host's
        // on unit 5.
        glActiveTexture(GL_TEXTURE5);

        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 2, 2);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_DST_ALPHA);
        // Reverse subtract gives destination minus source: opaque white over black is 0 * 0 - 1 *
        // 1 = -1, which a normalised target clamps to black. GL_MAX ignores the blend factors for
        // alpha.
        glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX);
        glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_NEVER);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_NEVER, 0, 0xFF);
        glEnable(GL_FRAMEBUFFER_SRGB);
        // On normalised targets a logic op replaces blending, so a pass has to switch off both.
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(GL_XOR);
    }

    // Everything back to GL's defaults, objects deleted.
    void Release()
    {
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glBlendEquation(GL_FUNC_ADD);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_COLOR_LOGIC_OP);
        for (int unit = 0; unit < kHostUnits; ++unit)
            glBindSampler(static_cast<GLuint>(unit), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        // Deleting a texture also unbinds it from the current context's units, so no unit needs
        // clearing first.
        if (!textures.empty())
            glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        textures.clear();
        for (GLuint* b : {&arrayBuffer, &unpackBuffer})
            if (*b)
                glDeleteBuffers(1, b);
        if (vertexArray)
            glDeleteVertexArrays(1, &vertexArray);
        if (sampler)
            glDeleteSamplers(1, &sampler);
        // Zeroed names make a second call skip the deletes, as when a test releases the host and
        // the destructor follows.
        arrayBuffer = unpackBuffer = vertexArray = sampler = 0;
    }

private:
    GLuint vertexArray = 0, arrayBuffer = 0, unpackBuffer = 0, sampler = 0;
    std::vector<GLuint> textures;
};

}  // namespace qeltest
