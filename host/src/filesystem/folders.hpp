#pragma once

#include <string>

namespace tavuro::filesystem {

// The user's Documents folder: XDG_DOCUMENTS_DIR from the environment or
// from ~/.config/user-dirs.dirs, else ~/Documents. It need not exist.
std::string documents_dir();

// The program's resource folder (it holds rsrc/): the executable's own
// folder when rsrc/ stands beside it (the build tree), else the installed
// data folder.
std::string resource_dir();

}  // namespace tavuro::filesystem
