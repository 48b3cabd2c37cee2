#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace tavuro::net {

// The very small HTTP/1.1 server through which browsers follow the captions:
// "/" answers the HTML page given at start, "/j" the newest JSON document.
// One listener thread serves up to `max_connections` connections at once:
// it reads each request head to its empty line, answers it and closes the
// connection once the client has had all of it. A connection that sends
// nothing or takes its answer too slowly holds nobody else up.
class SimpleHttpServer {
public:
    struct Options {
        // How long one connection may take to send its request, then to
        // take the answer, then to close its side. Readers on phones leave
        // half-open connections behind; this is how long each may keep its
        // place.
        std::chrono::milliseconds connection_timeout{3000};
        // Connections served at once. When all are taken, the one that has
        // waited longest without sending (nothing sent yet, or its answer
        // had) makes room for a new one; while none has, new connections
        // wait, unaccepted.
        std::size_t max_connections = 64;
        // Connections of one address at once (a phone needs a few): a new
        // one beyond them takes the place of the address's longest idle
        // one, and is closed unanswered when the address has none.
        std::size_t max_per_address = 8;
    };

    SimpleHttpServer();
    explicit SimpleHttpServer(Options options);
    // Stops a running server.
    ~SimpleHttpServer();

    SimpleHttpServer(const SimpleHttpServer&) = delete;
    SimpleHttpServer& operator=(const SimpleHttpServer&) = delete;

    // Starts listening on 0.0.0.0:{port} with this page and offers the
    // document to the store. Errors: "SimpleHttpServer.start|ServerInUse|…",
    // "SimpleHttpServer.start|IllegalArgument|port {} cannot be assigned. …",
    // "SimpleHttpServer.start(bind)|{kind}|{message}".
    Result<void> start(const std::string& html, std::uint16_t port, std::int64_t count,
                       const std::string& json);

    // Keeps the document only when its count is above the stored count; an
    // equal or smaller count is ignored and still succeeds.
    Result<void> update(std::int64_t count, const std::string& json);

    // Wakes the listener by a connection to 127.0.0.1:{port} and waits for
    // it, which takes no longer than one pass of its loop: the connections
    // still open are closed unanswered. Succeeds at once when not running.
    // Error: "SimpleHttpServer,stop|{kind}|{message}", after which the server
    // still counts as running and its listener ends at the next connection.
    Result<void> stop();

    bool running() const { return listener_.joinable(); }
    std::uint16_t port() const { return port_; }

    // The ports the messaging protocols may bind on any channel, and zero.
    static bool port_refused(std::uint16_t port);

    struct Shared;  // what the listener thread shares with the commands

private:
    Options options_;
    std::shared_ptr<Shared> shared_;
    std::uint16_t port_ = 0;
    UniqueFd listen_fd_;  // owned here, borrowed by the listener thread
    std::thread listener_;
};

}  // namespace tavuro::net
