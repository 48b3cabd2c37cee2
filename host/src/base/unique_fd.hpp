#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace tavuro {

// Owns one file descriptor and closes it when dropped. Moves hand the
// descriptor over; copies are not possible, so a descriptor has one owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes now and gives close()'s result (errno set on -1), for a writer
    // whose last bytes may only fail at the close. The descriptor is gone
    // either way.
    [[nodiscard]] int close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

private:
    int fd_ = -1;
};

// Every byte the descriptor gives until its end. A failed read is
// os_error_text(origin, errno); an interrupted one is retried.
Result<std::string> read_all(const UniqueFd& fd, std::string_view origin);

// The same, but more than `max_bytes` is the error `too_large`, found
// without reading more than a read's worth beyond the limit.
Result<std::string> read_all(const UniqueFd& fd, std::string_view origin, std::size_t max_bytes,
                             std::string_view too_large);

}  // namespace tavuro
