/*
 * Clamps window rectangles with integer arithmetic. whole_pixels bounds numbers from the page, and
 * area_for picks the work area by the size of the overlap. fit_size caps a size and fit_position
 * moves a corner onto that area, widening to 64 bits wherever two ints are added.
 */
#include "main/window_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tavuro::main {
namespace {

// The length of [a, a + a_len) ∩ [b, b + b_len), 0 when they do not meet.
std::int64_t overlap(int a, int a_len, int b, int b_len) {
    const std::int64_t start = std::max<std::int64_t>(a, b);
    // Summing in 64 bits keeps a + a_len from overflowing. For example, overlap(0, 100, 50, 100)
    // gives end 100 less start 50, which is 50.
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{a} + a_len, std::int64_t{b} + b_len);
    return std::max<std::int64_t>(0, end - start);
}

// One axis of fit_position: [from, from + length) moved into [start, start + room).
int fit_span(int from, int length, int start, int room) {
    if (length >= room) return start;
    // From 1900, length 800, start 0 and room 1920, this gives clamp(1900, 0, 1120), which is
    // 1120, so the right edge meets the area's right edge.
    return std::clamp(from, start, start + room - length);
}

}  // namespace

std::optional<int> whole_pixels(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double held = std::clamp(value, -double{kPixelLimit}, double{kPixelLimit});
    // Clamping before lround keeps the result inside int: 2.5 becomes 3, and 1e30 becomes
    // 16777216.
    return static_cast<int>(std::lround(held));
}

const ScreenArea& area_for(const ScreenArea& outer, std::span<const ScreenArea> areas, std::size_t fallback) {
    const ScreenArea* best = &areas[fallback];
    std::int64_t best_overlap = 0;
    for (const ScreenArea& area : areas) {
        const std::int64_t common = overlap(outer.x, outer.width, area.x, area.width) *
                                    overlap(outer.y, outer.height, area.y, area.height);
        // The strict comparison keeps the first of equal overlaps, and because best_overlap starts
        // at 0, a window that overlaps nothing keeps the fallback.
        if (common > best_overlap) {
            best = &area;
            best_overlap = common;
        }
    }
    return *best;
}

WindowSize fit_size(WindowSize wanted, WindowSize frame, const ScreenArea& area) {
    auto fit = [](int value, int frame_part, int room, int minimum) {
        const int most = std::max(1, room - std::max(0, frame_part));
        // The lower bound min(minimum, most) keeps clamp's bounds in order. A 20-pixel-wide area
        // gives width 20, and height 600 less a frame of 40 caps a wanted 900 at 560.
        return std::clamp(value, std::min(minimum, most), most);
    };
    return {fit(wanted.width, frame.width, area.width, kMinWindowSize.width),
            fit(wanted.height, frame.height, area.height, kMinWindowSize.height)};
}

ScreenArea fit_position(int x, int y, WindowSize outer, const ScreenArea& area) {
    return {fit_span(x, outer.width, area.x, area.width), fit_span(y, outer.height, area.y, area.height),
            outer.width, outer.height};
}

}  // namespace tavuro::main
