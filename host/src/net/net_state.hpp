#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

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

    std::shared_mutex lock;
    std::map<std::int32_t, std::unique_ptr<TavuroSocket>> sockets;
    SimpleHttpServer http_server;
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
