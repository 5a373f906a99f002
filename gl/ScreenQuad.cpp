/*
 * Holds the quad's two vertex tables and manages the vertex array and buffer that draw it.
 * Initialise uploads one table and records its layout in the vertex array, Draw then needs to bind
 * only that array, and Release deletes both names. A name of 0 means nothing is held, which Draw,
 * Release and the moves rely on.
 */
#include "gl/ScreenQuad.h"

#include <cstdint>
#include <utility>

namespace ffglex {

// clang-format off
const float ScreenQuad::kNormalVertices[30] = {
    0.0f, 1.0f,  -1.0f,  1.0f, 0.0f,
    1.0f, 1.0f,   1.0f,  1.0f, 0.0f,
    0.0f, 0.0f,  -1.0f, -1.0f, 0.0f,
    0.0f, 0.0f,  -1.0f, -1.0f, 0.0f,
    1.0f, 1.0f,   1.0f,  1.0f, 0.0f,
    1.0f, 0.0f,   1.0f, -1.0f, 0.0f,
};

// The same positions with v replaced by 1 - v: the top left corner (-1, 1) has v = 1 in the normal
// table and 0 here.
const float ScreenQuad::kFlippedVertices[30] = {
    0.0f, 0.0f,  -1.0f,  1.0f, 0.0f,
    1.0f, 0.0f,   1.0f,  1.0f, 0.0f,
    0.0f, 1.0f,  -1.0f, -1.0f, 0.0f,
    0.0f, 1.0f,  -1.0f, -1.0f, 0.0f,
    1.0f, 0.0f,   1.0f,  1.0f, 0.0f,
    1.0f, 1.0f,   1.0f, -1.0f, 0.0f,
};
// clang-format on

static_assert(sizeof ScreenQuad::kNormalVertices == 120, "six vertices of five floats");

ScreenQuad::ScreenQuad(ScreenQuad&& other) noexcept
    : vertexArray(std::exchange(other.vertexArray, 0u)), vertexBuffer(std::exchange(other.vertexBuffer, 0u))
{
}

ScreenQuad& ScreenQuad::operator=(ScreenQuad&& other) noexcept
{
    if (this != &other) {
        Release();
        vertexArray = std::exchange(other.vertexArray, 0u);
        vertexBuffer = std::exchange(other.vertexBuffer, 0u);
    }
    return *this;
}

// A quad that is already made must be released before this call, since the new names overwrite the
// members.
bool ScreenQuad::Initialise(bool flip)
{
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    // One name may exist without the other; Release deletes whichever is not 0.
    if (vertexArray == 0 || vertexBuffer == 0) {
        Release();
        return false;
    }

    constexpr GLsizei stride = 5 * sizeof(float);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kNormalVertices, flip ? kFlippedVertices : kNormalVertices,
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // The position follows u and v, so it starts 2 * 4 = 8 bytes into each 20-byte vertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(uintptr_t{8}));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    // The vertex array has noted the buffer for each attribute by now, so unbinding it here loses
    // nothing.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    return true;
}

void ScreenQuad::Draw() const
{
    if (vertexArray == 0 || vertexBuffer == 0)
        return;
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void ScreenQuad::Release()
{
    if (vertexBuffer != 0) {
        glDeleteBuffers(1, &vertexBuffer);
        vertexBuffer = 0;
    }
    if (vertexArray != 0) {
        glDeleteVertexArrays(1, &vertexArray);
        vertexArray = 0;
    }
}

}  // namespace ffglex
