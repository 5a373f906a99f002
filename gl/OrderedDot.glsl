// Dot products summed from the first component to the last, ((x + y) + z) + w.
// GLSL leaves the order to the implementation (one adds x + (y + z), another
// (x + y) + z), and a hash or a threshold turns a last-bit difference
// into another pixel; with one order every implementation that rounds each
// sum and product draws the same frames. ShaderProgram puts this text after
// the version line of every shader it compiles.
float fxOrderedDot(float a, float b) { return a * b; }
float fxOrderedDot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
float fxOrderedDot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float fxOrderedDot(vec4 a, vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
#define dot(a, b) fxOrderedDot(a, b)
