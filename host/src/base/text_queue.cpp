#include "base/text_queue.hpp"

namespace tavuro {

TextQueue::TextQueue(std::size_t max_texts, std::size_t max_bytes)
    : max_texts_(max_texts), max_bytes_(max_bytes) {}

TextQueue::Pushed TextQueue::push(std::string text) {
    std::lock_guard lock(mutex_);
    if (texts_.size() >= max_texts_ || bytes_ + text.size() > max_bytes_) return Pushed::Full;
    bytes_ += text.size();
    texts_.push_back(std::move(text));
    return texts_.size() == 1 ? Pushed::First : Pushed::Behind;
}

std::vector<std::string> TextQueue::take(std::size_t max_texts, std::size_t max_bytes) {
    std::vector<std::string> taken;
    std::size_t size = 0;
    std::lock_guard lock(mutex_);
    while (!texts_.empty() && taken.size() < max_texts) {
        std::size_t next = texts_.front().size();
        if (!taken.empty() && size + next > max_bytes) break;
        size += next;
        bytes_ -= next;
        taken.push_back(std::move(texts_.front()));
        texts_.pop_front();
    }
    return taken;
}

bool TextQueue::full() const {
    std::lock_guard lock(mutex_);
    return texts_.size() >= max_texts_ || bytes_ >= max_bytes_;
}

bool TextQueue::empty() const {
    std::lock_guard lock(mutex_);
    return texts_.empty();
}

}  // namespace tavuro
