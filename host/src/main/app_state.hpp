#pragma once

#include <memory>

#include "net/net_commands.hpp"

namespace tavuro::main {

// The application state the network, HTTP-server and Zoom commands share:
// the sockets and the HTTP server (`net`) and the Zoom client (`zoom`), each
// behind its own lock. The program creates it once, in the set-up step,
// before the first command is served, and keeps it until the process ends.
class AppState {
public:
    static std::shared_ptr<AppState> create();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    net::NetState& net() const { return *net_; }
    net::ZoomState& zoom() const { return *zoom_; }

private:
    AppState();

    std::unique_ptr<net::NetState> net_;
    std::unique_ptr<net::ZoomState> zoom_;
};

}  // namespace tavuro::main
