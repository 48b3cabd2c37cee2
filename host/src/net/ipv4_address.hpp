#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavuro::net {

// IPv4 addresses as 32-bit values in host byte order (192.168.1.20 is 0xC0A80114).

// Strict dotted-decimal form: four decimal parts 0..255, nothing else.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

// Dotted decimal ("192.168.1.20").
std::string ipv4_text(std::uint32_t address);

// The mask with the `prefix` highest bits set (0 gives 0.0.0.0, 32 gives 255.255.255.255).
std::uint32_t netmask_of_prefix(int prefix);

// The address with all host bits of the prefix set.
std::uint32_t broadcast_of(std::uint32_t address, int prefix);

// The length of the run of leading one bits of a mask.
int prefix_of_netmask(std::uint32_t mask);

sockaddr_in make_sockaddr(std::uint32_t address, std::uint16_t port);
std::uint32_t address_of(const sockaddr_in& addr);

}  // namespace tavuro::net
