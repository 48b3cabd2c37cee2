/*
 * Table-driven checks for four window-bounds helpers: whole_pixels turns page numbers into clamped
 * integers, area_for picks a monitor work area, fit_size shrinks a wanted size to that area, and
 * fit_position slides a window into it. Rectangles are x, y, width and height, and each failure
 * message names its case.
 */
#include "main/window_bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using tavuro::main::area_for;
using tavuro::main::fit_position;
using tavuro::main::fit_size;
using tavuro::main::kPixelLimit;
using tavuro::main::ScreenArea;
using tavuro::main::whole_pixels;
using tavuro::main::WindowSize;

TEST(WindowBounds, NumbersFromThePageBecomeWholePixelsWithinTheLimit) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::optional<int> pixels;
    };
    // Rounding goes to the nearest whole pixel with halves away from zero (0.5 to 1, -0.5 to -1,
    // 480.6 to 481). Larger magnitudes clamp to plus or minus kPixelLimit, and infinities and NaN
    // give no value.
    const Case cases[] = {
        {0, 0},
        {700, 700},
        {640.4, 640},
        {480.6, 481},
        {-5000.25, -5000},
        {0.5, 1},
        {-0.5, -1},
        {2147483647.0, kPixelLimit},
        {2147483648.0, kPixelLimit},  // the first value a plain cast to int gets wrong
        {1e9, kPixelLimit},
        {1e12, kPixelLimit},
        {-1e12, -kPixelLimit},
        {1e308, kPixelLimit},
        {std::numeric_limits<double>::denorm_min(), 0},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_pixels(c.value), c.pixels) << c.value;
}

TEST(WindowBounds, TheAreaIsTheMonitorTheWindowOverlapsMostElseThePrimary) {
    // Two monitors side by side, the second one primary, each with a panel
    // taken off its work area.
    const std::vector<ScreenArea> areas = {{0, 30, 1920, 1050}, {1920, 0, 1280, 770}};
    // With the second area primary, a fallback can be told apart from a real match on the first.
    const std::size_t primary = 1;
    struct Case {
        const char* name;
        ScreenArea outer;
        std::size_t expected;
    };
    // The widest overlap wins. At x 1500 the 800-wide window has 420 columns on the first area and
    // 380 on the second; at 1700 it is 220 against 580. No overlap, as on rows 0 to 30 above the
    // first work area, or zero size falls back to the primary.
    const Case cases[] = {
        {"inside the first", {100, 100, 800, 600}, 0},
        {"inside the second", {2000, 100, 800, 600}, 1},
        {"across, mostly on the first", {1500, 100, 800, 600}, 0},
        {"across, mostly on the second", {1700, 100, 800, 600}, 1},
        {"on the first's panel only", {0, 0, 800, 30}, 1},
        {"far off to the right", {kPixelLimit, 0, 800, 600}, 1},
        {"far off to the left and above", {-kPixelLimit, -kPixelLimit, 800, 600}, 1},
        {"covering both, more of the first",
         {-kPixelLimit, -kPixelLimit, kPixelLimit * 2, kPixelLimit * 2},
         0},
        {"no size", {100, 100, 0, 0}, 1},
    };
    // Addresses are compared, so area_for must return a reference into areas.
    for (const auto& c : cases) EXPECT_EQ(&area_for(c.outer, areas, primary), &areas[c.expected]) << c.name;
}

TEST(WindowBounds, SizesFitTheAreaLessTheFrameAndNotBelowTheMinimum) {
    const ScreenArea area{0, 30, 1280, 770};
    const WindowSize none{0, 0};
    const WindowSize frame{10, 40};  // borders and a title bar
    struct Case {
        const char* name;
        WindowSize wanted;
        WindowSize frame;
        ScreenArea area;
        WindowSize expected;
    };
    // Each side is capped at the area less the frame (770 - 40 = 730) and raised to 30 unless the
    // area is smaller. A frame filling the area still leaves 1 by 1, and a negative frame counts
    // as none.
    const Case cases[] = {
        {"fits", {1000, 700}, none, area, {1000, 700}},
        {"fits with its frame", {1000, 700}, frame, area, {1000, 700}},
        {"too wide and too high", {kPixelLimit, kPixelLimit}, none, area, {1280, 770}},
        {"too high with its frame", {800, 760}, frame, area, {800, 730}},
        {"a trillion high", {800, kPixelLimit}, frame, area, {800, 730}},
        {"nought", {0, 0}, none, area, {30, 30}},
        {"negative", {-kPixelLimit, -1}, frame, area, {30, 30}},
        {"just the minimum", {30, 30}, frame, area, {30, 30}},
        {"an area smaller than the minimum", {100, 100}, none, {0, 0, 20, 10}, {20, 10}},
        {"a frame as large as the area", {100, 100}, {1280, 770}, area, {1, 1}},
        {"a frame said to be negative", {kPixelLimit, 100}, {-50, 0}, area, {1280, 100}},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_size(c.wanted, c.frame, c.area), c.expected) << c.name;
}

TEST(WindowBounds, PlacesMoveAsLittleAsItTakesToLieWithinTheArea) {
    const ScreenArea area{1920, 30, 1280, 770};
    const WindowSize outer{500, 300};
    struct Case {
        const char* name;
        int x, y;
        WindowSize outer;
        ScreenArea expected;
    };
    // The window stays whole inside 1920..3200 by 30..800, so its corner may go no further than
    // 3200 - 500 = 2700 and 800 - 300 = 500. A window larger than the area is pinned to the area's
    // top-left.
    const Case cases[] = {
        {"inside", 2000, 100, outer, {2000, 100, 500, 300}},
        {"at the top-left corner", 1920, 30, outer, {1920, 30, 500, 300}},
        {"at the bottom-right corner", 2700, 500, outer, {2700, 500, 500, 300}},
        {"a pixel over the right edge", 2701, 100, outer, {2700, 100, 500, 300}},
        {"far off to the right and below", kPixelLimit, kPixelLimit, outer, {2700, 500, 500, 300}},
        {"far off to the left and above", -kPixelLimit, -kPixelLimit, outer, {1920, 30, 500, 300}},
        {"on the panel above the work area", 2000, 0, outer, {2000, 30, 500, 300}},
        {"larger than the area", 2500, 400, {2000, 1000}, {1920, 30, 2000, 1000}},
        {"as large as the area", 0, 0, {1280, 770}, {1920, 30, 1280, 770}},
    };
    // The result carries the unchanged size along with the new position.
    for (const auto& c : cases) EXPECT_EQ(fit_position(c.x, c.y, c.outer, area), c.expected) << c.name;
}

}  // namespace
