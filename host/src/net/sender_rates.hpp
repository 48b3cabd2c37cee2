#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace tavuro::net {

// How many datagrams each sender may pass on: a burst of `burst`, then `rate`
// a second (a token bucket per sender address). A member of a team sends far
// fewer; a flooding PC is held to this, so that the page spends little on
// it. Beyond `max_senders` at once (forged addresses), all start afresh. Not
// thread-safe: each receiving thread has its own; the caller passes the time.
class SenderRates {
public:
    using Clock = std::chrono::steady_clock;

    SenderRates(double rate, double burst, std::size_t max_senders = 4096);

    // Whether one more datagram from `sender` passes now.
    bool admit(std::uint32_t sender, Clock::time_point now);

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    double rate_;
    double burst_;
    std::size_t max_senders_;
    std::unordered_map<std::uint32_t, Bucket> buckets_;
};

}  // namespace tavuro::net
