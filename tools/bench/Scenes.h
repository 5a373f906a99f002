#pragma once
// What qel-bench draws with: the moving test pictures and a plain
// full-screen copy, the cheapest pass, that every cost is compared with.
#include <chrono>

#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/Pictures.h"

namespace qelbench {

inline double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A bright disc moving over a gradient, as 8-bit premultiplied pixels.
qelhost::Picture8 MovingPicture(int w, int h, int frame);

// A bright square swinging across a transparent background: its alpha is
// the body's matte, and its fast edges shed debris.
qelhost::Picture8 SwingingBody(int w, int h, int frame);

// A bare copy of the input into the output: the cheapest full-screen pass.
class Passthrough {
public:
    Passthrough() = default;
    Passthrough(const Passthrough&) = delete;  // owns its GL names
    Passthrough& operator=(const Passthrough&) = delete;
    ~Passthrough();
    bool Create();
    void Draw(GLuint texture, const qelhost::RenderTarget& out);

    // Its fragment shader's text.
    static const char* const kFragmentSource;

private:
    GLuint program = 0, vao = 0, vbo = 0;
};

}  // namespace qelbench
