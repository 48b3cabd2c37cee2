/*
 * Tests RepeatLimiter, which writes the first line of a kind from a sender in full and folds its
 * repeats into summaries due once a period, along with the with_thousands number formatter. The
 * run helper replays timed offers on a clock starting at its epoch. Before each offer, and at the
 * end, it drains every summary already due, so full lines and summaries come out in the order a
 * writer would see them. After each replay next_due must be empty again, showing that quiet
 * entries are dropped.
 */
#include "mylog/repeat_limiter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tavuro::mylog::Level;
using tavuro::mylog::RepeatLimiter;
using tavuro::mylog::with_thousands;
using Clock = RepeatLimiter::Clock;

// Every offer uses this target; 335 checks that a summary carries it through.
constexpr std::string_view kTarget = "tavuro2::net::tavuro_comm";

// One line offered to the limiter at a time after the start.
struct Offer {
    // Offset from the clock's epoch, not an absolute time.
    Clock::duration at;
    std::string kind;
    std::string from;
    // How many lines one offer stands for; the summaries add these up.
    std::uint64_t amount = 1;
};

// What a run of offers wrote: the kinds written in full, and the summaries
// taken at each due time up to `until`, in writing order.
std::vector<std::string> run(RepeatLimiter& limiter, const std::vector<Offer>& offers,
                             Clock::duration until) {
    const Clock::time_point t0{};
    std::vector<std::string> written;
    // The drain takes summaries at each due time rather than at `t`, so every summary covers one
    // period even when several fell due before the next offer.
    auto flush_until = [&](Clock::time_point t) {
        while (auto due = limiter.next_due()) {
            if (*due > t) break;
            for (auto& s : limiter.take_summaries(*due)) written.push_back(s.text);
        }
    };
    for (const auto& o : offers) {
        flush_until(t0 + o.at);
        // admit returns true when the line is to be written in full; a false return means it was
        // only counted.
        if (limiter.admit(Level::Warn, kTarget, o.kind, o.from, t0 + o.at, o.amount)) {
            written.push_back(o.kind + " from " + o.from + " (full)");
        }
    }
    flush_until(t0 + until);
    return written;
}

// n offers `step` apart, the first at `start`.
std::vector<Offer> every(Clock::duration step, int n, const std::string& kind, const std::string& from,
                         Clock::duration start = 0ms) {
    std::vector<Offer> offers;
    for (int i = 0; i < n; ++i) offers.push_back({start + i * step, kind, from});
    return offers;
}

