// Figures for the host's network paths, each against the bare system calls
// in the same run:
//  (a) datagrams per second that one port receives, decodes and raises as
//      "received", with no loss, against a bare recvfrom loop: the datagrams
//      come from many senders (addresses of 127.0.0.0/8), each well under
//      the thousand a second that the program takes from one sender, and
//      the sending runs for kSendTime whatever the receiver manages;
//  (b) one sender alone, faster than the program takes from one sender:
//      what passes, against the bare loop, which takes everything;
//  (c) "/j" answers per second of the HTTP server against a bare
//      accept-read-write-close loop, with 0, 10 and 50 idle connections
//      open beside the measured ones; a reader's answer times beside a
//      room of phones are http_bench's.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// Each UDP measurement sends for this long, whatever the receiver manages.
constexpr auto kSendTime = std::chrono::seconds(3);
constexpr int kWindow = 64;  // datagrams in flight: well inside the receive buffer, so none is lost
// Sender addresses taking turns: at the bare loop's few hundred thousand
// datagrams a second each sends a few hundred, under what the program takes
// from one sender (a burst of a thousand, then a thousand a second).
constexpr int kSenders = 1024;
// A window that has not moved for this long is lost; then the sending goes on.
constexpr auto kStallBound = std::chrono::milliseconds(500);
// One sender alone: five times what the program takes from one.
constexpr int kLoneRate = 5000;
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

// What one measurement sent and what the receiver took (the stragglers
// too), over how long it sent.
struct Flow {
    int sent = 0;
    int received = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? received / seconds : 0; }
};

// Datagrams to 127.0.0.1:port from `senders` addresses in turn (127.0.0.2
// and up, never the receiver's own), each datagram's source chosen with
// IP_PKTINFO; sendmmsg keeps the sender cheaper than any receiver.
class Sender {
public:
    Sender(std::uint16_t port, const std::string& payload, int senders)
        : fd_(::socket(AF_INET, SOCK_DGRAM, 0)),
          to_(make_sockaddr(INADDR_LOOPBACK, port)),
          senders_(senders),
          iov_(kWindow, iovec{const_cast<char*>(payload.data()), payload.size()}),
          control_(kWindow),
          batch_(kWindow) {
        for (int i = 0; i < kWindow; ++i) {
            msghdr& m = batch_[i].msg_hdr;
            m = msghdr{};
            m.msg_name = &to_;
            m.msg_namelen = sizeof to_;
            m.msg_iov = &iov_[i];
            m.msg_iovlen = 1;
            m.msg_control = control_[i].data();
            m.msg_controllen = control_[i].size();
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        }
    }

    // Sends up to n (at most kWindow) at once; gives how many went.
    int send(int n) {
        n = std::min(n, kWindow);
        for (int i = 0; i < n; ++i) {
            in_pktinfo info{};
            info.ipi_spec_dst.s_addr = htonl(loopback(2 + static_cast<std::uint32_t>(next_++ % senders_)));
            std::memcpy(CMSG_DATA(CMSG_FIRSTHDR(&batch_[i].msg_hdr)), &info, sizeof info);
        }
        int sent = ::sendmmsg(fd_.get(), batch_.data(), static_cast<unsigned>(n), 0);
        return std::max(sent, 0);
    }

private:
    UniqueFd fd_;
    sockaddr_in to_;
    int senders_;
    std::uint64_t next_ = 0;
    std::vector<iovec> iov_;
    std::vector<std::array<char, CMSG_SPACE(sizeof(in_pktinfo))>> control_;
    std::vector<mmsghdr> batch_;
};

// Waits, at most kStallBound, for what is still on its way.
void wait_for_stragglers(Flow& flow, const std::atomic<int>& received) {
    auto deadline = Clock::now() + kStallBound;
    while (received.load() < flow.sent && Clock::now() < deadline) std::this_thread::yield();
}

