// Figures for the host's network paths, each against the bare system calls
// in the same run:
//  (a) datagrams per second that one port receives, decodes and raises as
//      "received", with no loss, against a bare recvfrom loop;
//  (b) "/j" answers per second of the HTTP server against a bare
//      accept-read-write-close loop, with 0, 10 and 50 idle connections
//      open beside the measured ones; a reader's answer times beside a
//      room of phones are http_bench's.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/app_handle.hpp"
#include "base/unique_fd.hpp"
#include "bench_support.hpp"
#include "filesystem/encoding.hpp"
#include "net/http_server.hpp"
#include "net/ipv4_address.hpp"
#include "net/tavuro_comm.hpp"

namespace {

using tavuro::UniqueFd;
using tavuro::bench::free_port;
using tavuro::bench::loopback;
using tavuro::net::make_sockaddr;
using Clock = std::chrono::steady_clock;

constexpr int kDatagrams = 200000;
constexpr int kWindow = 64;  // datagrams in flight: well inside the receive buffer, so none is lost
constexpr int kRequests = 5000;
constexpr auto kHttpBound = std::chrono::seconds(20);

class CountingHandle : public tavuro::AppHandle {
public:
    void emit(const std::string&, const nlohmann::ordered_json& payload) override {
        bytes += payload.at("message").get_ref<const std::string&>().size();
        count.fetch_add(1, std::memory_order_release);
    }
    std::atomic<int> count{0};
    std::size_t bytes = 0;
};

// Sends kDatagrams to the port, never more than kWindow ahead of `received`.
double paced_send(std::uint16_t port, const std::string& payload, const std::atomic<int>& received) {
    UniqueFd sender(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in sender_addr = make_sockaddr(0x7F000002, 0);  // 127.0.0.2: not the receiver's own address
    ::bind(sender.get(), reinterpret_cast<sockaddr*>(&sender_addr), sizeof sender_addr);
    sockaddr_in to = make_sockaddr(INADDR_LOOPBACK, port);
    // Batches of sendmmsg keep the sender cheaper than any receiver, so the receiver sets the pace.
    std::vector<iovec> iov(kWindow, iovec{const_cast<char*>(payload.data()), payload.size()});
    std::vector<mmsghdr> batch(kWindow);
    for (int i = 0; i < kWindow; ++i) {
        batch[i].msg_hdr = msghdr{};
        batch[i].msg_hdr.msg_name = &to;
        batch[i].msg_hdr.msg_namelen = sizeof to;
        batch[i].msg_hdr.msg_iov = &iov[i];
        batch[i].msg_hdr.msg_iovlen = 1;
    }
    auto start = Clock::now();
    for (int sent = 0; sent < kDatagrams;) {
        int room = kWindow - (sent - received.load(std::memory_order_acquire));
        if (room <= 0) {
            std::this_thread::yield();
            continue;
        }
        int n = ::sendmmsg(sender.get(), batch.data(),
                           static_cast<unsigned>(std::min(room, kDatagrams - sent)), 0);
        if (n > 0) sent += n;
    }
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (received.load() < kDatagrams && Clock::now() < deadline) std::this_thread::yield();
    if (received.load() != kDatagrams) std::printf("  LOSS: %d of %d arrived\n", received.load(), kDatagrams);
    return kDatagrams / std::chrono::duration<double>(Clock::now() - start).count();
}

double bare_recvfrom_rate(const std::string& payload) {
    auto port = free_port(SOCK_DGRAM);
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in addr = make_sockaddr(INADDR_LOOPBACK, port);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    std::atomic<int> received{0};
    std::thread receiver([&] {
        char buf[1500];
        sockaddr_in from{};
        while (received.load() < kDatagrams) {
            socklen_t len = sizeof from;
            if (::recvfrom(fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) >= 0) {
                received.fetch_add(1, std::memory_order_release);
            }
        }
    });
    double rate = paced_send(port, payload, received);
    receiver.join();
    return rate;
}

double tavuro_socket_rate(const std::string& payload, const std::shared_ptr<CountingHandle>& handle) {
    auto port = free_port(SOCK_DGRAM);
    auto socket = tavuro::net::TavuroSocket::create("127.0.0.1", "", 6633, port);
    if (!socket) {
        std::printf("  cannot bind: %s\n", socket.error().c_str());
        return 0;
    }
    return paced_send(port, payload, handle->count);
}

// One request per connection, as browsers poll "/j"; at most kRequests, and
// no longer than kHttpBound, so that a server held up by idle connections
// shows as a low figure instead of a hang.
double answers_per_second(std::uint16_t port) {
    const std::string request = "GET /j HTTP/1.1\r\nHost: bench\r\n\r\n";
    char buf[8192];
    auto start = Clock::now();
    int answered = 0;
    for (; answered < kRequests && Clock::now() - start < kHttpBound; ++answered) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
        timeval bound{static_cast<time_t>(kHttpBound.count()), 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        sockaddr_in addr = make_sockaddr(INADDR_LOOPBACK, port);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
        ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
        while (::recv(fd.get(), buf, sizeof buf, 0) > 0) {
        }
    }
    return answered / std::chrono::duration<double>(Clock::now() - start).count();
}

double bare_server_rate(const std::string& answer) {
    auto port = free_port(SOCK_STREAM);
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    int one = 1;
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = make_sockaddr(INADDR_LOOPBACK, port);
    ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener.get(), 128);
    std::thread server([&] {
        char buf[1500];
        for (int i = 0; i < kRequests; ++i) {
            UniqueFd connection(::accept(listener.get(), nullptr, nullptr));
            ::recv(connection.get(), buf, sizeof buf, 0);
            ::send(connection.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    });
    double rate = answers_per_second(port);
    server.join();
    return rate;
}

}  // namespace

int main() {
    // A caption datagram of typical size: 300 UTF-16LE characters.
    const std::string text(300, 'a');
    const std::string payload =
        tavuro::filesystem::encode_replacing(tavuro::filesystem::utf16le_encoding(), text, "?");
    auto handle = std::make_shared<CountingHandle>();
    tavuro::reset_app_handle_for_test();
    tavuro::fill_app_handle(handle);

    std::printf("UDP receive, %d datagrams of %zu bytes, at most %d in flight\n", kDatagrams, payload.size(),
                kWindow);
    double bare = bare_recvfrom_rate(payload);
    double raised = tavuro_socket_rate(payload, handle);
    std::printf("  bare recvfrom loop:            %10.0f datagrams/s\n", bare);
    std::printf("  TavuroSocket, raised events:   %10.0f datagrams/s\n", raised);
    std::printf("  ratio raised / bare:           %10.2f\n", bare > 0 ? raised / bare : 0);

    const std::string json = "{\"paragraphs\":[\"" + std::string(2000, 'x') + "\"],\"count\":1}";
    std::printf("HTTP \"/j\", %d requests, one per connection, %zu-byte document\n", kRequests, json.size());
    double bare_http = bare_server_rate("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + json);
    std::printf("  bare accept-read-write loop:   %10.0f answers/s\n", bare_http);
    // Idle connections (readers whose phones left them half-open) stay open
    // for the whole measurement: their bound is longer than it.
    double alone = 0;
    for (int idle : {0, 10, 50}) {
        tavuro::net::SimpleHttpServer server{{.head_timeout = std::chrono::minutes(1)}};
        auto port = free_port(SOCK_STREAM);
        if (auto started = server.start("<html></html>", port, 1, json); !started) {
            std::printf("  cannot start: %s\n", started.error().c_str());
            return 1;
        }
        std::vector<UniqueFd> open;
        for (int i = 0; i < idle; ++i) {
            open.emplace_back(::socket(AF_INET, SOCK_STREAM, 0));
            // Each from a device of its own, as phones that left them half-open.
            sockaddr_in from = make_sockaddr(loopback(256 + i), 0);
            ::bind(open.back().get(), reinterpret_cast<sockaddr*>(&from), sizeof from);
            sockaddr_in addr = make_sockaddr(INADDR_LOOPBACK, port);
            ::connect(open.back().get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        double served = answers_per_second(port);
        if (idle == 0) alone = served;
        open.clear();
        (void)server.stop();
        std::printf("  SimpleHttpServer, %2d idle:     %10.0f answers/s  (%.2f of bare, %.2f of none idle)\n",
                    idle, served, bare_http > 0 ? served / bare_http : 0, alone > 0 ? served / alone : 0);
    }
    return 0;
}
