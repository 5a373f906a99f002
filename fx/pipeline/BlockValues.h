#pragma once
// The per-block path of an effect whose pixels share values over the blocks
// of a square grid in P space: a small pass computes them once per block into
// a float texture, which the main program's block variants read once per
// pixel instead of computing them at every pixel.
#include <string>

#include <GL/glew.h>

#include "fx/pipeline/Stages.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// The blocks that pixels of a picture can fall in, with its block id at
// texel (0, 0) and the count of blocks across and down.
struct BlockGrid {
    int originX = 0, originY = 0;
    int columns = 0, rows = 0;
};

// The grid for a `width` x `height` picture (the main program's resolution)
// with blocks `blockSize` P units wide, when sample positions may move up to
// `reach` uv units off the picture (the inertial displacement); a block of
// margin on every side covers the rounding. False, with no grid, when a
// value is not finite or positive, or when the texture of `texelsPerBlock`
// texels per block would exceed `maxTextureSize` or a million texels.
bool BlockGridFor(float width, float height, float blockSize, float reach, int texelsPerBlock, int maxTextureSize,
                  BlockGrid& grid);

class BlockValues {
public:
    // Builds the block pass program, locates its uniforms and draws it once
    // into a small target, so that the renderer's compile happens here.
    bool Build(const std::string& vertexCode, const std::string& fragmentSource, const ffglex::ScreenQuad& quad);
    void Release();
    bool IsReady() const { return program.IsReady(); }
    ffglex::ShaderProgram& Program() { return program; }
    const EffectUniforms& Uniforms() const { return uniforms; }

    // Makes the texture for the grid (kept while it is large enough); false
    // when it cannot be made.
    bool Prepare(const BlockGrid& grid, int texelsPerBlock);
    // Draws the block values with the bound program, whose other uniforms and
    // textures the caller set, and restores the framebuffers and viewport.
    void Draw(const ffglex::ScreenQuad& quad);
    GLuint Texture() const { return texture.Texture(); }
    // The texture, which may be larger than the grid's texels.
    const ffglex::FramebufferTexture& Target() const { return texture; }
    const BlockGrid& Grid() const { return grid; }
    int TexelsPerBlock() const { return texels; }

private:
    ffglex::ShaderProgram program;
    EffectUniforms uniforms;
    ffglex::FramebufferTexture texture;
    BlockGrid grid;
    int texels = 1;
};

}  // namespace fx
