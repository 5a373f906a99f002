#pragma once
// The full-screen quad every pass draws: two triangles covering clip space,
// attribute 0 (vPosition) three floats, attribute 1 (vUV) two floats.
#include <GL/glew.h>

namespace ffglex {

class ScreenQuad {
public:
    // The interleaved vertex table, u, v, x, y, z per vertex (120 bytes).
    // The normal table has v growing upwards, so passes sample unflipped.
    static const float kNormalVertices[30];
    static const float kFlippedVertices[30];

    // Makes the vertex array and buffer; false (with nothing left behind)
    // when GL gives no names.
    bool Initialise(bool flip = false);
    // Draws the six vertices; does nothing while the quad is not made.
    void Draw() const;
    void Release();

    GLuint VertexArray() const { return vertexArray; }
    GLuint VertexBuffer() const { return vertexBuffer; }

private:
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
};

}  // namespace ffglex
