/*
 * Turns a picture size and block size into a bounded grid of block ids, then renders one row of
 * texels per block row into a float texture. Build has to succeed before the rest is useful. Each
 * frame BlockGridFor yields the grid, Prepare stores it and secures the texture, and Draw renders
 * from that stored grid with the program the caller has bound.
 */
#include "fx/pipeline/BlockValues.h"

#include <cmath>

#include "fx/pipeline/PassUtil.h"
#include "gl/ScopedBindings.h"

namespace fx {

bool BlockGridFor(float width, float height, float blockSize, float reach, int texelsPerBlock, int maxTextureSize,
                  BlockGrid& grid)
{
    grid = BlockGrid{};
    // The comparisons sit inside a negation so that NaN, which fails every comparison, is rejected
    // too; infinities need the separate tests.
    if (!(width >= 1.0f && height >= 1.0f && blockSize > 0.0f && reach >= 0.0f && texelsPerBlock > 0) ||
        !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(blockSize) || !std::isfinite(reach))
        return false;
    // P = (uv.x * aspect, uv.y), uv within [-reach, 1 + reach].
    const double aspect = static_cast<double>(width) / static_cast<double>(height);
    const double low = -static_cast<double>(reach), high = 1.0 + static_cast<double>(reach);
    const double bs = blockSize;
    // At 1920 x 1080 with blocks of 0.125 and no reach, x runs from -1 to 15 and y from -1 to 9:
    // 17 columns, 11 rows, origin (-1, -1).
    const double x0 = std::floor(low * aspect / bs) - 1.0, x1 = std::floor(high * aspect / bs) + 1.0;
    const double y0 = std::floor(low / bs) - 1.0, y1 = std::floor(high / bs) + 1.0;
    const double columns = x1 - x0 + 1.0, rows = y1 - y0 + 1.0;
    // Checked in double before the casts below, since a tiny block size can give counts that no
    // int holds.
    if (columns * texelsPerBlock > maxTextureSize || rows > maxTextureSize ||
        columns * texelsPerBlock * rows > 1048576.0)
        return false;
    grid = BlockGrid{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(columns), static_cast<int>(rows)};
    return true;
}

bool BlockValues::Build(const std::string& vertexCode, const std::string& fragmentSource,
                        const ffglex::ScreenQuad& quad)
{
    if (!program.Build(vertexCode, fragmentSource))
        return false;
    uniforms.Locate(program);
    // The first draw compiles for the formats it meets: float values from
    // an 8-bit input and the float motion field, linear filtering.
    ffglex::FramebufferTexture target, picture, field;
    if (target.Initialise(4, 3, GL_RGBA32F) && picture.Initialise(3, 3, GL_RGBA8) &&
        field.Initialise(3, 3, GL_RGBA16F)) {
        const Viewport saved = Viewport::Current();
        GLint hostActiveTexture = GL_TEXTURE0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &hostActiveTexture);
        {
            ffglex::ScopedProgramBinding bound(program.ProgramId());
            TextureUnits units;
            uniforms.Bind(units, MainInput::Input, picture.Texture());
            uniforms.Bind(units, MainInput::Motion, field.Texture());
            uniforms.blockTexels.Set(2);
            DrawPass(quad, target);
        }
        saved.Apply();
        glActiveTexture(static_cast<GLenum>(hostActiveTexture));
    }
    target.Release();
    picture.Release();
    field.Release();
    return true;
}

void BlockValues::Release()
{
    program.Release();
    texture.Release();
    grid = BlockGrid{};
}

bool BlockValues::Prepare(const BlockGrid& grid_, int texelsPerBlock)
{
    // Stored before the texture is secured, so after a false return the grid is already the new
    // one.
    grid = grid_;
    texels = texelsPerBlock;
    const int width = grid.columns * texels;
    if (texture.FramebufferId() != 0 && texture.Width() >= width && texture.Height() >= grid.rows)
        return true;
    // Some room to spare, so that moving the block size slider does not make
    // a texture every frame.
    return MakeTarget(texture, width + width / 4, grid.rows + grid.rows / 4, GL_RGBA32F);
}

void BlockValues::Draw(const ffglex::ScreenQuad& quad)
{
    const Viewport saved = Viewport::Current();
    uniforms.blockOrigin.Set(static_cast<float>(grid.originX), static_cast<float>(grid.originY));
    uniforms.blockTexels.Set(texels);
    // Covers only the grid's own texels, not the spare room Prepare added.
    DrawPass(quad, texture.FramebufferId(), grid.columns * texels, grid.rows);
    saved.Apply();
}

}  // namespace fx
