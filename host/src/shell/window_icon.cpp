/*
 * Draws the window icon in software. Each pixel is sampled on a 4 x 4 grid, and each sample takes
 * the colour of the last shape in SHAPES that contains it, so later shapes paint over earlier
 * ones. A pixel's colour is the average of its covered samples, and its alpha is the share of
 * samples covered. Shapes are rounded rectangles in the icon's own 32-unit coordinates.
 */
#include "shell/window_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tavuro::shell {
namespace {

struct RoundRect {
    double x, y, w, h, r;
    std::array<std::uint8_t, 3> rgb;

    // A point is inside when it lies in the bounding box and within r of the nearest point of the
    // box shrunk by r. For the first shape, (1,1) clamps to (7,7); the squared distance is 72,
    // which is more than 36, so the corner is cut off.
    bool contains(double px, double py) const {
        if (px < x || px > x + w || py < y || py > y + h) return false;
        double cx = std::clamp(px, x + r, x + w - r);
        double cy = std::clamp(py, y + r, y + h - r);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
    }
};

const RoundRect SHAPES[] = {
    {1, 1, 30, 30, 6, {0x1f, 0x4e, 0x79}},
    {6, 9, 20, 3, 1.5, {0xff, 0xff, 0xff}},
    {6, 15, 16, 3, 1.5, {0xff, 0xff, 0xff}},
    {6, 21, 12, 3, 1.5, {0xff, 0xd9, 0x66}},
};

}  // namespace

std::vector<std::uint8_t> window_icon_rgba() {
    constexpr int SAMPLES = 4;  // per axis, for smooth edges
    std::vector<std::uint8_t> pixels(WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4, 0);
    for (int y = 0; y < WINDOW_ICON_SIZE; ++y) {
        for (int x = 0; x < WINDOW_ICON_SIZE; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    // Samples sit at the centres of the sub-cells; for x = 0 they are 0.125,
                    // 0.375, 0.625 and 0.875.
                    double px = x + (sx + 0.5) / SAMPLES, py = y + (sy + 0.5) / SAMPLES;
                    const RoundRect* top = nullptr;
                    for (const auto& shape : SHAPES) {
                        if (shape.contains(px, py)) top = &shape;
                    }
                    if (!top) continue;
                    r += top->rgb[0];
                    g += top->rgb[1];
                    b += top->rgb[2];
                    a += 1;
                }
            }
            std::uint8_t* p = &pixels[(y * WINDOW_ICON_SIZE + x) * 4];
            if (a > 0) {
                // Colour is averaged only over covered samples, so edge pixels keep the shape's
                // colour rather than darkening, and the partial coverage shows in alpha alone.
                p[0] = static_cast<std::uint8_t>(r / a);
                p[1] = static_cast<std::uint8_t>(g / a);
                p[2] = static_cast<std::uint8_t>(b / a);
                // Alpha is coverage: 8 of 16 samples gives lround(127.5) = 128. Pixels no shape
                // touches stay all zero from the vector's initial fill.
                p[3] = static_cast<std::uint8_t>(std::lround(255.0 * a / (SAMPLES * SAMPLES)));
            }
        }
    }
    return pixels;
}

}  // namespace tavuro::shell
