/*
 * Finds the folders the program works with: the user's home (HOME, else the password database),
 * the config home (XDG_CONFIG_HOME, else ~/.config) and the Documents folder (environment, then
 * user-dirs.dirs, then ~/Documents). The executable's path, read from /proc/self/exe, anchors both
 * the installed data folder and the resource folder. The two macros are compile-time defaults that
 * a build can override.
 */
#include "filesystem/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef TAVURO_DATA_DIR_FROM_BIN_DIR
// Taken relative to the executable's folder: /opt/t/bin/tavuro gives /opt/t/bin/../share, which
// lexically_normal turns into /opt/t/share.
#define TAVURO_DATA_DIR_FROM_BIN_DIR "../share"
#endif
#ifndef TAVURO_INSTALL_DATA_DIR
#define TAVURO_INSTALL_DATA_DIR "/usr/local/share"
#endif

namespace tavuro::filesystem {
namespace {

std::string home_dir() {
    const char* home = std::getenv("HOME");
    // Only an absolute HOME is used; an empty or relative one falls through to the password entry.
    if (home && home[0] == '/') return home;
    passwd entry{};
    passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    // "/" is the home when neither HOME nor the password entry gives one.
    return "/";
}

std::string config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    return home_dir() + "/.config";
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" as user-dirs.dirs writes it.
std::string from_user_dirs(const std::string& home) {
    // A missing or unreadable file leaves the stream failed, so the loop does not run and the
    // result is empty.
    std::ifstream in(config_home() + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // With home /home/a, "$HOME/Docs" becomes /home/a/Docs; a value that is still not absolute
        // is skipped and the search goes on to later lines.
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return {};
}

}  // namespace

std::string documents_dir() {
    const std::string home = home_dir();
    const char* env = std::getenv("XDG_DOCUMENTS_DIR");
    // An absolute value in the environment wins over user-dirs.dirs.
    if (env && env[0] == '/') return env;
    std::string listed = from_user_dirs(home);
    if (!listed.empty()) return listed;
    return home + "/Documents";
}

std::filesystem::path own_executable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::filesystem::path installed_data_dir(const std::filesystem::path& exe) {
    if (exe.empty()) return TAVURO_INSTALL_DATA_DIR;
    return (exe.parent_path() / TAVURO_DATA_DIR_FROM_BIN_DIR).lexically_normal();
}

std::string resource_dir(const std::filesystem::path& exe) {
    std::error_code ec;
    // A folder rsrc/ beside the executable marks the build tree, which is used as is.
    if (!exe.empty() && std::filesystem::is_directory(exe.parent_path() / "rsrc", ec))
        return exe.parent_path().string();
    return (installed_data_dir(exe) / "tavuro2").string();
}

}  // namespace tavuro::filesystem
