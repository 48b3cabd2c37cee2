#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mylog/log_manager.hpp"

namespace tavuro::test {

// Records every host log line while it lives (through the log observer).
class NetLogCapture {
public:
    struct Line {
        mylog::Level level;
        std::string target;
        std::string message;
    };

    NetLogCapture();
    ~NetLogCapture();
    NetLogCapture(const NetLogCapture&) = delete;
    NetLogCapture& operator=(const NetLogCapture&) = delete;

    std::vector<Line> lines() const;
    // True when a line with exactly this level and message was logged.
    bool has(mylog::Level level, const std::string& message) const;
    // Lines whose message starts with the prefix.
    std::vector<Line> starting_with(const std::string& prefix) const;
    // Waits (bounded) until a line with this level and message has been logged.
    bool wait_for(mylog::Level level, const std::string& message,
                  std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    // Waits (bounded) until the lines logged so far satisfy the predicate.
    bool wait_until(const std::function<bool(const std::vector<Line>&)>& done,
                    std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace tavuro::test
