/*
 * A bounded, mutex-guarded FIFO of texts with three limits: text count, total bytes, and texts per
 * source. Counts per source sit in a map that push raises and take lowers, and a source is erased
 * at zero. When full, push refuses the new text and evicts nothing.
 */
#include "base/text_queue.hpp"

namespace tavuro {

TextQueue::TextQueue(std::size_t max_texts, std::size_t max_bytes)
    : TextQueue(max_texts, max_bytes, max_texts) {}

TextQueue::TextQueue(std::size_t max_texts, std::size_t max_bytes, std::size_t max_texts_per_source)
    : max_texts_(max_texts), max_bytes_(max_bytes), max_per_source_(max_texts_per_source) {}

bool TextQueue::full_locked(std::string_view source) const {
    if (items_.size() >= max_texts_ || bytes_ >= max_bytes_) return true;
    auto it = held_.find(std::string(source));
    return it != held_.end() && it->second >= max_per_source_;
}

TextQueue::Pushed TextQueue::push(std::string text, std::string_view source) {
    std::lock_guard lock(mutex_);
    // Besides the cap checks, this refuses a text that would overshoot the byte cap: with max 100
    // and 90 held, a 20-byte text is Full.
    if (full_locked(source) || bytes_ + text.size() > max_bytes_) return Pushed::Full;
    bytes_ += text.size();
    ++held_[std::string(source)];
    items_.push_back(Item{std::move(text), std::string(source)});
    return items_.size() == 1 ? Pushed::First : Pushed::Behind;
}

std::vector<std::string> TextQueue::take(std::size_t max_texts, std::size_t max_bytes) {
    std::vector<std::string> taken;
    std::size_t size = 0;
    std::lock_guard lock(mutex_);
    while (!items_.empty() && taken.size() < max_texts) {
        Item& front = items_.front();
        std::size_t next = front.text.size();
        // The first text is always taken even if it exceeds max_bytes, so one oversized text
        // cannot stall the queue.
        if (!taken.empty() && size + next > max_bytes) break;
        size += next;
        bytes_ -= next;
        auto held = held_.find(front.source);
        if (--held->second == 0) held_.erase(held);
        taken.push_back(std::move(front.text));
        items_.pop_front();
    }
    return taken;
}

bool TextQueue::full(std::string_view source) const {
    std::lock_guard lock(mutex_);
    return full_locked(source);
}

bool TextQueue::empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
}

}  // namespace tavuro
