/*
 * Exercises TavuroSocket and the network commands through real UDP traffic. Sockets are bound on
 * loopback or inside network namespaces, and datagrams come from plain sockets or from the sockets
 * themselves. Each test then checks two things: what the recording handle reports as received, and
 * what the captured log says. Native ports carry UTF-16LE, so the helpers build those bytes from
 * ASCII. Drop counts are read back from the log's wording, in full lines and in once-a-second
 * summaries, and summed so that every datagram sent is accounted for. The namespace fixtures skip
 * unless run as root.
 */
#include "net/tavuro_comm.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mylog/repeat_limiter.hpp"
#include "net/ipv4_address.hpp"
#include "net/net_commands.hpp"
#include "net/net_state.hpp"
#include "support/net_log_capture.hpp"
#include "support/net_namespaces.hpp"
#include "support/net_recording_handle.hpp"
#include "support/net_tcp_client.hpp"

namespace {

using json = nlohmann::ordered_json;  // payload keys must come in field order
using tavuro::UniqueFd;
using tavuro::mylog::Level;
using tavuro::net::parse_ipv4;
using tavuro::net::TavuroSocket;
using tavuro::test::free_udp_port;
using tavuro::test::NetInstalledHandle;
using tavuro::test::NetLogCapture;
using tavuro::test::NetNamespaces;
using tavuro::test::NetRecordingHandle;
using tavuro::test::received_on;
using Events = std::vector<NetRecordingHandle::Event>;

// These are the conntype numbers that appear as connect-id in log lines. reported_drops writes
// 6633 into its tag, so it only counts drops on kNative sockets.
constexpr std::int32_t kNative = 6633;
constexpr std::int32_t kIptalk = 6711;

// A plain UDP socket: another host, or another program on this one.
class PlainUdp {
public:
    PlainUdp() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        int one = 1;
        setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    bool bind(const std::string& ip, std::uint16_t port) {
        // parse_ipv4 is dereferenced without a check, so callers must pass dotted IPv4 text.
        sockaddr_in addr = tavuro::net::make_sockaddr(*parse_ipv4(ip), port);
        return ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void send_to(const std::string& ip, std::uint16_t port, std::string_view bytes) {
        sockaddr_in addr = tavuro::net::make_sockaddr(*parse_ipv4(ip), port);
        ::sendto(fd_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    struct Datagram {
        std::string bytes;
        std::string from_ip;
        std::uint16_t from_port;
    };
    // Waits up to bound_ms for one datagram; a timeout, a poll error and a failed recvfrom all
    // give nullopt. The 2048-byte buffer holds more than the 1500 bytes the sockets accept, and
    // any longer datagram is cut to it.
    std::optional<Datagram> receive(int bound_ms = 10000) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, bound_ms) <= 0) return std::nullopt;
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        return Datagram{std::string(buf, n), tavuro::net::ipv4_text(tavuro::net::address_of(from)),
                        ntohs(from.sin_port)};
    }

private:
    UniqueFd fd_;
};

// True once a plain socket can take the port again (bounded wait).
bool port_becomes_free(const std::string& ip, std::uint16_t port) {
    // Up to 1000 tries 10 ms apart, about ten seconds in all. Each try makes a fresh socket and
    // closes it, so a success leaves the port free again.
    for (int i = 0; i < 1000; ++i) {
        if (PlainUdp().bind(ip, port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

auto count_on(std::int32_t conntype, std::size_t n) {
    // The lambda captures by value, so the predicate stays valid after count_on returns;
    // count_on(at_a, 3) holds once conntype 1 has received three packets.
    return [=](const Events& events) { return received_on(events, conntype).size() >= n; };
}

// Builds the expected payload of a received event. With ordered_json the keys compare in the order
// conntype, sender_ip, message.
json packet(std::int32_t conntype, const std::string& sender, const std::string& message) {
    return json{{"conntype", conntype}, {"sender_ip", sender}, {"message", message}};
}

std::unique_ptr<TavuroSocket> make_socket(const std::string& ip, std::string_view label,
                                          std::int32_t conntype, std::uint16_t port) {
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value. The null result lets the caller's own ASSERT_TRUE stop the test.
    auto made = TavuroSocket::create(ip, label, conntype, port);
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(made.value()) : nullptr;
}

TEST(TavuroSocket, CarriesTextInThePortsEncoding) {
    NetInstalledHandle handle;
    auto native = make_socket("127.0.0.1", "", kNative, free_udp_port());
    // An empty label gives the native encoding; "shift_jis" makes this port encode and decode
    // Shift_JIS.
    auto iptalk = make_socket("127.0.0.1", "shift_jis", kIptalk, free_udp_port());
    ASSERT_TRUE(native && iptalk);
    struct Case {
        TavuroSocket* socket;
        std::string sent, received;
    };
    const Case cases[] = {
        {native.get(), "字幕 caption €", "字幕 caption €"},
        {native.get(), "𠮷 beyond the BMP", "𠮷 beyond the BMP"},
        {iptalk.get(), "漢字とカナ", "漢字とカナ"},
        {iptalk.get(), "絵文字😀と€", "絵文字?と?"},
    };
    for (const auto& c : cases) c.socket->send("127.0.0.1", c.sent);
    // Waits for both pairs together, since the two ports' threads deliver independently and in no
    // set order between them.
    ASSERT_TRUE(handle->wait_until([](const Events& e) {
        return received_on(e, kNative).size() >= 2 && received_on(e, kIptalk).size() >= 2;
    }));
    auto events = handle->events();
    EXPECT_EQ(received_on(events, kNative),
              (std::vector<json>{packet(kNative, "127.0.0.1", cases[0].received),
                                 packet(kNative, "127.0.0.1", cases[1].received)}));
    EXPECT_EQ(received_on(events, kIptalk),
              (std::vector<json>{packet(kIptalk, "127.0.0.1", cases[2].received),
                                 packet(kIptalk, "127.0.0.1", cases[3].received)}));
}

TEST(TavuroSocket, DropsUndecodableDatagramsAndGoesOn) {
    NetInstalledHandle handle;
    NetLogCapture log;
    // Two ports so that each encoding's malformed input reaches a socket that decodes that
    // encoding.
    auto port = free_udp_port(), sjis_port = free_udp_port();
    auto native = make_socket("127.0.0.1", "", kNative, port);
    auto iptalk = make_socket("127.0.0.1", "shift_jis", kIptalk, sjis_port);
    ASSERT_TRUE(native && iptalk);
    struct Case {
        std::uint16_t port;
        std::int32_t conntype;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
        {port, kNative, std::string("A\0B", 3), "incomplete sequence"},
        {port, kNative, std::string("A\0\x3D\xD8", 4),
         "incomplete sequence"},  // lone high surrogate at the end
        {port, kNative,
         std::string("\x00\xDC"
                     "A\0",
                     4),
         "invalid sequence"},  // lone low surrogate
        {sjis_port, kIptalk, "ab\x82", "incomplete sequence"},
        {sjis_port, kIptalk, "\x82\x20", "invalid sequence"},
        {sjis_port, kIptalk, "\xA0", "invalid sequence"},
    };
    // Each from a host of its own, so that each is the first of its kind from its sender.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        PlainUdp sender;
        // Port 0 lets the kernel pick a port. The address 127.0.0.(10+i) is what the log line
        // later names as from:.
        ASSERT_TRUE(sender.bind("127.0.0." + std::to_string(10 + i), 0));
        sender.send_to("127.0.0.1", cases[i].port, cases[i].bytes);
    }
    PlainUdp peer;  // another host: its address is not the socket's own
    ASSERT_TRUE(peer.bind("127.0.0.2", 0));
    // The good datagrams follow the bad ones on the same ports; their arrival shows that each
    // thread went on after its drops.
    peer.send_to("127.0.0.1", port, std::string("o\0k\0", 4));
    peer.send_to("127.0.0.1", sjis_port, "ok");
    peer.send_to("127.0.0.1", port, "");  // zero bytes from another sender: an empty message
    ASSERT_TRUE(handle->wait_until([](const Events& e) {
        return received_on(e, kNative).size() >= 2 && !received_on(e, kIptalk).empty();
    }));
    auto events = handle->events();
    // Only the peer's datagrams appear, in send order per port; "o\0k\0" decodes from UTF-16LE to
    // "ok".
    EXPECT_EQ(received_on(events, kNative),
              (std::vector<json>{packet(kNative, "127.0.0.2", "ok"), packet(kNative, "127.0.0.2", "")}));
    EXPECT_EQ(received_on(events, kIptalk), (std::vector<json>{packet(kIptalk, "127.0.0.2", "ok")}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_TRUE(log.has(Level::Warn, "decode|CannotDecodeText|connect-id:" + std::to_string(c.conntype) +
                                             " from:127.0.0." + std::to_string(10 + i) + " len:" +
                                             std::to_string(c.bytes.size()) + " error[" + c.reason + "]"))
            << c.bytes;
    }
}

// The number (written with thousands separators) between the prefix and the
// suffix when the message is exactly that.
std::optional<std::uint64_t> number_between(const std::string& message, const std::string& prefix,
                                            const std::string& suffix) {
    // The size check keeps the prefix and suffix from overlapping, so the substring length below
    // cannot go negative. The message "ab" with prefix "ab" and suffix "b" passes both starts_with
    // and ends_with but is refused here.
    if (message.size() < prefix.size() + suffix.size() || !message.starts_with(prefix) ||
        !message.ends_with(suffix)) {
        return std::nullopt;
    }
    std::string digits;
    // Commas are skipped and any other non-digit refuses the match: "1,234" gives 1234, and "12 x"
    // gives nullopt.
    for (char ch : message.substr(prefix.size(), message.size() - prefix.size() - suffix.size())) {
        if (ch == ',') continue;
        if (ch < '0' || ch > '9') return std::nullopt;
        digits += ch;
    }
    // An empty middle, as when the message is just prefix plus suffix, is no number; stoull would
    // throw on it.
    if (digits.empty()) return std::nullopt;
    return std::stoull(digits);
}

// The datagrams that the log reports as dropped on the port for one reason,
// in its full lines and their summaries.
std::uint64_t reported_drops(const std::vector<NetLogCapture::Line>& lines, const std::string& why,
                             std::uint16_t port, const std::string& category = "QueueFull") {
    const std::string tag = why + " (connect-id:6633 port:" + std::to_string(port) + ")";
    const std::string head = "received|" + category + "|";
    std::uint64_t n = 0;
    for (const auto& line : lines) {
        // Three wordings are summed: a full line in the singular ("1 datagram dropped"), a full
        // line in the plural, and the once-a-second summary, whose count is the N of "… and N
        // more". The full line for 1 plus the summary for 39 gives the 40 of the page-behind test.
        for (auto found : {number_between(line.message, head, " datagram dropped, " + tag),
                           number_between(line.message, head, " datagrams dropped, " + tag),
                           number_between(line.message, head + "datagrams dropped, " + tag + " … and ",
                                          " more like it in the last second")}) {
            n += found.value_or(0);
        }
    }
    return n;
}

std::vector<std::string> messages(const Events& events, std::int32_t conntype) {
    std::vector<std::string> found;
    // Keeps the order that received_on gives; push_back converts each json message to std::string.
    for (const auto& p : received_on(events, conntype)) found.push_back(p["message"]);
    return found;
}

std::string utf16(std::string_view ascii) {
    std::string bytes;
    // Each ASCII byte followed by a zero byte is its UTF-16LE form, so "ok" becomes "o\0k\0".
    for (char ch : ascii) bytes += {ch, '\0'};
    return bytes;
}

// Sends `last` until it arrives (it may be dropped itself while the buffer is
// full); gives how many times it was sent.
int send_until_received(PlainUdp& peer, std::uint16_t port, const std::string& last,
                        NetRecordingHandle& handle) {
    // At most 100 sends, each waited on for 200 ms, so about 20 seconds. The count is returned
    // because the caller must add every copy sent: any copy may have been dropped or received.
    for (int sent = 1; sent <= 100; ++sent) {
        peer.send_to("127.0.0.1", port, utf16(last));
        bool arrived = handle.wait_until(
            [&](const Events& e) {
                auto got = messages(e, kNative);
                // Looks only at the newest message, so the wait ends once a copy of last is the
                // latest thing delivered.
                return !got.empty() && got.back() == last;
            },
            std::chrono::milliseconds(200));
        if (arrived) return sent;
    }
    // ADD_FAILURE marks the test failed but lets it go on; the returned zero makes the caller's
    // totals fall short instead.
    ADD_FAILURE() << last << " never arrived";
    return 0;
}

// One native port on loopback with a recording handle and the log captured:
// the receiving thread met with more than it can pass on.
class LoadedNativePort : public testing::Test {
protected:
    // The socket is made when the fixture is constructed, before SetUp runs; this ASSERT stops
    // each test whose bind failed.
    void SetUp() override { ASSERT_TRUE(native); }

    NetInstalledHandle handle;
    NetLogCapture log;
    // Declared before native: members are initialised in declaration order, so port already holds
    // its value when make_socket reads it. For the same reason native is destroyed first.
    std::uint16_t port = free_udp_port();
    std::unique_ptr<TavuroSocket> native = make_socket("127.0.0.1", "", kNative, port);
};

TEST_F(LoadedNativePort, DatagramsThePageCannotTakeAreDroppedCountedAndReportedOnceASecond) {
    // Room for ten events. Of the 50 datagrams the first ten reach the page and 40 are dropped,
    // which the log must report as 1 in full plus a summary of 39.
    handle->set_room(10);
    PlainUdp peer;
    ASSERT_TRUE(peer.bind("127.0.0.2", 0));
    std::vector<std::string> sent;
    for (int i = 0; i < 50; ++i) {
        sent.push_back("d" + std::to_string(i));
        peer.send_to("127.0.0.1", port, utf16(sent.back()));
    }
    const std::string why = "the page is behind";
    // Waits for the exact sum, since the summary comes out up to a second after the burst.
    ASSERT_TRUE(log.wait_until([&](const auto& lines) { return reported_drops(lines, why, port) == 40; }))
        << reported_drops(log.lines(), why, port);
    EXPECT_EQ(messages(handle->events(), kNative), std::vector<std::string>(sent.begin(), sent.begin() + 10))
        << "the first ten, in order";
    const std::string tag = " (connect-id:6633 port:" + std::to_string(port) + ")";
    EXPECT_TRUE(log.has(Level::Warn, "received|QueueFull|1 datagram dropped, the page is behind" + tag));
    EXPECT_TRUE(log.has(Level::Warn, "received|QueueFull|datagrams dropped, the page is behind" + tag +
                                         " … and 39 more like it in the last second"));
}

TEST_F(LoadedNativePort, DatagramsTheSystemDropsWhileTheThreadIsBehindAreCountedAndReported) {
    handle->hold();  // the thread stalls at its first datagram; the receive buffer fills
    PlainUdp peer;
    ASSERT_TRUE(peer.bind("127.0.0.2", 0));
    constexpr int kBurst = 3000;  // far more than a receive buffer holds
    for (int i = 0; i < kBurst; ++i) peer.send_to("127.0.0.1", port, utf16("x"));
    handle->release();
    // Part of the backlog may still be dropped after release, so a marker is sent until one
    // arrives, which shows the thread has worked through what was queued.
    int lasts = send_until_received(peer, port, "last", *handle);
    auto received = received_on(handle->events(), kNative).size();
    // Whatever was sent and not received is what the system dropped. For example, 3000 + 2 sent
    // and 2400 received gives 602, and the log's receive-buffer reports must add up to exactly
    // that.
    std::uint64_t lost = kBurst + lasts - received;
    // Shows the burst did overflow the buffer; with zero lost, the log check below would say
    // nothing.
    EXPECT_GT(lost, 0u);
    const std::string why = "the system's receive buffer was full";
    EXPECT_TRUE(log.wait_until([&](const auto& lines) { return reported_drops(lines, why, port) == lost; }))
        << reported_drops(log.lines(), why, port) << " reported of " << lost;
}

TEST_F(LoadedNativePort, AFloodOfLikeWarningsWritesTheFirstOfEachSenderAndSummariesOnly) {
    PlainUdp a, b;
    // Two senders, so that both the per-sender first warning and the per-sender rate limit are
    // seen twice.
    ASSERT_TRUE(a.bind("127.0.0.2", 0) && b.bind("127.0.0.3", 0));
    constexpr int kEach = 2000;
    for (int i = 0; i < kEach; ++i) {
        a.send_to("127.0.0.1", port, std::string("A\0B", 3));  // odd length: not UTF-16LE
        b.send_to("127.0.0.1", port, std::string("A\0B", 3));
    }
    // The marker goes from a as valid UTF-16LE, after all of a's bad datagrams.
    int lasts = send_until_received(a, port, "end", *handle);
    auto received = received_on(handle->events(), kNative).size();
    const std::string kind = "decode|CannotDecodeText|connect-id:6633";
    // Every datagram is accounted for: received, warned about in full or in a summary, or dropped by the
    // system.
    auto accounted = [&](const std::vector<NetLogCapture::Line>& lines) {
        std::uint64_t warned = 0;
        for (const auto& line : lines) {
            // Each full warning line from either sender counts as one datagram; the summaries add
            // their "… and N more" per sender.
            if (line.message.starts_with(kind + " from:")) ++warned;
            for (const char* sender : {"127.0.0.2", "127.0.0.3"}) {
                warned += number_between(line.message, kind + " … and ",
                                         std::string(" more like it from ") + sender + " in the last second")
                              .value_or(0);
            }
        }
        std::uint64_t limited = 0;
        // Datagrams over a sender's rate are reported under RateLimited, with the sender named in
        // the reason.
        for (const char* sender : {"127.0.0.2", "127.0.0.3"}) {
            limited +=
                reported_drops(lines, std::string("from ") + sender + ", more than a team's member sends",
                               port, "RateLimited");
        }
        // Received good datagrams, warned bad ones, rate-limited ones and kernel drops together
        // must equal the 4000 bad datagrams plus every marker copy.
        return received + warned + limited +
               reported_drops(lines, "the system's receive buffer was full", port);
    };
    EXPECT_TRUE(log.wait_until([&](const auto& lines) { return accounted(lines) == 2u * kEach + lasts; }))
        << accounted(log.lines()) << " of " << 2 * kEach + lasts;
    auto lines = log.lines();
    // Exactly one full line per sender: every later warning of the same kind from it goes into
    // summaries.
    EXPECT_EQ(log.starting_with(kind + " from:127.0.0.2 len:3 error[incomplete sequence]").size(), 1u);
    EXPECT_EQ(log.starting_with(kind + " from:127.0.0.3 len:3 error[incomplete sequence]").size(), 1u);
    // For each sender: its decode warning and what its rate dropped, each in
    // full and summarised; the system's drops.
    EXPECT_LE(lines.size(), 12u) << "a few lines, not one a datagram";
}

TEST(TavuroSocket, OversizedDatagramIsDroppedAndReceptionGoesOn) {
    NetInstalledHandle handle;
    NetLogCapture log;
    auto port = free_udp_port();
    auto iptalk = make_socket("127.0.0.1", "shift_jis", kIptalk, port);
    ASSERT_TRUE(iptalk);
    PlainUdp peer;
    // The peer is unbound, so its first sendto gives it a port. 1501 bytes is one over the limit
    // and is dropped; 1500 is the largest size accepted, and it arrives.
    peer.send_to("127.0.0.1", port, std::string(1501, 'x'));
    peer.send_to("127.0.0.1", port, std::string(1500, 'y'));
    ASSERT_TRUE(handle->wait_until(count_on(kIptalk, 1)));
    EXPECT_EQ(received_on(handle->events(), kIptalk)[0]["message"], std::string(1500, 'y'));
    // Logged once, for the one oversized datagram.
    EXPECT_EQ(log.starting_with("recv_from|InvalidData|datagram longer than 1500 bytes").size(), 1u);
}

TEST(TavuroSocket, FinishEndsTheThreadAfterEarlierDatagramsAndFreesThePort) {
    NetInstalledHandle handle;
    auto port = free_udp_port();
    auto native = make_socket("127.0.0.1", "", kNative, port);
    ASSERT_TRUE(native);
    // Sent to the socket's own address and port, so its own thread receives them.
    for (const char* text : {"one", "two", "three"}) native->send("127.0.0.1", text);
    native.reset();  // finish, close
    // The port frees only after the receiving thread has ended and the socket is closed. Waiting
    // here first makes the counts below final.
    EXPECT_TRUE(port_becomes_free("127.0.0.1", port));
    auto got = received_on(handle->events(), kNative);
    // All three arrive: the finish reaches the thread only after the datagrams sent before it.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2]["message"], "three");
}

TEST(TavuroSocket, NeverSendsAnEmptyDatagramThatWouldEndItsOwnThread) {
    NetInstalledHandle handle;
    NetLogCapture log;
    auto port = free_udp_port();
    auto native = make_socket("127.0.0.1", "", kNative, port);
    ASSERT_TRUE(native);
    // An empty datagram to its own address, whether direct or by broadcast, is refused with a
    // warning; the third send proves the thread still runs.
    native->send("127.0.0.1", "");
    native->send("255.255.255.255", "");
    native->send("127.0.0.1", "still receiving");
    ASSERT_TRUE(handle->wait_until(count_on(kNative, 1)));
    EXPECT_EQ(received_on(handle->events(), kNative)[0]["message"], "still receiving");
    // Two lines, one for each refused send.
    EXPECT_EQ(
        log.starting_with("send_to|InvalidInput|an empty datagram would end the own receiving thread").size(),
        2u);
}

TEST(TavuroSocket, RefusesWhatCannotBeBound) {
    struct Case {
        std::string ip, label, error;
    };
    // Each failure comes back as a category|kind|text string. A host name, a port suffix and
    // zero-padded octets are refused as addresses, while an address that no card holds fails at
    // bind with the system's error.
    const Case cases[] = {
        {"127.0.0.1", "no-such-encoding", "encoding|IllegalArgument|Encoding not found."},
        {"localhost", "", "bind|InvalidInput|invalid socket address"},
        {"127.0.0.1:1", "", "bind|InvalidInput|invalid socket address"},
        // Its own finish datagram comes from "127.0.0.1": the thread would never end.
        {"127.0.0.01", "", "bind|InvalidInput|invalid socket address"},
        {"10.254.254.254", "", "bind|AddrNotAvailable|Cannot assign requested address (os error 99)"},
    };
    for (const auto& c : cases) {
        // A fresh port per case, so that only the address or the encoding can be at fault.
        auto made = TavuroSocket::create(c.ip, c.label, kNative, free_udp_port());
        ASSERT_FALSE(made) << c.ip;
        EXPECT_EQ(made.error(), c.error);
    }
    PlainUdp other;
    auto port = free_udp_port();
    // A plain socket holds the port on the same address, so the socket's bind fails with the
    // system's AddrInUse.
    ASSERT_TRUE(other.bind("127.0.0.1", port));
    auto taken = TavuroSocket::create("127.0.0.1", "", kNative, port);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "bind|AddrInUse|Address already in use (os error 98)");
}

TEST(NetworkCommands, SendWithoutSocketsWarnsAndResolves) {
    NetLogCapture log;
    tavuro::net::NetState net;
    std::vector<tavuro::TransmitPacket> transmits{{kIptalk, "127.0.0.1", "a"}, {kIptalk, "127.0.0.1", "b"}};
    // With no socket for the conntype, the send still succeeds; the warning lists the missing
    // conntype once per packet, each followed by a comma.
    EXPECT_TRUE(tavuro::net::try_send_message(net, transmits));
    EXPECT_TRUE(log.has(Level::Warn, "socket.get|Other|missing conntypes: 6711,6711,"));
    EXPECT_TRUE(tavuro::net::try_send_message(net, {}));
    EXPECT_TRUE(tavuro::net::try_unbind_network(net));
    EXPECT_TRUE(log.has(Level::Info, "try_unbind_network/"));
    EXPECT_TRUE(tavuro::net::try_bind_network(net, {"127.0.0.1"}, {}));
    EXPECT_TRUE(log.has(Level::Info, "try_bind_network ip=127.0.0.1 #p=0/"));
    // Binding with an empty port list makes no socket.
    EXPECT_TRUE(net.sockets.empty());
}

TEST(NetworkCommands, FailedBindClosesEverySocketItMade) {
    NetLogCapture log;
    tavuro::net::NetState net;
    std::vector<tavuro::PortInfo> ports;
    // Eleven ports with conntypes 6711 to 6721. The seventh, index 6, is taken beforehand so that
    // binding fails part-way.
    for (int i = 0; i < 11; ++i) ports.push_back({free_udp_port(), 6711 + i, "shift_jis"});
    PlainUdp other;
    ASSERT_TRUE(other.bind("127.0.0.1", ports[6].port));
    auto bound = tavuro::net::try_bind_network(net, {"127.0.0.1"}, ports);
    // The whole bind fails, its error is logged at error level with the same text, and the state
    // keeps no socket.
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error(), "bind|AddrInUse|Address already in use (os error 98)");
    EXPECT_TRUE(log.has(Level::Error, bound.error()));
    EXPECT_TRUE(net.sockets.empty());
    // Checks only indices 0 to 5, the ones bound before index 6 failed when binding goes in list
    // order; each must be free again.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(port_becomes_free("127.0.0.1", ports[i].port)) << i;
}

TEST(NetworkCommands, BindReplacesSocketsAndCanBindTheSamePortsAgainAtOnce) {
    NetInstalledHandle handle;
    tavuro::net::NetState net;
    auto first = free_udp_port(), second = free_udp_port();
    // Two records with one conntype: the later socket replaces the earlier.
    ASSERT_TRUE(
        tavuro::net::try_bind_network(net, {"127.0.0.1"}, {{first, kNative, ""}, {second, kNative, ""}}));
    // One socket per conntype: the later record wins, and the replaced first socket must give up
    // its port.
    ASSERT_EQ(net.sockets.size(), 1u);
    EXPECT_EQ(net.sockets.at(kNative)->port(), second);
    EXPECT_TRUE(port_becomes_free("127.0.0.1", first));

    // Unbind and bind the same port at once: the old thread may still hold it.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(tavuro::net::try_unbind_network(net));
        // There is no wait between unbind and bind, and three rounds give more chances of meeting
        // an old thread still running.
        auto again = tavuro::net::try_bind_network(net, {"127.0.0.1"}, {{second, kNative, ""}});
        ASSERT_TRUE(again) << again.error();
    }
    // A send after the last rebind shows that the new socket both sends and receives.
    ASSERT_TRUE(tavuro::net::try_send_message(net, {{kNative, "127.0.0.1", "after rebinding"}}));
    ASSERT_TRUE(handle->wait_until([](const Events& e) {
        for (const auto& p : received_on(e, kNative)) {
            if (p["message"] == "after rebinding") return true;
        }
        return false;
    }));
}

// Three hosts: a (two cards), b on a's first card, c on a's second card.
class ThreeHosts : public testing::Test {
protected:
    void SetUp() override {
        // Network namespaces need root; without it the fixture skips every test instead of failing
        // them.
        if (!NetNamespaces::running_as_root()) GTEST_SKIP() << NetNamespaces::NEEDS_ROOT;
        std::string why;
        hosts = NetNamespaces::create({"a", "b", "c"}, why);
        ASSERT_TRUE(hosts) << why;
        ASSERT_TRUE(hosts->link("a", "ab0", "b", "ba0"));
        ASSERT_TRUE(hosts->link("a", "ac0", "c", "ca0"));
        // a's card holds another address first, so only an explicit source gives .1.
        ASSERT_TRUE(hosts->add_address("a", "ab0", "10.213.1.11/24"));
        ASSERT_TRUE(hosts->add_address("a", "ab0", "10.213.1.1/24"));
        ASSERT_TRUE(hosts->add_address("b", "ba0", "10.213.1.2/24"));
        ASSERT_TRUE(hosts->add_address("a", "ac0", "10.213.2.1/24"));
        ASSERT_TRUE(hosts->add_address("c", "ca0", "10.213.2.2/24"));
    }
    std::unique_ptr<TavuroSocket> socket_in(const std::string& host, const std::string& ip,
                                            std::int32_t conntype, std::uint16_t port) {
        std::unique_ptr<TavuroSocket> made;
        // Made inside the host's namespace; a socket stays in the namespace it was made in after
        // the call returns.
        hosts->in(host, [&] { made = make_socket(ip, "", conntype, port); });
        return made;
    }
    std::unique_ptr<NetNamespaces> hosts;
};

TEST_F(ThreeHosts, MemberReceivesUnicastAndBroadcastsOfItsCardOnly) {
    NetInstalledHandle handle;
    // All three use one port number, so any broadcast on a link reaches every member on that link.
    constexpr std::uint16_t port = 6633;
    // Distinct conntypes keep each host's events apart within the one recording handle.
    constexpr std::int32_t at_a = 1, at_b = 2, at_c = 3;
    auto a = socket_in("a", "10.213.1.1", at_a, port);
    auto b = socket_in("b", "10.213.1.2", at_b, port);
    auto c = socket_in("c", "10.213.2.2", at_c, port);
    ASSERT_TRUE(a && b && c);

    c->send("255.255.255.255", "c: all, on a's other card");
    c->send("10.213.2.1", "c: a's address on the other card");
    b->send("10.213.1.11", "b: a's other address on this card");
    b->send("10.213.1.1", "b: unicast");
    b->send("10.213.1.255", "b: subnet broadcast");
    b->send("255.255.255.255", "b: all");
    ASSERT_TRUE(handle->wait_until(count_on(at_a, 3)));
    ASSERT_TRUE(handle->wait_until(count_on(at_c, 1)));
    auto events = handle->events();
    EXPECT_EQ(received_on(events, at_a), (std::vector<json>{packet(at_a, "10.213.1.2", "b: unicast"),
                                                            packet(at_a, "10.213.1.2", "b: subnet broadcast"),
                                                            packet(at_a, "10.213.1.2", "b: all")}));
    // A member also hears its own broadcasts, from its own address (the page drops them).
    EXPECT_EQ(received_on(events, at_c)[0], packet(at_c, "10.213.2.2", "c: all, on a's other card"));

    a->send("10.213.1.255", "a: subnet broadcast");
    // b's three are its own subnet and all-hosts broadcasts plus a's broadcast, which comes last
    // and carries a's address.
    ASSERT_TRUE(handle->wait_until(count_on(at_b, 3)));
    EXPECT_EQ(received_on(handle->events(), at_b).back(), packet(at_b, "10.213.1.1", "a: subnet broadcast"));
}

TEST_F(ThreeHosts, SendsFromTheCardsAddressWithTheSamePortAndReportsTakenPorts) {
    PlainUdp peer;
    hosts->in("b", [&] {
        // Assigned inside b's namespace, so the peer's socket belongs to b's network and sits on
        // b's card.
        peer = PlainUdp();
        ASSERT_TRUE(peer.bind("10.213.1.2", 7000));
    });
    auto a = socket_in("a", "10.213.1.1", 10, 7000);
    ASSERT_TRUE(a);
    a->send("10.213.1.2", "hi");
    auto got = peer.receive();
    ASSERT_TRUE(got);
    // The text arrives as UTF-16LE. It comes from a's bound address, not from .11, the card's
    // first address, and from the bound port.
    EXPECT_EQ(got->bytes, std::string("h\0i\0", 4));
    EXPECT_EQ(got->from_ip, "10.213.1.1");
    EXPECT_EQ(got->from_port, 7000);
    a->send("10.213.1.2", "");  // to another member an empty datagram goes out
    got = peer.receive();
    ASSERT_TRUE(got);
    // An empty datagram to another member arrives as zero bytes.
    EXPECT_EQ(got->bytes, "");

    hosts->in("a", [&] {
        PlainUdp on_address, on_any;
        ASSERT_TRUE(on_address.bind("10.213.1.1", 7100));
        ASSERT_TRUE(on_any.bind("0.0.0.0", 7101));
        // Both a socket bound to the exact address and one bound to the wildcard block that port
        // for the address.
        for (std::uint16_t port : {7100, 7101}) {
            auto taken = TavuroSocket::create("10.213.1.1", "", 11, port);
            ASSERT_FALSE(taken) << port;
            EXPECT_EQ(taken.error(), "bind|AddrInUse|Address already in use (os error 98)");
        }
    });
}

TEST_F(ThreeHosts, SendFailuresOfACardThatIsDownAreWrittenOncePerKindAndPortThenSummarised) {
    NetLogCapture log;
    auto native = socket_in("a", "10.213.1.1", kNative, 6633);
    auto iptalk = socket_in("a", "10.213.1.1", kIptalk, 6711);
    ASSERT_TRUE(native && iptalk);
    // With the card down, every send fails with network unreachable.
    ASSERT_TRUE(hosts->ip("a", "link set ab0 down"));
    constexpr int kEach = 300;
    // 300 rounds make 600 sends on 6633, broadcast and unicast alike, and 300 on 6711.
    for (int i = 0; i < kEach; ++i) {
        native->send("10.213.1.255", "caption");
        native->send("10.213.1.2", "current input");
        iptalk->send("10.213.1.2", "caption");
    }
    const std::string kind = "send_to|NetworkUnreachable|Network is unreachable (os error 101)";
    // After the first failure on a port is written in full, the rest become one summary: 2×300−1 =
    // 599 for 6633 and 299 for 6711.
    auto summary = [&](std::uint16_t port, int more) {
        return kind + "(From:10.213.1.1 port:" + std::to_string(port) + ") … and " +
               tavuro::mylog::with_thousands(more) + " more like it in the last second";
    };
    ASSERT_TRUE(log.wait_for(Level::Warn, summary(6633, 2 * kEach - 1)))
        << log.starting_with("send_to|").size() << " lines";
    ASSERT_TRUE(log.wait_for(Level::Warn, summary(6711, kEach - 1)));
    // The first of each port in full, with the address it was for.
    EXPECT_EQ(log.starting_with("send_to|").size(), 4u);
    // The full line for 6633 names the broadcast address, because the broadcast is sent first in
    // each round.
    EXPECT_TRUE(log.has(Level::Warn, kind + "(From:10.213.1.1 To:10.213.1.255:6633)"));
    EXPECT_TRUE(log.has(Level::Warn, kind + "(From:10.213.1.1 To:10.213.1.2:6711)"));
}

}  // namespace

namespace {

// Two hosts on one link: a's card ab0 (10.213.1.1) and b's ba0 (10.213.1.2),
// which the tests take out and put back (a veth pair goes and comes as one).
class CardTakenOut : public testing::Test {
protected:
    void SetUp() override {
        if (!NetNamespaces::running_as_root()) GTEST_SKIP() << NetNamespaces::NEEDS_ROOT;
        std::string why;
        hosts = NetNamespaces::create({"a", "b"}, why);
        ASSERT_TRUE(hosts) << why;
        ASSERT_TRUE(plug_in("10.213.1.1/24"));
    }
    bool plug_in(const std::string& a_cidr) {
        // Makes a new veth pair and gives both ends their addresses. It is used for the first link
        // and again to bring the link back after deletion, in one test with a different address
        // for a.
        return hosts->link("a", "ab0", "b", "ba0") && hosts->add_address("a", "ab0", a_cidr) &&
               hosts->add_address("b", "ba0", "10.213.1.2/24");
    }
    // b's program: a plain socket on the native port, made anew after each
    // return of the link (its address went with the card).
    std::unique_ptr<PlainUdp> peer_in_b() {
        // Made outside b, then replaced inside b's namespace so the socket lives there. Bound to
        // the wildcard address so that it receives broadcasts.
        auto peer = std::make_unique<PlainUdp>();
        hosts->in("b", [&] {
            *peer = PlainUdp();
            EXPECT_TRUE(peer->bind("0.0.0.0", kNativePort));
        });
        return peer;
    }
    // Both ways: a's native socket to b, b to a's native port.
    void exchange(PlainUdp& peer, NetRecordingHandle& handle, const std::string& text) {
        // a's side sends through the network commands as a subnet broadcast, which b's wildcard
        // socket receives.
        ASSERT_TRUE(tavuro::net::try_send_message(net, {{kNative, "10.213.1.255", "from a: " + text}}));
        auto got = peer.receive();
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(got->from_ip, "10.213.1.1");
        // b replies by unicast to a's native port in UTF-16LE; the wait ends once that exact text
        // is among a's received messages.
        peer.send_to("10.213.1.1", kNativePort, utf16("from b: " + text));
        ASSERT_TRUE(handle.wait_until([&](const Events& e) {
            for (const auto& p : received_on(e, kNative)) {
                if (p["message"] == "from b: " + text) return true;
            }
            return false;
        })) << text;
    }
    static std::string utf16(const std::string& ascii) {
        std::string bytes;
        for (char ch : ascii) bytes += std::string{ch, '\0'};
        return bytes;
    }
    static std::vector<json> card_events(const Events& events) {
        std::vector<json> found;
        for (const auto& e : events) {
            // Only nic_state events count as card events; their payloads are kept in arrival
            // order.
            if (e.name == "nic_state") found.push_back(e.payload);
        }
        return found;
    }
    static json card_event(const std::string& state) {
        return json{{"state", state}, {"name", "ab0"}, {"ip", "10.213.1.1"}};
    }

