/*
 * Keeps one token bucket per sender: admit refills it by elapsed seconds times rate, capped at
 * burst, and passes a datagram only while a whole token remains.
 */
#include "net/sender_rates.hpp"

#include <algorithm>

namespace tavuro::net {

SenderRates::SenderRates(double rate, double burst, std::size_t max_senders)
    : rate_(rate), burst_(burst), max_senders_(max_senders) {}

bool SenderRates::admit(std::uint32_t sender, Clock::time_point now) {
    auto it = buckets_.find(sender);
    if (it == buckets_.end()) {
        // A full table is emptied, so every sender restarts with a full burst.
        if (buckets_.size() >= max_senders_) buckets_.clear();
        it = buckets_.emplace(sender, Bucket{burst_, now}).first;
    } else {
        std::chrono::duration<double> passed = now - it->second.at;
        // Example: rate 1000, 0.5 tokens left, 0.002 s passed gives 2.5 tokens.
        it->second.tokens = std::min(burst_, it->second.tokens + rate_ * std::max(0.0, passed.count()));
        it->second.at = now;
    }
    if (it->second.tokens < 1) return false;
    it->second.tokens -= 1;
    return true;
}

}  // namespace tavuro::net
