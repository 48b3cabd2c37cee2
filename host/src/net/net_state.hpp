#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "net/card_watch.hpp"
#include "net/http_client.hpp"
#include "net/http_server.hpp"
#include "net/tavuro_comm.hpp"

namespace tavuro::net {

// The `net` field of the application state: the bound sockets by conntype
// and the HTTP server, behind one reader-writer lock. Sending takes it for
// reading; binding, unbinding and the HTTP-server commands for writing.
class NetState {
public:
    NetState() = default;
    explicit NetState(SimpleHttpServer::Options server_options) : http_server(server_options) {}
    NetState(const NetState&) = delete;
    NetState& operator=(const NetState&) = delete;

    // The card that the bound sockets are tied to, while any are bound.
    struct BoundCard {
        std::string name;
        std::string ip;
        int index = 0;  // the kernel's interface the sockets are on
        bool gone = false;
        std::chrono::steady_clock::time_point gone_since{};
        bool rebind_failure_logged = false;
    };

    std::shared_mutex lock;
    std::map<std::int32_t, std::unique_ptr<TavuroSocket>> sockets;
    std::optional<BoundCard> card;
    // Datagrams the page asked to send while the card was gone (counted
    // under the lock taken for reading).
    std::atomic<std::uint64_t> unsent{0};
    SimpleHttpServer http_server;
    // Last: its thread, which takes the lock, stops before the rest goes.
    CardWatch watch;
};

// The `zoom` field: the Zoom client behind a mutex that each Zoom command
// holds for its whole run, so at most one exchange with the service is under
// way and the sequence numbers follow each other.
class ZoomState {
public:
    ZoomState() = default;
    explicit ZoomState(ZoomClient::Options options) : client(std::move(options)) {}
    ZoomState(const ZoomState&) = delete;
    ZoomState& operator=(const ZoomState&) = delete;

    std::mutex lock;
    ZoomClient client;
};

}  // namespace tavuro::net
