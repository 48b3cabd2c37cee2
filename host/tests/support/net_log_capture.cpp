/*
 * Collects log lines through the logging library's test observer while a capture object lives. The
 * constructor installs a callback that appends each line under the mutex. The destructor installs
 * an empty observer, so no later log call reaches a destroyed capture. Queries work on a copy of
 * the list taken under the lock. The waits re-check that copy every 5 ms until a predicate holds
 * or the bound runs out.
 */
#include "support/net_log_capture.hpp"

#include <thread>

namespace tavuro::test {

NetLogCapture::NetLogCapture() {
    mylog::set_log_observer_for_test(
        [this](mylog::Level level, std::string_view target, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(Line{level, std::string(target), std::string(message)});
        });
}

NetLogCapture::~NetLogCapture() {
    mylog::set_log_observer_for_test({});
}

std::vector<NetLogCapture::Line> NetLogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool NetLogCapture::has(mylog::Level level, const std::string& message) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.level == level && line.message == message) return true;
    }
    return false;
}

std::vector<NetLogCapture::Line> NetLogCapture::starting_with(const std::string& prefix) const {
    std::vector<Line> found;
    // Scans the copy returned by lines(), so the mutex is not held during the loop and logging
    // threads are never blocked by it.
    for (auto& line : lines()) {
        if (line.message.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

bool NetLogCapture::wait_for(mylog::Level level, const std::string& message,
                             std::chrono::milliseconds bound) const {
    return wait_until(
        [&](const std::vector<Line>& lines) {
            for (const auto& line : lines) {
                if (line.level == level && line.message == message) return true;
            }
            return false;
        },
        bound);
}

bool NetLogCapture::wait_until(const std::function<bool(const std::vector<Line>&)>& done,
                               std::chrono::milliseconds bound) const {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done(lines())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline. A line logged during the final sleep still counts, and a
    // zero bound still checks once.
    return done(lines());
}

}  // namespace tavuro::test