    static constexpr std::uint16_t kNativePort = 6633;
    std::unique_ptr<NetNamespaces> hosts;
    tavuro::net::NetState net;
};

TEST_F(CardTakenOut, GoneAndBackOnceEachThenBothWaysAgainWithoutALineASend) {
    NetInstalledHandle handle;
    NetLogCapture log;
    // Bound inside a's namespace, so the sockets sit on a's card.
    hosts->in("a", [&] {
        auto bound = tavuro::net::try_bind_network(
            net, {"10.213.1.1"}, {{kNativePort, kNative, ""}, {6711, kIptalk, "shift_jis"}});
        ASSERT_TRUE(bound) << bound.error();
    });
    auto peer = peer_in_b();
    exchange(*peer, *handle, "before");

    struct Way {
        std::string what;
        std::function<bool()> take_out, put_back;
        std::string back_line;  // the new interface gets the ports anew; the same one keeps them
    };
    // Deleting the link removes the interface, so when it returns both ports must be bound again
    // on the new one. Down and up keeps the same interface and its sockets. The two back_line
    // endings tell these cases apart.
    const Way ways[] = {
        {"taken out and put back", [&] { return hosts->ip("a", "link del ab0"); },
         [&] { return plug_in("10.213.1.1/24"); }, ", its 2 ports bound again; 200 datagrams"},
        {"down and up again", [&] { return hosts->ip("a", "link set ab0 down"); },
         [&] { return hosts->ip("a", "link set ab0 up"); }, "; 200 datagrams"},
    };
    for (const auto& way : ways) {
        // Counts are taken before each way, so that only what this way causes is compared.
        auto events_before = card_events(handle->events()).size();
        auto lines_before = log.lines().size();
        ASSERT_TRUE(way.take_out()) << way.what;
        // Waits for exactly one more card event, the gone one, before sending while the card is
        // away.
        ASSERT_TRUE(handle->wait_until([&](const Events& e) {
            return card_events(e).size() == events_before + 1;
        })) << way.what;
        // A heartbeat and a caption's worth every moment the card is away: not one line for them.
        for (int i = 0; i < 100; ++i) {
            // Each call sends two packets, so 100 calls give the 200 datagrams that the back line
            // reports as not sent. Every call still succeeds.
            ASSERT_TRUE(tavuro::net::try_send_message(
                net, {{kNative, "10.213.1.255", "while away"}, {kIptalk, "10.213.1.2", "while away"}}));
        }
        ASSERT_TRUE(way.put_back()) << way.what;
        ASSERT_TRUE(handle->wait_until([&](const Events& e) {
            return card_events(e).size() == events_before + 2;
        })) << way.what;
        // The old peer's socket is closed before a new one is bound to the same port in b.
        peer.reset();
        peer = peer_in_b();
        exchange(*peer, *handle, way.what);

        auto events = card_events(handle->events());
        EXPECT_EQ(std::vector<json>(events.begin() + events_before, events.end()),
                  (std::vector<json>{card_event("gone"), card_event("back")}))
            << way.what;
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) lines.push_back(line.message);
        lines.erase(lines.begin(), lines.begin() + lines_before);
        // Exactly two new lines, gone and back; there is no line for any of the 200 sends.
        ASSERT_EQ(lines.size(), 2u) << way.what << ": " << testing::PrintToString(lines);
        EXPECT_EQ(
            lines[0],
            "card|NetworkDown|the card ab0 (10.213.1.1) is gone: nothing is sent or received until a card "
            "of that name with that address is back");
        EXPECT_TRUE(lines[1].starts_with("card|the card ab0 (10.213.1.1) is back after ")) << lines[1];
        EXPECT_TRUE(lines[1].ends_with(way.back_line + " were not sent meanwhile")) << lines[1];
    }

