/*
 * Test-side socket helpers. There are port pickers that prove a port free by binding it, a
 * blocking raw TCP client of the loopback address whose reads are bounded with poll, and helpers
 * for building and exchanging requests. Each NetTcpClient owns one socket, and a failed bind or
 * connect leaves it invalid, which connected() reports. read_to_close notes whether the connection
 * ended with a reset, for was_reset.
 */
#include "support/net_tcp_client.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <random>

#include "net/ipv4_address.hpp"

namespace tavuro::test {
namespace {

// Chosen below the system's ephemeral ports (32768 and up), which every
// connect() on this machine may take: a port handed out there could be a
// client's by the time the test binds it, when suites that open thousands
// of connections run side by side.
std::uint16_t free_port(int type) {
    // One generator seeded once and shared by every call.
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> below_ephemeral(20000, 32767);
    for (;;) {
        auto port = static_cast<std::uint16_t>(below_ephemeral(random));
        UniqueFd fd(::socket(AF_INET, type, 0));
        sockaddr_in addr = net::make_sockaddr(INADDR_ANY, port);
        // Binding with the requested socket type matters because TCP and UDP ports are separate
        // spaces. The first port that binds is returned.
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return port;
    }
}

}  // namespace

std::uint16_t free_tcp_port() {
    return free_port(SOCK_STREAM);
}
std::uint16_t free_udp_port() {
    return free_port(SOCK_DGRAM);
}

NetTcpClient::NetTcpClient(std::uint16_t port) : NetTcpClient(port, INADDR_LOOPBACK) {}

NetTcpClient::NetTcpClient(std::uint16_t port, std::uint32_t from) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local = net::make_sockaddr(from, 0);
    sockaddr_in addr = net::make_sockaddr(INADDR_LOOPBACK, port);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        fd_.reset();
    }
}

void NetTcpClient::send_bytes(std::string_view bytes) {
    ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::optional<std::string> NetTcpClient::read_to_close(int bound_ms) {
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Checked before poll because a negative timeout would make poll wait forever.
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_.get(), POLLIN, 0};
        // A timeout or poll error returns nullopt and discards what was received so far.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buf[4096];
        ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
        if (n <= 0) {  // closed (or reset) by the server
            // recv returning 0 is an orderly close, and reset_ stays false. A return of -1 with
            // ECONNRESET marks a reset.
            reset_ = n < 0 && errno == ECONNRESET;
            return received;
        }
        received.append(buf, static_cast<std::size_t>(n));
    }
}

bool NetTcpClient::closed_by_server(int bound_ms) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, bound_ms) <= 0) return false;
    char byte;
    // MSG_PEEK leaves any pending byte for later reads. A return of 0 or an error means closed;
    // data waiting means the connection is still open. With the default bound of 0 and nothing
    // pending, this is false.
    return ::recv(fd_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

std::optional<std::string> NetTcpClient::read_some(int bound_ms) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, bound_ms) <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
    // A close or error is reported the same as a timeout, as nullopt.
    if (n <= 0) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

void NetTcpClient::reset_connection() {
    // Linger on with a zero timeout makes the close send a reset instead of a FIN.
    linger hard{1, 0};
    setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    fd_.reset();
}

bool NetTcpClient::refuses_bytes(int bound_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    do {
        // EAGAIN only means the send buffer is full. Any other error means the peer has refused
        // the connection. The first byte after the server's close may still be accepted and draw
        // the reset, so the loop sends again.
        if (::send(fd_.get(), "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) return true;
        pollfd p{fd_.get(), POLLERR, 0};
        ::poll(&p, 1, 20);  // the reset, if it comes
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::optional<std::string> http_exchange(std::uint16_t port, std::string_view request) {
    NetTcpClient client(port);
    if (!client.connected()) return std::nullopt;
    client.send_bytes(request);
    return client.read_to_close();
}

std::string head_of_size(std::size_t size) {
    std::string head = "GET /j HTTP/1.1\r\nCookie: ";
    // For size 100: the fixed start is 25 bytes, the cookie gets 100-25-4 = 71 bytes, and the
    // closing CRLF CRLF adds 4, giving 100.
    head += std::string(size - head.size() - 4, 'c');
    return head + "\r\n\r\n";
}

}  // namespace tavuro::test
