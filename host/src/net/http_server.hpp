#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace tavuro::net {

// The very small HTTP/1.1 server through which browsers follow the captions:
// "/" answers the HTML page given at start, "/j" the newest JSON document.
// One listener thread accepts a connection, reads one request, answers it and
// closes the connection before it accepts the next.
class SimpleHttpServer {
public:
    struct Options {
        // How long one connection may take to send its request or to take
        // the answer. Bounds how long a silent or stalled client can hold the
        // single listener (and so a stop, which waits for the listener).
        std::chrono::milliseconds connection_timeout{3000};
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
    // it. Succeeds at once when not running. Error: "SimpleHttpServer,stop|{kind}|{message}",
    // after which the server still counts as running.
    Result<void> stop();

    bool running() const { return listener_.joinable(); }
    std::uint16_t port() const { return port_; }

    // The ports the messaging protocols may bind on any channel, and zero.
    static bool port_refused(std::uint16_t port);

    struct JsonStore {
        std::mutex mutex;
        std::string json;
        std::int64_t count = -1;
    };

private:
    Options options_;
    std::shared_ptr<std::atomic<bool>> stop_flag_;
    std::mutex html_mutex_;
    std::string html_;
    std::uint16_t port_ = 0;
    std::shared_ptr<JsonStore> store_;
    UniqueFd listen_fd_;  // owned here, borrowed by the listener thread
    std::thread listener_;
};

}  // namespace tavuro::net
