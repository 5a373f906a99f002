#include "fx/pipeline/QuadShaders.h"

namespace fx {

const char* const kQuadVS = R"GLSL(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
)GLSL";

const char* const kBlitFS = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D src;
void main()
{
    fragColor = texture(src, uv);
}
)GLSL";

// The capture pass binds the working input as inputTexture with its maxUV, so
// a ring slot holds exactly the visible picture addressed with 0..1.
const char* const kCopyFS = R"GLSL(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
void main()
{
    fragColor = texture(inputTexture, uv * maxUV);
}
)GLSL";

}  // namespace fx
