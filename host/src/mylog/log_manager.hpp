#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/records.hpp"
#include "base/result.hpp"

namespace tavuro::mylog {

enum class Level { Error, Warn, Info, Debug, Trace };

// Log targets: the module path of the code that logs.
inline constexpr std::string_view TARGET_APP = "tavuro2";
inline constexpr std::string_view TARGET_LOG = "tavuro2::mylog::log_manager";
inline constexpr std::string_view TARGET_COMM = "tavuro2::net::tavuro_comm";
inline constexpr std::string_view TARGET_NIC = "tavuro2::net::nic_manager";
inline constexpr std::string_view TARGET_HTTP_SERVER = "tavuro2::net::http_server";
inline constexpr std::string_view TARGET_HTTP_CLIENT = "tavuro2::net::http_client";

// The logging facade every host module uses. Thread-safe; a whole line is
// written at once to the terminal and to log file 0. Lines above debug are
// dropped before formatting, and so is every line before init_log has
// succeeded.
void log(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view m) {
    log(Level::Error, target, m);
}
inline void warn(std::string_view target, std::string_view m) {
    log(Level::Warn, target, m);
}
inline void info(std::string_view target, std::string_view m) {
    log(Level::Info, target, m);
}
inline void debug(std::string_view target, std::string_view m) {
    log(Level::Debug, target, m);
}

// The log folder: the roaming application-data folder ($XDG_CONFIG_HOME,
// else ~/.config) joined with "tavuro2". Prints
// "get_log_directory (success) : {folder}" or
// "get_log_directory (failed) : Preference path list not found." on the
// standard output; the error text is "Preference path list not found.".
Result<std::string> get_log_directory();

// The path of log file n (0 newest .. 9 oldest) in the folder: "tavuro2_{n}.log".
std::string log_file_path(std::string_view folder, int n);

// Shifts tavuro2_0.log .. tavuro2_8.log up by one, file 9 falling off, as
// a start does: a file n-1 that exists replaces file n; failures are ignored.
void rotate_log_files(std::string_view folder);

// Opens the host log: finds and creates the folder, rotates the ten files,
// opens file 0 for appending and installs the logger (terminal + file), then
// logs "Application begins." at debug level. Error texts:
//   "Preference path list not found."
//   "Error in assuring log directory. message:{os error}"
//   "Error in opening log file ({path}). message:{os error}"
//   "Error in log-init. message:{reason}"  (a logger is already installed)
Result<void> init_log();

// Body of the command add_log: levels 0 trace (never written), 1 debug,
// 2 info, 3 warn (dropped when the text contains " emitted without explicit "),
// 4 error; any other level is an error line "[Illegal Level ({level})] {message}".
// Target "tavuro2::mylog::log_manager".
void add_log(const LogEntry& entry);

// Tests only: called with every line that passes the level filter, whether
// or not a logger is installed. An empty function removes the observer.
using LogObserver = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_log_observer_for_test(LogObserver observer);

}  // namespace tavuro::mylog
