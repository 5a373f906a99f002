#version 410 core
// Passes each triangle of the full-screen quad unchanged to the viewports
// whose scissor rectangles are the cells of this draw that the program is
// for: the marked cells (fxCellWanted 1) or the others (0). The triangles
// stay the quad's own, so every fragment gets the values the plain draw
// gives it.
layout(triangles, invocations = 16) in;
layout(triangle_strip, max_vertices = 3) out;
in vec2 fxQuadUV[];
out vec2 i_uv;
uniform sampler2D fxCellMarks;
uniform int fxCellBase;     // the cell of viewport 0
uniform int fxCellColumns;
uniform int fxCellCount;
uniform float fxCellWanted;

void main()
{
    int cell = fxCellBase + gl_InvocationID;
    if (cell >= fxCellCount)
        return;
    bool marked = texelFetch(fxCellMarks, ivec2(cell % fxCellColumns, cell / fxCellColumns), 0).r > 0.5;
    if (marked != (fxCellWanted > 0.5))
        return;
    for (int i = 0; i < 3; ++i) {
        gl_Position = gl_in[i].gl_Position;
        i_uv = fxQuadUV[i];
        gl_ViewportIndex = gl_InvocationID;
        EmitVertex();
    }
    EndPrimitive();
}
