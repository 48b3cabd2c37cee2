#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace tavuro::test {

// A local HTTPS server on 127.0.0.1 with a certificate authority made for the
// test run (openssl), which the client under test is told to trust. Every
// connection is served on its own thread: one request, one answer, closed.
class NetTlsServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::string head;  // the request line and headers as sent
        std::string body;
    };
    struct Response {
        int status = 200;
        std::string body;
        // Sends no answer and holds the connection until the client gives up
        // (or the server is dropped).
        bool stall = false;
        // Closes the connection without an answer.
        bool hang_up = false;
        // This many bytes of '7' follow `body`, made as they are sent and
        // sent until the client stops taking them.
        std::size_t filler = 0;
        // Sent in chunks without a Content-Length, as a server that does not
        // know the length beforehand sends it.
        bool chunked = false;
        // A pause before each piece of the body (pieces of one byte when set),
        // as a service that drips its answer.
        std::chrono::milliseconds drip{0};
    };
    using Handler = std::function<Response(const Request&)>;

    // Null, with the reason, when no certificate could be made or no port bound.
    static std::unique_ptr<NetTlsServer> start(Handler handler, std::string& why_not);
    ~NetTlsServer();
    NetTlsServer(const NetTlsServer&) = delete;
    NetTlsServer& operator=(const NetTlsServer&) = delete;

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; }
    std::vector<Request> requests() const;
    // How many bytes of its body the last answer's writes got into the
    // connection before the client stopped taking them (or the body ended).
    std::size_t body_bytes_sent() const;

private:
    NetTlsServer() = default;
    void accept_loop();
    void serve(int fd);
    void send_answer(void* ssl, const Response& response);

    TempDir dir_;
    std::string ca_file_;
    void* ssl_context_ = nullptr;
    Handler handler_;
    UniqueFd listen_fd_;
    UniqueFd stop_pipe_read_, stop_pipe_write_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::size_t body_bytes_sent_ = 0;
    std::vector<std::thread> workers_;
};

}  // namespace tavuro::test
