/*
 * Sorts the square cells of the render area by the physics field near them, so that different
 * programs can each draw only the cells they are wanted in. Prepare fixes the grid and a marks
 * texture with one texel per cell. Mark then reduces the field to blocks and, from the blocks
 * within reach, writes each cell's marks, with the tube's in a second channel when its blocks
 * exist. Draw covers the grid in batches, one scissor rectangle per cell, for a program from
 * BuildCellProgram. The order is Build, Prepare, Mark, Draw; the last two methods read the marks
 * back to the CPU.
 */
#include "fx/pipeline/InertiaTiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fx/pipeline/PassUtil.h"
#include "fx/pipeline/QuadShaders.h"
#include "gl/ScopedBindings.h"

namespace fx {

// Needs a current context with GLEW initialised: entry points the driver lacks are null there. The
// count starts at 0, so a failed query also answers false.
bool InertiaTiles::Supported()
{
    if (!glScissorArrayv || !glViewportArrayv || !glGetFloati_v || !glGetIntegeri_v || !glIsEnabledi ||
        !glEnablei || !glDisablei)
        return false;
    GLint viewports = 0;
    glGetIntegerv(GL_MAX_VIEWPORTS, &viewports);
    return viewports >= kCellsPerDraw;
}

// Joins the caller's fragment stage to the shared cell vertex and geometry stages. The uniforms
// are written only after a successful build and belong to this program alone, so Draw must get the
// pair that matches the bound program.
bool InertiaTiles::BuildCellProgram(ffglex::ShaderProgram& program, const std::string& fragmentSource,
                                    CellUniforms& uniforms)
{
    if (!program.Build(kInertiaTilesVS, kInertiaTilesGS, fragmentSource.c_str()))
        return false;
    uniforms.marks = program.Require("fxCellMarks");
    uniforms.base = program.Require("fxCellBase");
    uniforms.columns = program.Require("fxCellColumns");
    uniforms.count = program.Require("fxCellCount");
    uniforms.wanted = program.Require("fxCellWanted");
    return true;
}

// One fragment source gives three programs by its defines: the cell marks, the displacement
// blocks, and the blocks with the tube's as a second output. Each has its own uniform locations,
// hence the two entries for physField.
bool InertiaTiles::Build()
{
    if (!program.Build(kQuadVS, WithPrelude(kInertiaTilesFS).c_str()) ||
        !blockProgram.Build(kQuadVS, WithPrelude(kInertiaTilesFS, "#define FX_CELL_BLOCKS 1\n").c_str()) ||
        !tubeProgram.Build(kQuadVS,
                           WithPrelude(kInertiaTilesFS, "#define FX_CELL_BLOCKS 1\n#define FX_CELL_RIM 1\n").c_str()))
        return false;
    u.blocks = program.Require("blocks");
    u.fieldSize = program.Require("fieldSize");
    u.cellUV = program.Require("cellUV");
    u.reach = program.Require("reach");
    u.inertia = program.Require("inertia");
    u.rimBlocks = program.Require("rimBlocks");
    u.maskSize = program.Require("maskSize");
    u.rimMarks = program.Require("rimMarks");
    u.physField = blockProgram.Require("physField");
    u.tubePhysField = tubeProgram.Require("physField");
    u.maskField = tubeProgram.Require("maskField");
    return true;
}

bool InertiaTiles::Prepare(int width_, int height_, int maxCells)
{
    if (width_ == width && height_ == height && maxCells == cellLimit && Prepared())
        return true;
    // Zeroed before the target is made, so that after a failure Draw sees no cells and returns,
    // and the next call tries again.
    width = height = columns = rows = 0;
    const long long w = std::max(width_, 1), h = std::max(height_, 1);
    long long side = kCellPixels;
    // Doubles the side until the rounded-up grid fits the limit. If the side started at 64, 1920 x
    // 1080 would give 30 x 17 = 510 cells; with a limit of 500 it would go to 128, giving 15 x 9 =
    // 135.
    while (((w + side - 1) / side) * ((h + side - 1) / side) > std::max(maxCells, 1) && side < std::max(w, h))
        side *= 2;
    const int c = static_cast<int>((w + side - 1) / side);
    const int r = static_cast<int>((h + side - 1) / side);
    if (!MakeTarget(marks, c, r, GL_RGBA8))
        return false;
    ClearTarget(marks);
    width = width_;
    height = height_;
    columns = c;
    rows = r;
    cellSide = static_cast<int>(side);
    cellLimit = maxCells;
    return true;
}

// Two passes: field to blocks, then blocks to marks. A maskField of 0 asks for no tube marks, and
// a negative lowPassAspect means there is no low-pass field to allow for.
void InertiaTiles::Mark(const ffglex::ScreenQuad& quad, GLuint physField, int fieldWidth, int fieldHeight,
                        float resolutionX, float resolutionY, float inertia, float lowPassAspect, GLuint maskField,
                        int maskWidth, int maskHeight)
{
    // Reset first, so that an early return does not leave the last frame's answer standing.
    tubeMarked = false;
    if (!IsReady() || !Prepared() || fieldWidth < 1 || fieldHeight < 1)
        return;
    // The blocks in a strip kStrip texels wide (inertia_tiles.glsl).
    const long long blockCount = static_cast<long long>((fieldWidth + kBlock - 1) / kBlock) *
                                 ((fieldHeight + kBlock - 1) / kBlock);
    // Rounded up so that a partly filled last row still gets its texels: 2040 blocks in a strip
    // 256 wide would take 8 rows.
    const int stripRows = static_cast<int>((blockCount + kStrip - 1) / kStrip);
    if ((blocks.Width() != kStrip || blocks.Height() != stripRows) &&
        !MakeTarget(blocks, kStrip, stripRows, GL_RGBA8)) {
        blocks.Release();
        return;
    }
    // For the studio look the tube's blocks come from the same draw, as its
    // second output, when the mask field has the physics field's size (it
    // is the same field); without them the tube is not marked and draws in
    // every cell.
    bool tube = false;
    if (maskField != 0) {
        // The order matters: the second target is made only for matching sizes, and the two are
        // attached only once both exist.
        tube = maskWidth == fieldWidth && maskHeight == fieldHeight &&
               ((tubeBlocks.Width() == kStrip && tubeBlocks.Height() == stripRows) ||
                MakeTarget(tubeBlocks, kStrip, stripRows, GL_RGBA8)) &&
               AttachColourTargets(bothBlocks, {blocks.Texture(), tubeBlocks.Texture()});
        if (!tube)
            tubeBlocks.Release();
    }
    {
        ffglex::ScopedProgramBinding bound((tube ? tubeProgram : blockProgram).ProgramId());
        TextureUnits units;
        units.Bind(0, physField);
        (tube ? u.tubePhysField : u.physField).Set(0);
        if (tube) {
            units.Bind(1, maskField);
            u.maskField.Set(1);
            DrawPass(quad, bothBlocks, blocks.Width(), blocks.Height());
        } else {
            DrawPass(quad, blocks);
        }
    }
    tubeMarked = tube;
    // The wrapper's taps reach 0.04 uv vertically and 0.04 x height / width
    // across; a little more covers the rounding of both. The low-pass field's
    // taps reach as far with their own aspect, from the centres of the
    // low-pass texels the main pass reads, which lie within a texel of it.
    const float ry = resolutionY / std::max(resolutionX, 1.0f);
    const bool lowPass = lowPassAspect >= 0.0f;
    const bool known = std::isfinite(ry) && (!lowPass || std::isfinite(lowPassAspect));
    // At 1920 x 1080 without a low-pass field, ry is 0.5625 and reachX about 0.02252. A low-pass
    // field of the same aspect and a physics field 480 texels wide add 1/480, giving about
    // 0.02461.
    float reachX = 0.04f * (lowPass ? std::max(ry, lowPassAspect) : ry) * 1.001f + 1e-6f;
    float reachY = 0.04f * 1.001f + 1e-6f;
    if (lowPass) {
        reachX += 1.0f / static_cast<float>(fieldWidth);
        reachY += 1.0f / static_cast<float>(fieldHeight);
    }
    // An aspect that is not finite gives no usable reach; 2 uv spans the whole field from any
    // cell, so no block is left out.
    if (!known)
        reachX = reachY = 2.0f;
    ffglex::ScopedProgramBinding bound(program.ProgramId());
    TextureUnits units;
    units.Bind(0, blocks.Texture());
    u.blocks.Set(0);
    u.fieldSize.Set(static_cast<float>(fieldWidth), static_cast<float>(fieldHeight));
    // The side as a share of the render size. The last column or row may pass 1.0, since the grid
    // is rounded up.
    u.cellUV.Set(static_cast<float>(cellSide) / static_cast<float>(std::max(width, 1)),
                 static_cast<float>(cellSide) / static_cast<float>(std::max(height, 1)));
    u.reach.Set(reachX, reachY);
    u.inertia.Set(inertia);
    // Without the tube's blocks the step reads the displacement's, so that
    // it always meets the same formats (and is never compiled again).
    units.Bind(1, tubeMarked ? tubeBlocks.Texture() : blocks.Texture());
    u.rimBlocks.Set(1);
    u.maskSize.Set(static_cast<float>(tubeMarked ? maskWidth : fieldWidth),
                   static_cast<float>(tubeMarked ? maskHeight : fieldHeight));
    u.rimMarks.Set(tubeMarked ? 1.0f : 0.0f);
    DrawPass(quad, marks);
}

// Binds no program: the one these uniforms came from must already be in use. The viewport should
// have the size given to Prepare, because the grid's columns and rows come from there. A negative
// `tube` accepts cells with either tube mark.
void InertiaTiles::Draw(const CellUniforms& uniforms, const ffglex::ScreenQuad& quad, bool marked, int tube) const
{
    const int count = columns * rows;
    if (count == 0)
        return;
    // The draw sets viewports, scissor rectangles and scissor switches
    // 0 to kCellsPerDraw - 1; each is given back as the caller had it.
    GLfloat hostViews[4 * kCellsPerDraw];
    GLint hostBoxes[4 * kCellsPerDraw];
    GLboolean hostScissors[kCellsPerDraw];
    for (GLuint i = 0; i < static_cast<GLuint>(kCellsPerDraw); ++i) {
        glGetFloati_v(GL_VIEWPORT, i, hostViews + 4 * i);
        glGetIntegeri_v(GL_SCISSOR_BOX, i, hostBoxes + 4 * i);
        hostScissors[i] = glIsEnabledi(GL_SCISSOR_TEST, i);
    }
    GLint view[4] = {0, 0, 0, 0};
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_VIEWPORT, view);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    // The plain draw is limited by viewport 0's scissor rectangle when its
    // test is on; so are the cells.
    const bool hostScissor = hostScissors[0] == GL_TRUE;
    const GLint* hostBox = hostBoxes;
    // Every viewport the geometry stage selects is the current one.
    GLfloat views[4 * kCellsPerDraw];
    // With equal viewports the quad lands on the same pixels whichever index is selected, so the
    // scissor rectangle alone cuts out the cell.
    for (int k = 0; k < kCellsPerDraw; ++k)
        for (int c = 0; c < 4; ++c)
            views[4 * k + c] = hostViews[c];
    glViewportArrayv(0, kCellsPerDraw, views);
    glActiveTexture(GL_TEXTURE0 + kMarksUnit);
    glBindTexture(GL_TEXTURE_2D, marks.Texture());
    uniforms.marks.Set(kMarksUnit);
    uniforms.columns.Set(columns);
    uniforms.count.Set(count);
    uniforms.wanted.Set(marked ? 1.0f : 0.0f, tube < 0 ? -1.0f : (tube > 0 ? 1.0f : 0.0f));
    // The switch without an index turns the test on for all viewports, so the old states have to
    // be put back index by index below.
    glEnable(GL_SCISSOR_TEST);
    GLint boxes[4 * kCellsPerDraw];
    // If a draw took 16 cells, 510 cells would need 32 draws, the last with 14 cells and two empty
    // rectangles.
    for (int base = 0; base < count; base += kCellsPerDraw) {
        for (int k = 0; k < kCellsPerDraw; ++k) {
            const int cell = base + k;
            GLint x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (cell < count) {
                const int cx = cell % columns, cy = cell / columns;
                x0 = view[0] + cx * cellSide;
                y0 = view[1] + cy * cellSide;
                // Cells on the far edges are cropped to the viewport: with a side of 64 and 1080
                // lines, row 16 runs from 1024 to 1080, not 1088.
                x1 = view[0] + std::min((cx + 1) * cellSide, view[2]);
                y1 = view[1] + std::min((cy + 1) * cellSide, view[3]);
                if (hostScissor) {  // the host's rectangle still limits the draw
                    x0 = std::max(x0, hostBox[0]);
                    y0 = std::max(y0, hostBox[1]);
                    x1 = std::min(x1, hostBox[0] + hostBox[2]);
                    y1 = std::min(y1, hostBox[1] + hostBox[3]);
                }
            }
            boxes[4 * k] = x0;
            boxes[4 * k + 1] = y0;
            // A cell wholly outside the host's rectangle has x1 below x0. GL rejects a negative
            // width with an error and would keep the previous batch's rectangles, so it becomes an
            // empty one.
            boxes[4 * k + 2] = std::max(0, x1 - x0);
            boxes[4 * k + 3] = std::max(0, y1 - y0);
        }
        glScissorArrayv(0, kCellsPerDraw, boxes);
        uniforms.base.Set(base);
        quad.Draw();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glViewportArrayv(0, kCellsPerDraw, hostViews);
    glScissorArrayv(0, kCellsPerDraw, hostBoxes);
    for (GLuint i = 0; i < static_cast<GLuint>(kCellsPerDraw); ++i) {
        if (hostScissors[i])
            glEnablei(GL_SCISSOR_TEST, i);
        else
            glDisablei(GL_SCISSOR_TEST, i);
    }
}

// Needs the GL context current. With the grid back at zero cells, Draw does nothing until Prepare
// has run again.
void InertiaTiles::Release()
{
    program.Release();
    blockProgram.Release();
    tubeProgram.Release();
    if (bothBlocks != 0)
        glDeleteFramebuffers(1, &bothBlocks);
    bothBlocks = 0;
    marks.Release();
    blocks.Release();
    tubeBlocks.Release();
    width = height = columns = rows = 0;
    cellSide = kCellPixels;
    cellLimit = kMaxCells;
    tubeMarked = false;
}

// Pixels in the cells that Draw would want for the same arguments, with edge cells counted at
// their cropped size. The readback waits for the GPU to finish the marks.
long long InertiaTiles::CellPixels(int marked, int tube) const
{
    if (!Prepared())
        return 0;
    std::vector<unsigned char> pixels(static_cast<size_t>(columns) * rows * 4);
    {
        ffglex::ScopedFramebufferBinding bound(marks.FramebufferId());
        // Four bytes per texel keep the rows tightly packed under GL's default pack alignment of
        // 4, as the indexing below expects.
        glReadPixels(0, 0, columns, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    long long count = 0;
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            const unsigned char* texel = &pixels[4 * (static_cast<size_t>(cy) * columns + cx)];
            // Red holds the displacement mark and green the tube's; bytes of 128 and above count
            // as set.
            if ((texel[0] > 127) == (marked > 0) && (tube < 0 || (texel[1] > 127) == (tube > 0)))
                count += static_cast<long long>(std::min(cellSide, width - cx * cellSide)) *
                         std::min(cellSide, height - cy * cellSide);
        }
    return count;
}

// The share of cells, not of pixels: a cropped edge cell weighs as much as a full one, and 51
// marked cells of 510 give 0.1. The early return also keeps the division from meeting an empty
// grid.
float InertiaTiles::MarkedFraction() const
{
    if (!Prepared())
        return 0.0f;
    std::vector<unsigned char> pixels(static_cast<size_t>(columns) * rows * 4);
    {
        ffglex::ScopedFramebufferBinding bound(marks.FramebufferId());
        glReadPixels(0, 0, columns, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    int marked = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        marked += pixels[i] > 127 ? 1 : 0;
    return static_cast<float>(marked) / static_cast<float>(columns * rows);
}

}  // namespace fx
