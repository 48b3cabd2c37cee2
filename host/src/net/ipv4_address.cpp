/*
 * Converts between dotted-decimal text, host-order 32-bit IPv4 values and sockaddr_in, and derives
 * masks, prefix lengths and broadcast addresses from one another.
 */
#include "net/ipv4_address.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace tavuro::net {

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    std::uint32_t result = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        std::uint32_t part = 0;
        // Only the canonical form: the receiving thread knows its own finish
        // datagram by the sender's text, which never has a leading zero.
        if (i + 1 < text.size() && text[i] == '0' && text[i + 1] >= '0' && text[i + 1] <= '9')
            return std::nullopt;
        // Reading a fourth digit is enough for the check below to refuse an overlong part such as
        // "1000".
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            part = part * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || part > 255) return std::nullopt;
        result = (result << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return result;
}

std::string ipv4_text(std::uint32_t address) {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

// The guards keep the shift count between 1 and 31, because shifting a 32-bit value by 32 is
// undefined. Prefix 24 gives ~0xFF, which is 0xFFFFFF00.
std::uint32_t netmask_of_prefix(int prefix) {
    if (prefix <= 0) return 0;
    if (prefix >= 32) return 0xFFFFFFFFu;
    return ~((1u << (32 - prefix)) - 1u);
}

std::uint32_t broadcast_of(std::uint32_t address, int prefix) {
    return address | ~netmask_of_prefix(prefix);
}

int prefix_of_netmask(std::uint32_t mask) {
    int prefix = 0;
    while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0) ++prefix;
    return prefix;
}

sockaddr_in make_sockaddr(std::uint32_t address, std::uint16_t port) {
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    return addr;
}

std::uint32_t address_of(const sockaddr_in& addr) {
    return ntohl(addr.sin_addr.s_addr);
}

}  // namespace tavuro::net
