#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace tavuro::main {

// The family names of the installed fonts, in the order fontconfig lists
// them, neither sorted nor deduplicated. Error texts:
// "Font selection failed : no font found",
// "Font selection failed : failed to access source".
Result<std::vector<std::string>> enumerate_fonts();

}  // namespace tavuro::main
