/*
 * Tests SenderRates, which lets each sender pass a burst at once and then only at a set rate per
 * second. The second test adds a bound on how many senders are tracked: going past it clears the
 * table.
 */
#include "net/sender_rates.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tavuro::net::SenderRates;
using Clock = SenderRates::Clock;

// How many of `n` datagrams sent at once by `sender` pass at `at`.
int passing(SenderRates& rates, std::uint32_t sender, int n, Clock::time_point at) {
    int passed = 0;
    // All n admits happen at the same instant, so no refill happens between them.
    for (int i = 0; i < n; ++i) passed += rates.admit(sender, at) ? 1 : 0;
    return passed;
}

TEST(SenderRates, PassesABurstThenTheRateForEachSenderApart) {
    // Rate 1000 a second and burst 100, as the expected counts below show.
    SenderRates rates(1000, 100);
    const Clock::time_point t0{};
    constexpr std::uint32_t a = 0x0a000002, b = 0x0a000003;
    EXPECT_EQ(passing(rates, a, 150, t0), 100) << "the burst";
    EXPECT_EQ(passing(rates, b, 150, t0), 100) << "another sender has a burst of its own";
    // 10 ms at 1000 a second refills 10 passes.
    EXPECT_EQ(passing(rates, a, 50, t0 + 10ms), 10) << "ten in 10 ms at a thousand a second";
    // Ten seconds would refill 10,000, but the stock is capped at the burst.
    EXPECT_EQ(passing(rates, a, 500, t0 + 10s), 100) << "a long pause refills the burst, no more";
    // A team member's pace always passes.
    int passed = 0;
    // 5 every 50 ms is 100 a second, well below the rate, so all 200 × 5 = 1000 pass.
    for (int i = 1; i <= 200; ++i) passed += passing(rates, b, 5, t0 + 10s + i * 50ms);
    EXPECT_EQ(passed, 1000);
}

TEST(SenderRates, ForgedSendersBeyondTheBoundStartAfresh) {
    // Rate 1 a second, burst 2, at most 3 tracked senders.
    SenderRates rates(1, 2, 3);
    const Clock::time_point t0{};
    EXPECT_EQ(passing(rates, 1, 5, t0), 2);
    for (std::uint32_t s = 2; s <= 3; ++s) EXPECT_EQ(passing(rates, s, 5, t0), 2);
    // Sender 1 has used its burst and nothing has refilled at the same instant.
    EXPECT_EQ(passing(rates, 1, 5, t0), 0) << "still tracked";
    // A fourth sender is over the bound of 3, so the table is cleared before it is admitted.
    EXPECT_EQ(passing(rates, 4, 5, t0), 2) << "a fourth sender clears the table";
    EXPECT_EQ(passing(rates, 1, 5, t0), 2) << "and the first starts afresh";
}

}  // namespace
