#pragma once
// A light disc on a transparent background: its alpha is a body's matte.
#include "tools/hostlib/Pictures.h"

namespace testfx {

// Centre (cx, cy) in 0..1 of the picture, radius in picture heights.
inline qelhost::Picture8 DiscBody(int w, int h, float cx, float cy, float radius)
{
    qelhost::Picture8 p(w, h, qelhost::Colour8{0, 0, 0, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (x + 0.5f) - cx * w, dy = (y + 0.5f) - cy * h;
            if (dx * dx + dy * dy < radius * radius * h * h)
                p.At(x, y) = qelhost::Colour8{220, 200, 180, 255};
        }
    return p;
}

}  // namespace testfx
