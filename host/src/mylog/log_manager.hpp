#pragma once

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
// dropped before formatting.
void log(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view m) { log(Level::Error, target, m); }
inline void warn(std::string_view target, std::string_view m) { log(Level::Warn, target, m); }
inline void info(std::string_view target, std::string_view m) { log(Level::Info, target, m); }
inline void debug(std::string_view target, std::string_view m) { log(Level::Debug, target, m); }

}  // namespace tavuro::mylog
