/*
 * Makes the input pictures as pure functions of size and frame number, so a run can be repeated
 * exactly, and draws a texture over a whole target with one small program. Passthrough needs a
 * successful Create before Draw, and a current GL context from Create to its destructor.
 */
#include "tools/bench/Scenes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qelbench {

using qelhost::Colour8;
using qelhost::Picture8;

Picture8 MovingPicture(int w, int h, int frame)
{
    Picture8 p = qelhost::GradientPicture(w, h, Colour8{30, 60, 110, 255}, Colour8{120, 80, 40, 255});
    int size = h / 5;
    // The patch moves w/40 pixels a frame and jumps back at the right edge: at 640x360 its size is
    // 72, frame 10 puts it at 160 and frame 36 at 576 % 568 = 8. max(1, ...) avoids a modulo by
    // zero when the picture is no wider than the patch.
    int x = (frame * w / 40) % std::max(1, w - size);
    p.Fill(x, h / 3, size, size, Colour8{250, 240, 220, 255});
    return p;
}

Picture8 SwingingBody(int w, int h, int frame)
{
    Picture8 p(w, h, Colour8{0, 0, 0, 0});
    const int size = h / 3;
    // The factor stays within 0.1 to 0.9, so the patch never touches the sides: at 640x360 x runs
    // from 52 to 468, and one swing takes about 126 frames.
    const int x = static_cast<int>((0.5 + 0.4 * std::sin(frame * 0.05)) * (w - size));
    p.Fill(x, h / 3, size, size, Colour8{250, 240, 220, 255});
    return p;
}

const char* const Passthrough::kFragmentSource = "#version 410 core\nuniform sampler2D src;\nin vec2 uv;\n"
                                                 "out vec4 fragColor;\n"
                                                 "void main(){ fragColor = texture(src, uv); }\n";

bool Passthrough::Create()
{
    const char* vs = "#version 410 core\nlayout(location=0) in vec2 p;\nout vec2 uv;\n"
                     "void main(){ uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
    program = glCreateProgram();
    for (auto [type, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vs}, {GL_FRAGMENT_SHADER, kFragmentSource}}) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        // An attached shader is only marked for deletion here and goes away with the program.
        glDeleteShader(s);
    }
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // The vertex array remembers the buffer bound at this call, which is why both can be unbound
    // afterwards.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return ok == GL_TRUE;
}

void Passthrough::Draw(GLuint texture, const qelhost::RenderTarget& out)
{
    glBindFramebuffer(GL_FRAMEBUFFER, out.FramebufferId());
    glViewport(0, 0, out.Width(), out.Height());
    glUseProgram(program);
    // `src` is never set and so keeps its default, unit 0: the active texture unit must be 0 here.
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
}

Passthrough::~Passthrough()
{
    // GL ignores the name 0 in these calls, so an object whose Create never ran deletes nothing.
    glDeleteProgram(program);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

}  // namespace qelbench
