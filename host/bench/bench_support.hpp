#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "base/unique_fd.hpp"
#include "net/ipv4_address.hpp"

namespace tavuro::bench {

// A free port of 127.0.0.1 (SOCK_STREAM or SOCK_DGRAM) at the time of asking.
inline std::uint16_t free_port(int type) {
    UniqueFd fd(::socket(AF_INET, type, 0));
    sockaddr_in addr = net::make_sockaddr(INADDR_LOOPBACK, 0);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// 127.0.0.0/8 is all this machine's: each address stands for a reader's device of its own.
constexpr std::uint32_t loopback(std::uint32_t n) {
    return 0x7F000000u | n;
}

}  // namespace tavuro::bench
