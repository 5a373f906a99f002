#pragma once
// The built-in synthetic input: a stick figure with a soft alpha matte on a
// textured background, made to exercise a motion-driven effect. The picture
// is a pure function of the time, so renders are reproducible.
//
// The timeline repeats every 4 seconds:
//   0.0-0.6 s  still, standing
//   0.6-1.4 s  fast arm waving (legs and body still)
//   1.4-1.9 s  still
//   1.9-3.4 s  walking across the picture (limbs swing, body moves)
//   3.4-4.0 s  still
// The walk alternates direction from one cycle to the next.
#include "tools/hostlib/Pictures.h"

namespace qelrender {

class Scene {
public:
    // `matte` true: the background is transparent, so the picture's alpha is
    // the figure's matte; false: the figure stands on an opaque background.
    Scene(int width, int height, bool matte);

    // The premultiplied picture at time `seconds`, in GL row order.
    qelhost::Picture8 Frame(double seconds) const;

    // True at the times when nothing in the picture moves.
    static bool IsStill(double seconds);

private:
    int width;
    int height;
    bool matte;
    qelhost::Picture8 background;  // premultiplied, made once
};

}  // namespace qelrender
