#pragma once

#include <cstddef>
#include <optional>
#include <span>

// Where the window may stand: the rectangle a settings file or the page asks
// for is brought onto a monitor's work area before it reaches the window
// system, so that no number, however large, small or broken, leaves the
// window off every screen, a pixel wide, or larger than the web view can
// draw. All values are logical pixels, as GDK's window and monitor calls
// take them.
namespace tavuro::main {

struct WindowSize {
    int width = 0;
    int height = 0;
    bool operator==(const WindowSize&) const = default;
};

struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenArea&) const = default;
};

// The smallest window that a rectangle gives, the page's own lower bound
// for a settings file's window size.
inline constexpr WindowSize kMinWindowSize{30, 30};

// Far beyond any screen, and small enough that sums of two stay within int.
inline constexpr int kPixelLimit = 1 << 24;

// A number from the page as whole pixels: rounded to the nearest and held
// within ±kPixelLimit, so that its conversion to int is always defined.
// Nothing for NaN and the infinities.
std::optional<int> whole_pixels(double value);

// The work area among `areas` that a window's outer rectangle falls on: the
// one it overlaps most (the first of equals); when it overlaps none,
// areas[fallback] (the primary monitor's). `areas` is not empty and
// `fallback` indexes it.
const ScreenArea& area_for(const ScreenArea& outer, std::span<const ScreenArea> areas, std::size_t fallback);

// A window's inner size as the area holds it: at most the area less `frame`
// (what the window's frame adds around the inner size), and at least
// kMinWindowSize unless the area itself is smaller.
WindowSize fit_size(WindowSize wanted, WindowSize frame, const ScreenArea& area);

// The top-left corner of a window's outer rectangle of size `outer` moved as
// little as it takes to lie within the area; an outer rectangle larger than
// the area starts at the area's left or top edge.
ScreenArea fit_position(int x, int y, WindowSize outer, const ScreenArea& area);

}  // namespace tavuro::main
