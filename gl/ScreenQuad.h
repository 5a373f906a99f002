#pragma once
// The full-screen quad every pass draws: two triangles covering clip space,
// attribute 0 (vPosition) three floats, attribute 1 (vUV) two floats.
#include <GL/glew.h>

namespace ffglex {

class ScreenQuad {
public:
    ScreenQuad() = default;
    ~ScreenQuad() = default;  // no GL call: owners Release in their GL teardown
    // One owner per pair of names: copies would delete them twice.
    ScreenQuad(const ScreenQuad&) = delete;
    ScreenQuad& operator=(const ScreenQuad&) = delete;
    // A move hands the names over and leaves the source empty; move assignment
    // first releases what the target holds.
    ScreenQuad(ScreenQuad&& other) noexcept;
    ScreenQuad& operator=(ScreenQuad&& other) noexcept;

    // The interleaved vertex table, u, v, x, y, z per vertex (120 bytes).
    // The normal table has v growing upwards, so passes sample unflipped.
    static const float kNormalVertices[30];
    static const float kFlippedVertices[30];

    // Makes the vertex array and buffer; false (with nothing left behind)
    // when GL gives no names.
    bool Initialise(bool flip = false);
    // Draws the six vertices; does nothing while the quad is not made.
    void Draw() const;
    // Deletes what was made; no GL call when nothing is held.
    void Release();

    GLuint VertexArray() const { return vertexArray; }
    GLuint VertexBuffer() const { return vertexBuffer; }

private:
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
};

}  // namespace ffglex
