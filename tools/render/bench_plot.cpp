// qel-bench-plot: draws frame time against output size as a PNG line chart.
// Input: a tab-separated table (scripts/bench-plot.sh writes it), one row per
// measurement: series name, output width, output height, milliseconds. Rows
// of one series are joined in the order of their sizes.
//
//   qel-bench-plot TABLE.tsv OUT.png [TITLE]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/render/BitmapFont.h"
#include "tools/render/ImageIO.h"

using qelhost::Colour8;
using qelhost::Picture8;

namespace {

constexpr int kW = 720, kH = 440;
// Leaves a plot of 486 by 356 pixels; the right margin is the widest because it holds the legend.
constexpr int kLeft = 64, kRight = 170, kTop = 36, kBottom = 48;  // margins around the plot area

struct Point {
    double megapixels;
    double ms;
};

// Picture rows run bottom up; y here counts from the top like the font's.
void Dot(Picture8& p, int x, int y, Colour8 c)
{
    // Row 0 is the bottom of the picture, so y = 0 lands on row 439. Points outside are dropped,
    // which clips lines and markers at the borders.
    const int row = p.height - 1 - y;
    if (p.Contains(x, row))
        p.At(x, row) = c;
}

void Line(Picture8& p, int x0, int y0, int x1, int y1, Colour8 c, int thickness = 1)
{
    // One step per pixel along the longer axis leaves no gaps. When both ends coincide steps is 0;
    // the test below then avoids the division and the one point is still drawn.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
        const double t = steps ? static_cast<double>(i) / steps : 0.0;
        const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
        const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
        for (int dy = 0; dy < thickness; ++dy)
            for (int dx = 0; dx < thickness; ++dx)
                Dot(p, x + dx - thickness / 2, y + dy - thickness / 2, c);
    }
}

// A round number of ticks' worth of step for a span.
double TickStep(double span)
{
    // Aims at about five steps, rounded up to 1, 2, 5 or 10 times a power of ten: a span of 8.3
    // gives raw 1.66, base 1 and step 2. The span must be above 0 for the logarithm.
    const double raw = span / 5.0;
    const double base = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (base * m >= raw)
            return base * m;
    return base * 10.0;
}

std::string Format(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, v == std::floor(v) ? "%.0f" : "%.1f", v);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: qel-bench-plot TABLE.tsv OUT.png [TITLE]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "qel-bench-plot: cannot read %s\n", argv[1]);
        return 1;
    }
    // The map sorts by name, so the order of first appearance is kept here; it decides colours and
    // legend.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Point>> series;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double w = 0, h = 0, ms = 0;
        // Blank lines, names that start with # and rows without three numbers, such as a heading,
        // are skipped. The name runs up to the tab, so it may contain spaces.
        if (!std::getline(fields, name, '\t') || !(fields >> w >> h >> ms) || name.empty() || name[0] == '#')
            continue;
        if (!series.count(name))
            order.push_back(name);
        series[name].push_back({w * h / 1e6, ms});
    }
    if (series.empty()) {
        std::fprintf(stderr, "qel-bench-plot: no rows in %s\n", argv[1]);
        return 1;
    }
    double maxX = 0.0, maxY = 0.0;
    for (auto& [name, points] : series) {
        std::sort(points.begin(), points.end(),
                  [](const Point& a, const Point& b) { return a.megapixels < b.megapixels; });
        for (const Point& pt : points) {
            maxX = std::max(maxX, pt.megapixels);
            maxY = std::max(maxY, pt.ms);
        }
    }
    // The steps come from the raw maxima, which are then rounded up to whole steps so that both
    // axes end on a tick. A largest size of 3840x2160 is 8.2944 megapixels: step 2, axis end 10.
    // px and py below rely on the rounded values.
    const double stepX = TickStep(maxX), stepY = TickStep(maxY);
    maxX = std::ceil(maxX / stepX) * stepX;
    maxY = std::ceil(maxY / stepY) * stepY;

    const Colour8 white{255, 255, 255, 255}, black{0, 0, 0, 255}, grid{225, 225, 225, 255};
    Picture8 p(kW, kH, white);
    const int x0 = kLeft, x1 = kW - kRight, y0 = kH - kBottom, y1 = kTop;  // y counts from the top
    auto px = [&](double x) { return static_cast<int>(std::lround(x0 + (x1 - x0) * x / maxX)); };
    auto py = [&](double y) { return static_cast<int>(std::lround(y0 - (y0 - y1) * y / maxY)); };

    // Repeated adding gathers rounding error; the small allowance keeps the last tick, at maxX
    // itself, from being missed.
    for (double x = 0.0; x <= maxX + 1e-9; x += stepX) {
        Line(p, px(x), y0, px(x), y1, grid);
        const std::string label = Format(x);
        qelrender::DrawText(p, px(x) - qelrender::TextWidth(label) / 2, y0 + 6, label, black);
    }
    for (double y = 0.0; y <= maxY + 1e-9; y += stepY) {
        Line(p, x0, py(y), x1, py(y), grid);
        const std::string label = Format(y);
        qelrender::DrawText(p, x0 - 6 - qelrender::TextWidth(label), py(y) - 4, label, black);
    }
    // The axes follow the grid because its lines at 0 run over the same pixels and would leave
    // them grey.
    Line(p, x0, y0, x1, y0, black);
    Line(p, x0, y0, x0, y1, black);
    const std::string xTitle = "output size, megapixels";
    qelrender::DrawText(p, (x0 + x1 - qelrender::TextWidth(xTitle)) / 2, y0 + 22, xTitle, black);
    qelrender::DrawText(p, 8, 12, "frame time, ms", black);
    if (argc > 3)
        qelrender::DrawText(p, x0 + 80, 12, qelrender::FitText(argv[3], x1 - x0 - 80), black);

    const Colour8 palette[] = {{200, 40, 40, 255}, {30, 90, 200, 255}, {90, 90, 90, 255}, {30, 150, 60, 255},
                               {200, 120, 0, 255}};
    int legendY = y1;
    for (size_t i = 0; i < order.size(); ++i) {
        // The five colours start over with the sixth series.
        const Colour8 c = palette[i % (sizeof palette / sizeof palette[0])];
        const std::vector<Point>& points = series[order[i]];
        for (size_t k = 0; k < points.size(); ++k) {
            const int x = px(points[k].megapixels), y = py(points[k].ms);
            // The first point has no predecessor to join. Neighbours can be joined as they stand
            // because the points were sorted by size above.
            if (k > 0)
                Line(p, px(points[k - 1].megapixels), py(points[k - 1].ms), x, y, c, 2);
            for (int d = -3; d <= 3; ++d)
                Line(p, x - 3, y + d, x + 3, y + d, c);
        }
        Line(p, x1 + 12, legendY + 3, x1 + 30, legendY + 3, c, 2);
        // The name starts 36 pixels past the plot and may take 130, so it ends inside the margin
        // of 170.
        qelrender::DrawText(p, x1 + 36, legendY, qelrender::FitText(order[i], kRight - 40), black);
        legendY += 16;
    }

    std::string error;
    if (!qelrender::WritePNG(argv[2], p, false, error)) {
        std::fprintf(stderr, "qel-bench-plot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
