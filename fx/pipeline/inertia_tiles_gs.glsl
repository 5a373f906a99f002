#version 410 core
// Passes each triangle of the full-screen quad unchanged to the viewports
// whose scissor rectangles are the cells of this draw that the program is
// for: the marked cells (fxCellWanted.x 1) or the others (0), and of those
// the cells where the studio look's tube can show (fxCellWanted.y 1), the
// others (0) or both (-1). The triangles stay the quad's own, so every
// fragment gets the values the plain draw gives it.
layout(triangles, invocations = 16) in;
layout(triangle_strip, max_vertices = 3) out;
in vec2 fxQuadUV[];
out vec2 i_uv;
uniform sampler2D fxCellMarks;
uniform int fxCellBase;     // the cell of viewport 0
uniform int fxCellColumns;
uniform int fxCellCount;
uniform vec2 fxCellWanted;

void main()
{
    int cell = fxCellBase + gl_InvocationID;
    if (cell >= fxCellCount)
        return;
    vec2 marks = texelFetch(fxCellMarks, ivec2(cell % fxCellColumns, cell / fxCellColumns), 0).rg;
    if ((marks.x > 0.5) != (fxCellWanted.x > 0.5))
        return;
    if (fxCellWanted.y > -0.5 && (marks.y > 0.5) != (fxCellWanted.y > 0.5))
        return;
    for (int i = 0; i < 3; ++i) {
        gl_Position = gl_in[i].gl_Position;
        i_uv = fxQuadUV[i];
        gl_ViewportIndex = gl_InvocationID;
        EmitVertex();
    }
    EndPrimitive();
}
