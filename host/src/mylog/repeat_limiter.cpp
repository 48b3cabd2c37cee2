/*
 * Implements the limiter and its process-wide use. log_repeating passes each line to one
 * RepeatingLog, whose mutex-guarded RepeatLimiter decides whether the line is written in full. A
 * detached thread sleeps until next_due, collects ended periods with take_summaries and logs them
 * with the lock released. Entries map a level, target, kind and sender to the start of their
 * current period and to the lines counted since then.
 */
#include "mylog/repeat_limiter.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavuro::mylog {
namespace {

std::string in_the_last(RepeatLimiter::Clock::duration elapsed) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Whole seconds are truncated: 1.4 s reads "in the last second", and 2.7 s reads "in the last
    // 2 seconds".
    return seconds < 2 ? "in the last second" : "in the last " + std::to_string(seconds) + " seconds";
}

// The process-wide limiter and the thread that writes its summaries when due.
class RepeatingLog {
public:
    // Never destroyed: receiving threads may still log during process exit.
    static RepeatingLog& instance() {
        static auto* log = new RepeatingLog;
        return *log;
    }

    void write(Level level, std::string_view target, std::string_view kind, std::string_view from,
               const std::function<std::string()>& text, std::uint64_t amount) {
        bool full;
        {
            std::lock_guard lock(mutex_);
            full = limiter_.admit(level, target, kind, from, RepeatLimiter::Clock::now(), amount);
            // The writer starts with the first full line, because counting needs an entry that a
            // full line created first.
            if (full && !writer_started_) {
                writer_started_ = true;
                std::thread([this] { run(); }).detach();
            }
        }
        if (!full) return;
        due_changed_.notify_one();  // a new period may end before the one waited for
        // The text is built outside the lock and only for full lines, so counted lines cost no
        // formatting.
        log(level, target, text());
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            auto due = limiter_.next_due();
            if (due) {
                // The wait ends at the due time or on a notify from write. A wake with no ended
                // period yields no summaries and the loop waits again.
                due_changed_.wait_until(lock, *due);
            } else {
                due_changed_.wait(lock);
            }
            auto summaries = limiter_.take_summaries(RepeatLimiter::Clock::now());
            if (summaries.empty()) continue;
            // Releasing the lock lets write keep admitting lines while the summaries are logged.
            lock.unlock();
            for (const auto& s : summaries) log(s.level, s.target, s.text);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable due_changed_;
    RepeatLimiter limiter_;
    bool writer_started_ = false;
};

}  // namespace

RepeatLimiter::RepeatLimiter(std::size_t max_tracked, Clock::duration period)
    : max_tracked_(max_tracked), period_(period) {}

bool RepeatLimiter::admit(Level level, std::string_view target, std::string_view kind, std::string_view from,
                          Clock::time_point now, std::uint64_t amount) {
    Key key{level, std::string(target), std::string(kind), std::string(from)};
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        // A known key is only counted, whatever its period. The line is written in full again only
        // after a quiet period has removed the key.
        it->second.more += amount;
        return false;
    }
    if (entries_.size() < max_tracked_) {
        entries_.emplace(std::move(key), Entry{now, 0});
        return true;
    }
    // The first line past the limit fixes the level and target that the shared summary gives every
    // later overflow line.
    if (!overflow_head_) {
        overflow_head_ = Summary{level, std::string(target), ""};
        overflow_ = Entry{now, 0};
    }
    overflow_.more += amount;
    return false;
}

std::vector<RepeatLimiter::Summary> RepeatLimiter::take_summaries(Clock::time_point now) {
    std::vector<std::pair<Clock::time_point, Summary>> ended;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& e = it->second;
        if (now - e.since < period_) {
            ++it;
            continue;
        }
        // A quiet period forgets the key. A busy one reports and restarts the period at now with a
        // zero count, so 5 like lines give one full line and then "… and 4 more like it".
        if (e.more == 0) {
            it = entries_.erase(it);
            continue;
        }
        const auto& [level, target, kind, from] = it->first;
        std::string text = kind + " … and " + with_thousands(e.more) + " more like it";
        if (!from.empty()) text += " from " + from;
        text += " " + in_the_last(now - e.since);
        ended.emplace_back(e.since, Summary{level, target, std::move(text)});
        e = Entry{now, 0};
        ++it;
    }
    if (overflow_head_ && now - overflow_.since >= period_) {
        Summary s = *overflow_head_;
        s.text = "… and " + with_thousands(overflow_.more) +
                 " more lines like those above from other senders " + in_the_last(now - overflow_.since);
        ended.emplace_back(overflow_.since, std::move(s));
        overflow_head_.reset();
    }
    // A stable sort by period start keeps map order among equal starts.
    std::stable_sort(ended.begin(), ended.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Summary> out;
    out.reserve(ended.size());
    for (auto& [since, s] : ended) out.push_back(std::move(s));
    return out;
}

std::optional<RepeatLimiter::Clock::time_point> RepeatLimiter::next_due() const {
    std::optional<Clock::time_point> due;
    for (const auto& [key, e] : entries_) {
        // The result is the earliest since plus period; when nothing is tracked, the writer waits
        // with no deadline.
        if (!due || e.since + period_ < *due) due = e.since + period_;
    }
    if (overflow_head_ && (!due || overflow_.since + period_ < *due)) due = overflow_.since + period_;
    return due;
}

void log_repeating(Level level, std::string_view target, std::string_view kind, std::string_view from,
                   const std::function<std::string()>& text, std::uint64_t amount) {
    RepeatingLog::instance().write(level, target, kind, from, text, amount);
}

std::string with_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: in "17800",
        // i = 2 leaves 3, giving "17,800".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace tavuro::mylog
