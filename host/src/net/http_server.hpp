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
// One listener thread serves every connection side by side (epoll): it
// reads each request head to its empty line, answers it and closes the
// connection once the client has had all of it. A room of phones behind one
// router has as many places as phones from addresses of their own; only when
// every place is taken do addresses make room for each other, so that no
// client can starve the rest.
class SimpleHttpServer {
public:
    struct Options {
        // How long a connection has to send its whole request head, from
        // the moment it is accepted (not per byte: a head sent a byte at a
        // time holds its place no longer than a quick one). What came by
        // then is taken as the request. A phone on a crowded Wi-Fi may send
        // its head seconds late (its resends wait 1, 2, 4 s), so while there
        // are places it has as long as a common web server gives.
        std::chrono::milliseconds head_timeout{60000};
        // While every place is taken, the bound of a head instead, counted
        // from its connection's start (from its first byte once it has sent
        // part of it), so that slow heads give their places to newcomers.
        std::chrono::milliseconds full_head_timeout{2000};
        // How long a client may leave its answer untaken before it is given
        // up, and then how long it has to close its side.
        std::chrono::milliseconds answer_timeout{3000};
        // Connections served at once (fewer when the process may open fewer
        // descriptors). When all are taken, the address that holds the most
        // places makes room for a newcomer: first a connection of it that
        // has had its whole answer, then one that has sent half a head, then
        // one that has sent nothing for `idle_grace`, then one that has
        // taken nothing of its answer for `idle_grace`. A newcomer of the
        // address that holds the most is closed unanswered when none of its
        // own can make room; while no connection at all can, new ones wait,
        // unaccepted.
        std::size_t max_connections = 16384;
        // How long a connection may wait before it counts as idle: a phone
        // sends its request some tens of milliseconds after its connection
        // is made, and more over a slow Wi-Fi.
        std::chrono::milliseconds idle_grace{500};
        // While every place is taken, the log says so at once and then
        // sums up once a period what made room and what was refused.
        std::chrono::milliseconds full_log_period{20000};
    };

    SimpleHttpServer();
    explicit SimpleHttpServer(Options options);
    // Stops a running server.
    ~SimpleHttpServer();

    SimpleHttpServer(const SimpleHttpServer&) = delete;
    SimpleHttpServer& operator=(const SimpleHttpServer&) = delete;

    // Starts listening on 0.0.0.0:{port} with this page and offers the
    // document to the store. Raises the process's soft limit of open
    // descriptors to its hard limit, so that there are descriptors for the
    // places. Errors: "SimpleHttpServer.start|ServerInUse|…",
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
    // The connections the last start serves at once.
    std::size_t places() const { return places_; }

    // The ports the messaging protocols may bind on any channel, and zero.
    static bool port_refused(std::uint16_t port);

    struct Shared;  // what the listener thread shares with the commands

private:
    Options options_;
    std::shared_ptr<Shared> shared_;
    std::uint16_t port_ = 0;
    std::size_t places_ = 0;
    UniqueFd listen_fd_;  // owned here, borrowed by the listener thread
    std::thread listener_;
};

}  // namespace tavuro::net
