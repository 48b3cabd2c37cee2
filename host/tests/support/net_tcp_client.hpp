#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.hpp"

namespace tavuro::test {

// A TCP or UDP port free at the time of asking, one that no connect() takes meanwhile.
std::uint16_t free_tcp_port();
std::uint16_t free_udp_port();

// A raw TCP client of 127.0.0.1 for answers fixed to the byte.
class NetTcpClient {
public:
    explicit NetTcpClient(std::uint16_t port);
    // From another loopback address (127.0.0.2, …): the server sees another reader.
    NetTcpClient(std::uint16_t port, std::uint32_t from);
    bool connected() const { return fd_.valid(); }
    void send_bytes(std::string_view bytes);
    // Everything until the server closes the connection (bounded in time);
    // nullopt when the server did not close within the bound.
    std::optional<std::string> read_to_close(int bound_ms = 10000);
    // Whether the last read_to_close ended in a reset instead of an orderly close.
    bool was_reset() const { return reset_; }
    // Whether the server has closed the connection, waiting up to the bound.
    bool closed_by_server(int bound_ms = 0);
    // Whatever has arrived, waiting (bounded) for the first bytes.
    std::optional<std::string> read_some(int bound_ms = 10000);
    // Drops the connection with a reset instead of an orderly close.
    void reset_connection();
    // Whether the server has let the connection go altogether (also after it
    // has closed its own side): bytes sent now are met by a reset, waiting up
    // to the bound.
    bool refuses_bytes(int bound_ms);

private:
    UniqueFd fd_;
    bool reset_ = false;
};

// Sends the request on a fresh connection and gives what came back before the close.
std::optional<std::string> http_exchange(std::uint16_t port, std::string_view request);

// A request head for "/j" of `size` bytes, its empty line included, filled
// out by a cookie as a phone's long heads are.
std::string head_of_size(std::size_t size);

}  // namespace tavuro::test