// For kSendTime from kSenders addresses, never more than kWindow ahead of
// `received` (less what a stalled window lost), so the receiver sets the pace.
Flow paced_flow(std::uint16_t port, const std::string& payload, const std::atomic<int>& received) {
    Sender sender(port, payload, kSenders);
    Flow flow;
    int lost = 0;
    int seen = received.load();
    auto start = Clock::now();
    auto moved = start;
    for (auto now = start; now - start < kSendTime; now = Clock::now()) {
        int got = received.load(std::memory_order_acquire);
        if (got != seen) {
            seen = got;
            moved = now;
        }
        int room = kWindow - (flow.sent - got - lost);
        if (room > 0) {
            flow.sent += sender.send(room);
        } else if (now - moved > kStallBound) {
            lost = flow.sent - got;
            moved = now;
        } else {
            std::this_thread::yield();
        }
    }
    flow.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    wait_for_stragglers(flow, received);
    flow.received = received.load();
    return flow;
}

// One sender alone at kLoneRate a second for kSendTime.
Flow lone_flow(std::uint16_t port, const std::string& payload, const std::atomic<int>& received) {
    Sender sender(port, payload, 1);
    Flow flow;
    auto start = Clock::now();
    for (auto now = start; now - start < kSendTime; now = Clock::now()) {
        double due = std::chrono::duration<double>(now - start).count() * kLoneRate;
        if (flow.sent < due) {
            flow.sent += sender.send(static_cast<int>(due) + 1 - flow.sent);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    flow.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    wait_for_stragglers(flow, received);
    flow.received = received.load();
    return flow;
}

using FlowKind = Flow (*)(std::uint16_t, const std::string&, const std::atomic<int>&);

Flow bare_recvfrom(FlowKind kind, const std::string& payload) {
    auto port = free_port(SOCK_DGRAM);
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in addr = make_sockaddr(INADDR_LOOPBACK, port);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    timeval tick{0, 100000};  // so the loop sees the end of the measurement
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    std::atomic<int> received{0};
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        char buf[1500];
        sockaddr_in from{};
        while (!done.load()) {
            socklen_t len = sizeof from;
            if (::recvfrom(fd.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) >= 0) {
                received.fetch_add(1, std::memory_order_release);
            }
        }
    });
    Flow flow = kind(port, payload, received);
    done.store(true);
    receiver.join();
    return flow;
}

Flow tavuro_socket(FlowKind kind, const std::string& payload, CountingHandle& handle) {
    auto port = free_port(SOCK_DGRAM);
    auto socket = tavuro::net::TavuroSocket::create("127.0.0.1", "", 6633, port);
    if (!socket) {
        std::printf("  cannot bind: %s\n", socket.error().c_str());
        return {};
    }
    handle.count.store(0);
    return kind(port, payload, handle.count);
}

void print_flow(const char* label, const Flow& flow) {
    std::printf("  %-31s %10.0f datagrams/s  (%d of %d passed in %.1f s)\n", label, flow.rate(),
                flow.received, flow.sent, flow.seconds);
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

    std::printf(
        "UDP receive, %zu-byte datagrams for %lld s each, at most %d in flight, from %d senders in turn\n",
        payload.size(), static_cast<long long>(kSendTime.count()), kWindow, kSenders);
    Flow bare = bare_recvfrom(paced_flow, payload);
    Flow raised = tavuro_socket(paced_flow, payload, *handle);
    print_flow("bare recvfrom loop:", bare);
    print_flow("TavuroSocket, raised events:", raised);
    std::printf("  ratio raised / bare:            %10.2f\n",
                bare.rate() > 0 ? raised.rate() / bare.rate() : 0);
    std::printf(
        "UDP receive, one sender alone at %d datagrams/s for %lld s (the program takes a burst of 1,000,\n"
        "  then 1,000 a second from one sender)\n",
        kLoneRate, static_cast<long long>(kSendTime.count()));
    print_flow("bare recvfrom loop:", bare_recvfrom(lone_flow, payload));
    print_flow("TavuroSocket, raised events:", tavuro_socket(lone_flow, payload, *handle));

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
