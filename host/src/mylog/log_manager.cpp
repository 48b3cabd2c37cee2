#include "mylog/log_manager.hpp"

#include <cstdio>

namespace tavuro::mylog {

// Placeholder until the log files exist: terminal only.
void log(Level level, std::string_view target, std::string_view message) {
    static const char* names[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    if (level == Level::Trace) return;
    std::fprintf(stderr, "[%s] %.*s: %.*s\n", names[static_cast<int>(level)],
                 static_cast<int>(target.size()), target.data(),
                 static_cast<int>(message.size()), message.data());
}

}  // namespace tavuro::mylog
