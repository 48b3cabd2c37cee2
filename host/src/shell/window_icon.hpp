#pragma once

#include <cstdint>
#include <vector>

namespace tavuro::shell {

inline constexpr int WINDOW_ICON_SIZE = 32;

// The application icon as 32 x 32 RGBA pixels, rows top to bottom: a blue
// rounded square with three caption lines, the last one yellow (the same
// picture as the page's icon.svg).
std::vector<std::uint8_t> window_icon_rgba();

}  // namespace tavuro::shell