    // Every receiving thread has ended, those of the interface that went away too.
    ASSERT_TRUE(tavuro::net::try_unbind_network(net));
    hosts->in("a", [&] {
        // Checked on the wildcard address in a's namespace: the ports free only once every socket
        // is closed, including those of the deleted interface.
        EXPECT_TRUE(port_becomes_free("0.0.0.0", kNativePort));
        EXPECT_TRUE(port_becomes_free("0.0.0.0", 6711));
    });
}

TEST_F(CardTakenOut, ComesBackOnlyWithItsNameAndAddress) {
    NetInstalledHandle handle;
    hosts->in("a", [&] {
        ASSERT_TRUE(tavuro::net::try_bind_network(net, {"10.213.1.1"}, {{kNativePort, kNative, ""}}));
    });
    ASSERT_TRUE(hosts->ip("a", "link del ab0"));
    // So far only the gone event.
    ASSERT_TRUE(handle->wait_until([&](const Events& e) { return card_events(e).size() == 1; }));

    // Another address on a card of the name, then the address on a card of another name.
    ASSERT_TRUE(plug_in("10.213.1.5/24"));
    // check_card is called directly; neither a different address on ab0 nor the right address on
    // other0 counts as the card being back.
    hosts->in("a", [&] { tavuro::net::check_card(net); });
    ASSERT_TRUE(hosts->ip("a", "link del ab0"));
    ASSERT_TRUE(hosts->link("a", "other0", "b", "ba0") && hosts->add_address("a", "other0", "10.213.1.1/24"));
    hosts->in("a", [&] { tavuro::net::check_card(net); });
    // After both checks, still only the gone event.
    EXPECT_EQ(card_events(handle->events()), std::vector<json>{card_event("gone")});

    ASSERT_TRUE(hosts->ip("a", "link del other0"));
    ASSERT_TRUE(plug_in("10.213.1.1/24"));
    // With both the name and the address restored, the back event arrives without a direct
    // check_card call.
    ASSERT_TRUE(handle->wait_until([&](const Events& e) { return card_events(e).size() == 2; }));
    EXPECT_EQ(card_events(handle->events()).back(), card_event("back"));
}

TEST_F(CardTakenOut, UnbindingWhileTheCardIsGoneEndsEveryReceivingThreadQuietly) {
    NetLogCapture log;
    hosts->in("a", [&] {
        ASSERT_TRUE(tavuro::net::try_bind_network(
            net, {"10.213.1.1"}, {{kNativePort, kNative, ""}, {6711, kIptalk, "shift_jis"}}));
    });
    ASSERT_TRUE(hosts->ip("a", "link del ab0"));
    // Unbinds while the card is gone; the ports must still free below.
    ASSERT_TRUE(tavuro::net::try_unbind_network(net));
    hosts->in("a", [&] {
        EXPECT_TRUE(port_becomes_free("0.0.0.0", kNativePort));
        EXPECT_TRUE(port_becomes_free("0.0.0.0", 6711));
    });
    // The finish datagrams could not go: that is the card's loss, not one line per socket.
    auto lines = log.starting_with("send_to|");
    // No send_to line at all, not even one per socket.
    EXPECT_EQ(lines.size(), 0u) << lines[0].message;
}

}  // namespace