TEST(RepeatLimiter, WritesTheFirstInFullAndSummarisesTheRestOnceAPeriod) {
    struct Case {
        const char* name;
        std::vector<Offer> offers;
        Clock::duration until;
        std::vector<std::string> written;
    };
    // A arrives at 0, 100, 200, 300 and 400 ms; B at 50, 150 and 250 ms.
    std::vector<Offer> two_kinds = every(100ms, 5, "decode|A", "10.0.0.2");
    for (auto& o : every(100ms, 3, "decode|B", "10.0.0.2", 50ms)) two_kinds.push_back(o);
    // Merges the two runs by time, since run expects offers in time order.
    std::sort(two_kinds.begin(), two_kinds.end(), [](const Offer& a, const Offer& b) { return a.at < b.at; });
    // In the flood, 3000 offers 1 ms apart: the one at 0 is written in full, 1 to 999 ms give 999,
    // and each of the next two seconds gives 1,000. In the quiet case the 500 ms repeat is
    // summarised at 1 s, the entry is gone by 2500 ms, and that line is full again. Amounts count
    // only the repeats: 17000 + 800 = 17,800, leaving out the first 37. An empty sender leaves out
    // the "from" part of a summary.
    const Case cases[] = {
        {"a lone line", {{0ms, "decode|A", "10.0.0.2"}}, 5s, {"decode|A from 10.0.0.2 (full)"}},
        {"repeats within the period",
         every(100ms, 5, "decode|A", "10.0.0.2"),
         5s,
         {"decode|A from 10.0.0.2 (full)", "decode|A … and 4 more like it from 10.0.0.2 in the last second"}},
        {"a flood of three seconds: one summary a second",
         every(1ms, 3000, "decode|A", "10.0.0.2"),
         5s,
         {"decode|A from 10.0.0.2 (full)", "decode|A … and 999 more like it from 10.0.0.2 in the last second",
          "decode|A … and 1,000 more like it from 10.0.0.2 in the last second",
          "decode|A … and 1,000 more like it from 10.0.0.2 in the last second"}},
        {"after a quiet period the next one is written in full again",
         {{0ms, "decode|A", "10.0.0.2"}, {500ms, "decode|A", "10.0.0.2"}, {2500ms, "decode|A", "10.0.0.2"}},
         5s,
         {"decode|A from 10.0.0.2 (full)", "decode|A … and 1 more like it from 10.0.0.2 in the last second",
          "decode|A from 10.0.0.2 (full)"}},
        {"each sender and each kind has its own first line",
         {{0ms, "decode|A", "10.0.0.2"},
          {1ms, "decode|A", "10.0.0.3"},
          {2ms, "decode|B", "10.0.0.2"},
          {3ms, "decode|A", "10.0.0.3"}},
         5s,
         {"decode|A from 10.0.0.2 (full)", "decode|A from 10.0.0.3 (full)", "decode|B from 10.0.0.2 (full)",
          "decode|A … and 1 more like it from 10.0.0.3 in the last second"}},
        {"two kinds interleaved",
         two_kinds,
         5s,
         {"decode|A from 10.0.0.2 (full)", "decode|B from 10.0.0.2 (full)",
          "decode|A … and 4 more like it from 10.0.0.2 in the last second",
          "decode|B … and 2 more like it from 10.0.0.2 in the last second"}},
        {"amounts are added up, and a line without a sender names none",
         {{0ms, "dropped", "", 37}, {10ms, "dropped", "", 17000}, {20ms, "dropped", "", 800}},
         5s,
         {"dropped from  (full)", "dropped … and 17,800 more like it in the last second"}},
    };
    for (const auto& c : cases) {
        // A fresh limiter per case, so no state crosses between cases.
        RepeatLimiter limiter;
        EXPECT_EQ(run(limiter, c.offers, c.until), c.written) << c.name;
        EXPECT_FALSE(limiter.next_due()) << c.name << ": everything is forgotten once quiet";
    }
}

TEST(RepeatLimiter, CountsLinesBeyondTheTrackedOnesInOneSummary) {
    // Only two sender/kind pairs are tracked; the 98 others share one summary of their own
    // wording.
    RepeatLimiter limiter(2);
    std::vector<Offer> offers;
    // 100 distinct senders, 1 ms apart, all inside the first period.
    for (int i = 0; i < 100; ++i) offers.push_back({i * 1ms, "decode|A", "10.0.1." + std::to_string(i)});
    EXPECT_EQ(run(limiter, offers, 5s),
              (std::vector<std::string>{"decode|A from 10.0.1.0 (full)", "decode|A from 10.0.1.1 (full)",
                                        "… and 98 more lines like those above from other senders in the last "
                                        "second"}));
}

TEST(RepeatLimiter, ASummaryTakenLateSaysHowLongItCovers) {
    RepeatLimiter limiter;
    const Clock::time_point t0{};
    ASSERT_FALSE(limiter.next_due());
    EXPECT_TRUE(limiter.admit(Level::Error, kTarget, "K", "S", t0));
    EXPECT_FALSE(limiter.admit(Level::Error, kTarget, "K", "S", t0 + 10ms));
    EXPECT_EQ(limiter.next_due(), t0 + 1s);
    // Nothing is due before the one-second period ends, so an early take returns nothing.
    EXPECT_TRUE(limiter.take_summaries(t0 + 999ms).empty());
    // Taken 2.5 s after it fell due, the summary names 3 seconds rather than one. It keeps the
    // level and target of the counted line.
    auto summaries = limiter.take_summaries(t0 + 3500ms);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].level, Level::Error);
    EXPECT_EQ(summaries[0].target, kTarget);
    EXPECT_EQ(summaries[0].text, "K … and 1 more like it from S in the last 3 seconds");
}

TEST(RepeatLimiter, WritesCountsWithThousandsSeparators) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {17800, "17,800"}, {1234567, "1,234,567"}};
    // Commas go between each group of three digits from the right; below 1000 none is added.
    for (const auto& [n, text] : cases) EXPECT_EQ(with_thousands(n), text);
}

}  // namespace
