#pragma once
// The main pass's inertia (the nine taps, or the low-passed field above
// 4,000,000 pixels) drawn only over the screen cells that need it. Where no
// spring displacement lies within its reach the wrapper's offset is exactly
// 0, so the program without the inertia block draws the same pixels there. The renderer pays for a block a uniform or a discard
// switches off as if it ran, so the choice is made per cell in the geometry:
// a small pass marks the cells from the physics field; then both programs
// draw the full-screen quad's own triangles, each into the scissor
// rectangles of its cells, sixteen cells (viewports) per draw, chosen by a
// geometry stage that reads the marks. The triangles stay the quad's, so the
// values every fragment gets are those of the plain draw.
#include <string>

#include <GL/glew.h>

#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// inertia_tiles.glsl. Uniforms: blocks, fieldSize, cellUV, reach, inertia,
// rimBlocks, maskSize, rimMarks. Writes 1 in r for a cell whose pixels the
// taps can move, else 0; with rimMarks 1, 1 in g for a cell where the studio
// look's outline tube can show or its shadows can differ between pixels.
// With FX_CELL_BLOCKS (uniform physField) the first step: 1 for a block of
// 8 x 8 field texels with a displacement that is not still; with FX_CELL_RIM
// too (uniform maskField, of the same size) also the first step of the
// tube's marks from the mask field, as output 1.
extern const char kInertiaTilesFS[];
// inertia_tiles_vs.glsl and inertia_tiles_gs.glsl: the vertex and geometry
// stages of a main program drawn by cells.
extern const char kInertiaTilesVS[];
extern const char kInertiaTilesGS[];

// The cell uniforms of a main program built with the cell stages.
struct CellUniforms {
    ffglex::Uniform marks, base, columns, count, wanted;
};

class InertiaTiles {
public:
    static constexpr int kCellPixels = 64;  // a cell's side in pixels of the main target, at the least
    // Cells a target has at most: their side is doubled until it has no more.
    // Each draw of 16 cells costs the renderer a price of its own: at 3840 x
    // 2160, 64-pixel cells took 128 draws a program.
    static constexpr int kMaxCells = 1024;
    static constexpr int kCellsPerDraw = 16;  // viewports every context with viewport arrays has
    static constexpr int kMarksUnit = 14;     // a unit the main pass leaves free

    // Whether the context can draw by cells (viewport arrays, enough viewports).
    static bool Supported();
    // Builds a main program from the cell stages and the fragment source and
    // locates its cell uniforms.
    static bool BuildCellProgram(ffglex::ShaderProgram& program, const std::string& fragmentSource,
                                 CellUniforms& uniforms);

    // The marking program.
    bool Build();
    bool IsReady() const { return program.IsReady() && blockProgram.IsReady() && tubeProgram.IsReady(); }
    // Makes the marks for a main target of this size, unless they are made;
    // its cells are kCellPixels a side or, where that gives more than
    // `maxCells`, the least power of two times that which gives no more.
    bool Prepare(int width, int height, int maxCells = kMaxCells);
    // Marks the cells of the prepared size from the spring displacement in
    // `physField` (of the given size in texels), for a main program with this
    // `resolution` uniform and this "Inertia". A main program that reads the
    // inertia low-pass field instead of taking the taps passes the aspect the
    // low-pass took its taps with as `lowPassAspect` (negative: the main
    // program takes the taps): the low-pass field is a mean of the same taps
    // around each field texel, read bilinearly, so the reach grows by that
    // texel. With a `maskField` (of its size in texels) also the cells where
    // the studio look's outline tube can show or its shadows can differ, for
    // "Studio 3D" up to 1 (the other cells draw with FX_SHADOW_AT_PIXEL). The
    // caller restores its framebuffer and viewport.
    void Mark(const ffglex::ScreenQuad& quad, GLuint physField, int fieldWidth, int fieldHeight, float resolutionX,
              float resolutionY, float inertia, float lowPassAspect = -1.0f, GLuint maskField = 0, int maskWidth = 0,
              int maskHeight = 0);
    // Whether the last Mark marked the tube's cells.
    bool TubeMarked() const { return tubeMarked; }
    // Draws the bound cell program over the marked cells (`marked`) or the
    // others, in the current viewport, which must have the prepared size;
    // of those only the cells where the tube can show (`tube` 1), the others
    // (0) or both (-1). The caller's viewports, scissor rectangle and scissor
    // test are restored.
    void Draw(const CellUniforms& uniforms, const ffglex::ScreenQuad& quad, bool marked, int tube = -1) const;
    void Release();

    bool Prepared() const { return marks.FramebufferId() != 0; }
    int CellSide() const { return cellSide; }  // in pixels, of the prepared size
    int Columns() const { return columns; }
    int Rows() const { return rows; }
    // The fraction of cells the last Mark marked, read back (tools and tests).
    float MarkedFraction() const;
    // The pixels of the marked cells (the taps program's share of the
    // prepared size), read back (tools).
    long long MarkedPixels() const { return CellPixels(1, -1); }
    // The pixels of the cells marked (`marked` 1) or not (0) for the taps,
    // and for the tube as `tube` says (as in Draw), read back (tools, tests).
    long long CellPixels(int marked, int tube) const;
    // The textures, for the tools' memory table.
    const ffglex::FramebufferTexture& Marks() const { return marks; }
    const ffglex::FramebufferTexture& Blocks() const { return blocks; }
    const ffglex::FramebufferTexture& TubeBlocks() const { return tubeBlocks; }

private:
    static constexpr int kBlock = 8;  // field texels per block side, as in the shader
    static constexpr int kStrip = 4;  // texels across the blocks' strip, as in the shader
    ffglex::ShaderProgram program, blockProgram, tubeProgram;
    struct {
        ffglex::Uniform blocks, fieldSize, cellUV, reach, inertia, rimBlocks, maskSize, rimMarks, physField,
            tubePhysField, maskField;
    } u;
    ffglex::FramebufferTexture marks, blocks, tubeBlocks;
    // The blocks and the tube's blocks attached as colour 0 and 1.
    GLuint bothBlocks = 0;
    int width = 0, height = 0, columns = 0, rows = 0, cellSide = kCellPixels, cellLimit = kMaxCells;
    bool tubeMarked = false;
};

}  // namespace fx
