/*
 * Reads a descriptor to its end in 64 KiB reads appended to one string, giving an error on a
 * failed read or when the total would pass a limit. The two-argument form uses the largest size_t
 * as that limit.
 */
#include "base/unique_fd.hpp"

#include <cerrno>
#include <limits>

#include "base/error_kind.hpp"

namespace tavuro {

Result<std::string> read_all(const UniqueFd& fd, std::string_view origin) {
    return read_all(fd, origin, std::numeric_limits<std::size_t>::max(), "");
}

Result<std::string> read_all(const UniqueFd& fd, std::string_view origin, std::size_t max_bytes,
                             std::string_view too_large) {
    std::string bytes;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(os_error_text(origin, errno));
        if (n == 0) return bytes;
        // Subtracting instead of adding cannot wrap, because bytes.size() never exceeds max_bytes:
        // each append is checked first. With a limit of 10 and 8 bytes held, a read of 3 fails
        // because 3 > 2.
        if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) return make_error(std::string(too_large));
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace tavuro
