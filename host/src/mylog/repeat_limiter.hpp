#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "mylog/log_manager.hpp"

namespace tavuro::mylog {

// Decides which of many like log lines are written, so that input arriving at
// any rate writes a few lines a second: the first line of each kind from
// each sender is written in full; the ones like it that follow within a
// period are counted, and when the period ends one summary says how many
// ("{kind} … and 17,800 more like it from 10.0.0.2 in the last second"). A
// kind and sender whose period ends with nothing more is forgotten, so that
// its next line is written in full again. Beyond `max_tracked` kinds and
// senders at once, further ones are only counted, in one summary for all of
// them. Not thread-safe; the caller passes the time.
class RepeatLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Summary {
        Level level;
        std::string target;
        std::string text;
    };

    explicit RepeatLimiter(std::size_t max_tracked = 16, Clock::duration period = std::chrono::seconds(1));

    // True when the line is to be written in full now; false when it is
    // counted (`amount` times) for a summary instead.
    bool admit(Level level, std::string_view target, std::string_view kind, std::string_view from,
               Clock::time_point now, std::uint64_t amount = 1);

    // The summaries of the periods that have ended by `now`, oldest period first.
    std::vector<Summary> take_summaries(Clock::time_point now);

    // When the next period ends; none while nothing is tracked.
    std::optional<Clock::time_point> next_due() const;

private:
    using Key = std::tuple<Level, std::string, std::string, std::string>;  // level, target, kind, from
    struct Entry {
        Clock::time_point since;
        std::uint64_t more = 0;
    };

    std::size_t max_tracked_;
    Clock::duration period_;
    std::map<Key, Entry> entries_;
    std::optional<Summary> overflow_head_;  // level and target of the lines counted beyond the tracked ones
    Entry overflow_;
};

// Logs a line that peer input may repeat at any rate, through one
// process-wide RepeatLimiter: the first of its kind from its sender in
// full, the rest as one summary a second, written by a thread of its own
// once the period is over. `kind` is the line without what varies between
// like lines (the summary starts with it); `from` is the sender, "" for none;
// `text` makes the full line, only when it is written. Thread-safe.
void log_repeating(Level level, std::string_view target, std::string_view kind, std::string_view from,
                   const std::function<std::string()>& text, std::uint64_t amount = 1);

// 17800 as "17,800".
std::string with_thousands(std::uint64_t n);

}  // namespace tavuro::mylog
