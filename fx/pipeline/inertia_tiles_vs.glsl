#version 410 core
// The effect's vertex stage for the drawing by cells: the same position and
// i_uv, handed to the geometry stage under another name.
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 fxQuadUV;
void main()
{
	gl_Position = vPosition;
	fxQuadUV = vUV * maxUV;
}
