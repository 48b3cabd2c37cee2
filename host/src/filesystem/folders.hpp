#pragma once

#include <filesystem>
#include <string>

namespace tavuro::filesystem {

// The user's Documents folder: XDG_DOCUMENTS_DIR from the environment or
// from ~/.config/user-dirs.dirs, else ~/Documents. It need not exist.
std::string documents_dir();

// The running program's file (/proc/self/exe, links resolved); empty when
// it cannot be read.
std::filesystem::path own_executable();

// The data folder (share/) of the prefix that `exe` is installed in, found
// from the executable's own place (<prefix>/bin -> <prefix>/share), so that
// every prefix and a package unpacked anywhere work alike; the configured
// one when `exe` is not known.
std::filesystem::path installed_data_dir(const std::filesystem::path& exe = own_executable());

// The program's resource folder (it holds rsrc/): the executable's own
// folder when rsrc/ stands beside it (the build tree), else tavuro2/ in the
// installed data folder.
std::string resource_dir(const std::filesystem::path& exe = own_executable());

}  // namespace tavuro::filesystem
