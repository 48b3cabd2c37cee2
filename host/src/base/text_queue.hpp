#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tavuro {

// A first-in first-out queue of texts bounded by their number and their
// total size, filled by any number of threads and emptied by one.
class TextQueue {
public:
    TextQueue(std::size_t max_texts, std::size_t max_bytes);
    TextQueue(const TextQueue&) = delete;
    TextQueue& operator=(const TextQueue&) = delete;

    enum class Pushed { First, Behind, Full };
    // Puts the text at the end: First when the queue was empty, Behind when
    // others wait before it, Full (the text is not queued) when it would pass
    // either bound.
    Pushed push(std::string text);

    // Takes texts from the front, oldest first: at most `max_texts`, and
    // after the first at most `max_bytes` in all.
    std::vector<std::string> take(std::size_t max_texts, std::size_t max_bytes);

    bool empty() const;
    // No room for one more text, whatever its size.
    bool full() const;

private:
    const std::size_t max_texts_;
    const std::size_t max_bytes_;
    mutable std::mutex mutex_;
    std::deque<std::string> texts_;
    std::size_t bytes_ = 0;
};

}  // namespace tavuro
