#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavuro {

// A first-in first-out queue of texts bounded by their number and their
// total size, filled by any number of threads and emptied by one. Each text
// comes from a source (a sender's address, say), and one source holds at
// most `max_texts_per_source` of the texts at a time, so that a source that
// sends at any rate leaves room for the others.
class TextQueue {
public:
    TextQueue(std::size_t max_texts, std::size_t max_bytes);
    TextQueue(std::size_t max_texts, std::size_t max_bytes, std::size_t max_texts_per_source);
    TextQueue(const TextQueue&) = delete;
    TextQueue& operator=(const TextQueue&) = delete;

    enum class Pushed { First, Behind, Full };
    // Puts the text at the end: First when the queue was empty, Behind when
    // others wait before it, Full (the text is not queued) when it would pass
    // either bound or its source's share.
    Pushed push(std::string text, std::string_view source = {});

    // Takes texts from the front, oldest first: at most `max_texts`, and
    // after the first at most `max_bytes` in all.
    std::vector<std::string> take(std::size_t max_texts, std::size_t max_bytes);

    bool empty() const;
    // No room for one more text from `source`, whatever its size.
    bool full(std::string_view source = {}) const;

private:
    struct Item {
        std::string text;
        std::string source;
    };
    bool full_locked(std::string_view source) const;

    const std::size_t max_texts_;
    const std::size_t max_bytes_;
    const std::size_t max_per_source_;
    mutable std::mutex mutex_;
    std::deque<Item> items_;
    std::unordered_map<std::string, std::size_t> held_;  // texts queued per source
    std::size_t bytes_ = 0;
};

}  // namespace tavuro
