#include "net/tavuro_comm.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/app_handle.hpp"
#include "base/error_kind.hpp"
#include "filesystem/encoding.hpp"
#include "mylog/log_manager.hpp"
#include "mylog/repeat_limiter.hpp"
#include "net/ipv4_address.hpp"
#include "net/nic_manager.hpp"
#include "net/sender_rates.hpp"

namespace tavuro::net {
namespace {

using namespace std::string_view_literals;
using mylog::TARGET_COMM;

constexpr std::size_t kReceiveBufferSize = 1500;
constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
// How long a bind waits for a receiving thread of this program that still
// holds the port after its socket was discarded (it ends on the finish
// datagram sent just before).
constexpr auto kPortReleaseWait = std::chrono::seconds(2);
// Datagrams one sender may pass on to the page through one port: a burst
// of a thousand (a long caption's pieces, a history's answers), then a
// thousand a second. A team's members send a few a second each.
constexpr double kSenderRate = 1000;
constexpr double kSenderBurst = 1000;

// Counts, per port, the receiving threads that still hold a handle. A new
// bind of a port that one of them holds waits for it instead of failing.
class PortHolders {
public:
    // Never destroyed: detached receiving threads may still end during process exit.
    static PortHolders& instance() {
        static auto* holders = new PortHolders;
        return *holders;
    }
    void acquire(std::uint16_t port) {
        std::lock_guard lock(mutex_);
        ++counts_[port];
    }
    void release(std::uint16_t port) {
        {
            std::lock_guard lock(mutex_);
            if (--counts_[port] == 0) counts_.erase(port);
        }
        released_.notify_all();
    }
    // Returns once no receiving thread of this program holds the port, or
    // when the bound runs out.
    void wait_released(std::uint16_t port) {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, kPortReleaseWait, [&] { return !counts_.contains(port); });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::uint16_t, int> counts_;
};

// One datagram's header with room for its control messages: IP_PKTINFO, the
// destination address on receipt and the source address on sending, and on
// receipt SO_RXQ_OVFL, how many datagrams the socket's receive buffer has
// dropped so far.
struct PktinfoMessage {
    PktinfoMessage(sockaddr_in& peer, char* data, std::size_t size) : iov{data, size} {
        msg.msg_name = &peer;
        msg.msg_namelen = sizeof peer;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
    }
    PktinfoMessage(const PktinfoMessage&) = delete;
    PktinfoMessage& operator=(const PktinfoMessage&) = delete;

    // For sending: only the IP_PKTINFO message, which the caller fills in.
    cmsghdr* only_pktinfo() {
        msg.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
        return CMSG_FIRSTHDR(&msg);
    }

    iovec iov;
    alignas(cmsghdr)
        std::array<char, CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(std::uint32_t))> control{};
    msghdr msg{};
};

// What the receiving thread owns.
struct Receiver {
    UniqueFd socket;
    std::string ip;
    std::uint32_t address = 0;
    const filesystem::Encoding* encoding = nullptr;
    std::int32_t conntype = 0;
    std::uint16_t port = 0;
    std::vector<std::uint32_t> broadcasts;
    std::uint32_t system_drops = 0;  // the receive buffer's drop count last reported
    SenderRates rates{kSenderRate, kSenderBurst};
    std::array<char, kReceiveBufferSize> buffer{};
};

// The card that holds the socket's address: its name, and its broadcast
// addresses for the receive filter and the empty-datagram guard.
struct Card {
    std::string name;
    std::vector<std::uint32_t> broadcasts;
};

Result<Card> card_with(std::uint32_t address) {
    auto interfaces = list_interfaces();
    if (!interfaces) return make_error(os_error_text("bind", EADDRNOTAVAIL));
    const InterfaceEntry* entry = find_interface_with(interfaces.value(), address);
    if (entry == nullptr) return make_error(os_error_text("bind", EADDRNOTAVAIL));
    Card card{entry->name, {kLimitedBroadcast}};
    for (const auto& item : entry->ipv4) card.broadcasts.push_back(broadcast_of(item.address, item.prefix));
    return card;
}

Result<UniqueFd> bind_on_card(const Card& card, std::uint16_t port) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return make_error(os_error_text("bind", errno));
    if (setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, card.name.c_str(),
                   static_cast<socklen_t>(card.name.size())) != 0) {
        return make_error(os_error_text("bind", errno));
    }
    int one = 1;
    if (setsockopt(fd.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0 ||
        setsockopt(fd.get(), SOL_SOCKET, SO_RXQ_OVFL, &one, sizeof one) != 0) {
        return make_error(os_error_text("bind", errno));
    }
    sockaddr_in local = make_sockaddr(INADDR_ANY, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return make_error(os_error_text("bind", errno));
    }
    return fd;
}

bool is_broadcast(const std::vector<std::uint32_t>& broadcasts, std::uint32_t address) {
    return std::find(broadcasts.begin(), broadcasts.end(), address) != broadcasts.end();
}

std::string port_tag(const Receiver& r) {
    return "connect-id:" + std::to_string(r.conntype) + " port:" + std::to_string(r.port);
}

// Lines that peer input may repeat at any rate go through the repeat
// limiter: the first of each kind from each sender in full, the rest as one
// summary a second.
void log_decode_failure(const Receiver& r, const std::string& sender, std::size_t n) {
    std::string kind = "decode|CannotDecodeText|connect-id:" + std::to_string(r.conntype);
    mylog::log_repeating(mylog::Level::Warn, TARGET_COMM, kind, sender, [&] {
        std::string_view bytes(r.buffer.data(), n);
        return kind + " from:" + sender + " len:" + std::to_string(n) + " error[" +
               std::string(decode_failure_reason(*r.encoding, bytes)) + "]";
    });
}

void log_oversized(const Receiver& r, const std::string& sender) {
    std::string kind = "recv_from|InvalidData|datagram longer than " + std::to_string(kReceiveBufferSize) +
                       " bytes dropped (connect-id:" + std::to_string(r.conntype);
    mylog::log_repeating(mylog::Level::Warn, TARGET_COMM, kind + ")", sender,
                         [&] { return kind + " from:" + sender + ")"; });
}

void log_dropped(const Receiver& r, std::string_view category, std::string_view why, std::uint64_t n) {
    auto head = "received|" + std::string(category) + "|";
    auto tail = ", " + std::string(why) + " (" + port_tag(r) + ")";
    mylog::log_repeating(
        mylog::Level::Warn, TARGET_COMM, head + "datagrams dropped" + tail, "",
        [&] {
            return head + mylog::with_thousands(n) + (n == 1 ? " datagram" : " datagrams") + " dropped" +
                   tail;
        },
        n);
}

// The receive buffer's drop count in the message, when it has one.
std::optional<std::uint32_t> system_drop_count(msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
            std::uint32_t count;
            std::memcpy(&count, CMSG_DATA(c), sizeof count);
            return count;
        }
    }
    return std::nullopt;
}

void receive_loop(std::unique_ptr<Receiver> r) {
    for (;;) {
        sockaddr_in from{};
        PktinfoMessage message(from, r->buffer.data(), r->buffer.size());
        msghdr& msg = message.msg;
        ssize_t received = ::recvmsg(r->socket.get(), &msg, 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            mylog::error(TARGET_COMM, os_error_text("recv_from", errno));
            break;
        }
        // No sender at all: the command side shut the receive down, as it
        // does when its finish datagram could not be sent (TavuroSocket::finish).
        if (received == 0 && msg.msg_namelen == 0) break;
        auto n = static_cast<std::size_t>(received);
        std::string sender = ipv4_text(address_of(from));

        std::uint32_t destination = r->address;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                destination = ntohl(info.ipi_addr.s_addr);
            }
        }
        if (auto count = system_drop_count(msg); count && *count != r->system_drops) {
            // The count wraps around at 2^32; the difference stays right.
            log_dropped(*r, "QueueFull", "the system's receive buffer was full", *count - r->system_drops);
            r->system_drops = *count;
        }
        // A socket bound to the card's address would never see unicast to another address.
        if (destination != r->address && !is_broadcast(r->broadcasts, destination)) continue;

        if (n == 0 && sender == r->ip) break;
        if (!r->rates.admit(address_of(from), std::chrono::steady_clock::now())) {
            log_dropped(*r, "RateLimited", "from " + sender + ", more than a team's member sends", 1);
            continue;
        }
        if ((msg.msg_flags & MSG_TRUNC) != 0) {
            // Longer than any sender of the protocols writes: drop it and keep
            // the port receiving rather than end the thread.
            log_oversized(*r, sender);
            continue;
        }
        std::string_view bytes(r->buffer.data(), n);
        auto text = filesystem::decode_strict(*r->encoding, bytes);
        if (!text) {
            log_decode_failure(*r, sender, n);
            continue;
        }
        if (!emit_received(ReceivedPacket{r->conntype, std::move(sender), std::move(*text)})) {
            log_dropped(*r, "QueueFull", "the page is behind", 1);
        }
    }
    std::uint16_t port = r->port;
    r.reset();  // closes the thread's handle: the port is free from here on
    PortHolders::instance().release(port);
}

}  // namespace

bool emit_received(const ReceivedPacket& packet) {
    auto handle = app_handle();
    if (!handle) return true;
    try {
        return handle->offer_received(packet);
    } catch (const std::exception& e) {
        mylog::log_repeating(mylog::Level::Error, TARGET_COMM, "APP_HANDLE.emit_to|Other", "",
                             [&] { return std::string("APP_HANDLE.emit_to|Other|") + e.what(); });
        return true;
    }
}

std::string_view decode_failure_reason(const filesystem::Encoding& encoding, std::string_view bytes) {
    // The bytes end inside a character when everything before a short tail
    // decodes and some continuation would complete the tail.
    auto completes = [&](std::string_view tail) {
        std::string probe(tail);
        probe.push_back('\0');
        for (int b = 0; b < 256; ++b) {
            probe.back() = static_cast<char>(b);
            if (filesystem::decode_strict(encoding, probe)) return true;
        }
        // Longer completions: UTF-8 continuation bytes, a low surrogate in either byte order.
        for (std::string_view more : {"\x80"sv, "\x80\x80"sv, "\x90\x80\x80"sv, "\x00\xDC"sv, "\xDC\x00"sv}) {
            if (filesystem::decode_strict(encoding, std::string(tail) + std::string(more))) return true;
        }
        return false;
    };
    for (std::size_t k = 1; k <= 3 && k <= bytes.size(); ++k) {
        if (filesystem::decode_strict(encoding, bytes.substr(0, bytes.size() - k)) &&
            completes(bytes.substr(bytes.size() - k))) {
            return "incomplete sequence";
        }
    }
    return "invalid sequence";
}

Result<std::unique_ptr<TavuroSocket>> TavuroSocket::create(const std::string& ip,
                                                           std::string_view encoding_label,
                                                           std::int32_t conntype, std::uint16_t port) {
    const filesystem::Encoding* encoding = encoding_label.empty()
                                               ? &filesystem::utf16le_encoding()
                                               : filesystem::encoding_for_label(encoding_label);
    if (encoding == nullptr) return make_error("encoding|IllegalArgument|Encoding not found.");

    auto address = parse_ipv4(ip);
    if (!address) return make_error("bind|InvalidInput|invalid socket address");
    auto card = card_with(*address);
    if (!card) return make_error(card.error());

    auto bound = bind_on_card(card.value(), port);
    if (!bound && bound.error().starts_with("bind|AddrInUse|")) {
        // One of our own receiving threads may hold the port, or may have let
        // it go just after the failed bind: try once more when none holds it.
        // Another program's socket makes the second bind fail as well.
        PortHolders::instance().wait_released(port);
        bound = bind_on_card(card.value(), port);
    }
    if (!bound) return make_error(bound.error());
    UniqueFd fd = std::move(bound.value());
    // The card as the kernel holds it for this socket: a card taken out and
    // put back under its name is another interface, which the socket is not on.
    int card_index = 0;
    socklen_t index_size = sizeof card_index;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_BINDTOIFINDEX, &card_index, &index_size) != 0) {
        return make_error(os_error_text("bind", errno));
    }

    int one = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        return make_error(os_error_text("set_broadcast", errno));
    }
    UniqueFd second(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!second.valid()) return make_error(os_error_text("socket::try_clone", errno));

    auto receiver = std::make_unique<Receiver>();
    receiver->socket = std::move(second);
    receiver->ip = ip;
    receiver->address = *address;
    receiver->encoding = encoding;
    receiver->conntype = conntype;
    receiver->port = port;
    receiver->broadcasts = card.value().broadcasts;

    PortHolders::instance().acquire(port);
    try {
        std::thread(receive_loop, std::move(receiver)).detach();
    } catch (const std::system_error& e) {
        PortHolders::instance().release(port);
        return make_error(os_error_text("thread::spawn", e.code().value()));
    }
    auto made = std::unique_ptr<TavuroSocket>(new TavuroSocket(
        ip, *address, std::move(fd), *encoding, conntype, port, std::move(card.value().broadcasts)));
    made->encoding_label_ = encoding_label;
    made->card_name_ = std::move(card.value().name);
    made->card_index_ = card_index;
    return made;
}

TavuroSocket::TavuroSocket(std::string ip, std::uint32_t address, UniqueFd socket,
                           const filesystem::Encoding& encoding, std::int32_t conntype, std::uint16_t port,
                           std::vector<std::uint32_t> broadcasts)
    : ip_(std::move(ip)),
      address_(address),
      socket_(std::move(socket)),
      encoding_(&encoding),
      conntype_(conntype),
      port_(port),
      broadcasts_(std::move(broadcasts)) {}

TavuroSocket::~TavuroSocket() {
    finish();
}

bool TavuroSocket::sends_to_itself(std::uint32_t destination) const {
    return destination == address_ || is_broadcast(broadcasts_, destination);
}

int TavuroSocket::send_datagram(std::uint32_t destination, std::string_view bytes) {
    sockaddr_in to = make_sockaddr(destination, port_);
    PktinfoMessage message(to, const_cast<char*>(bytes.data()), bytes.size());
    msghdr& msg = message.msg;
    cmsghdr* c = message.only_pktinfo();
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(address_);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);

    ssize_t sent;
    do {
        sent = ::sendmsg(socket_.get(), &msg, 0);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

void TavuroSocket::log_send_failure(int failed, std::string_view what, const std::string& destination_text) {
    // A card that is down fails every datagram, a keystroke's current
    // input included: the first of each kind from this port in full,
    // the rest summarised once a second.
    std::string failure = os_error_text("send_to", failed);
    mylog::log_repeating(mylog::Level::Warn, TARGET_COMM,
                         failure + "(From:" + ip_ + " port:" + std::to_string(port_) + ")", "", [&] {
                             return failure + "(" + std::string(what) + "From:" + ip_ +
                                    " To:" + destination_text + ":" + std::to_string(port_) + ")";
                         });
}

void TavuroSocket::send(const std::string& destination, const std::string& text) {
    std::string bytes = filesystem::encode_replacing(*encoding_, text, "?");
    auto to = parse_ipv4(destination);
    if (!to) {
        mylog::warn(TARGET_COMM, "send_to|InvalidInput|invalid socket address(From:" + ip_ +
                                     " To:" + destination + ":" + std::to_string(port_) + ")");
        return;
    }
    if (bytes.empty() && sends_to_itself(*to)) {
        mylog::warn(TARGET_COMM,
                    "send_to|InvalidInput|an empty datagram would end the own receiving thread(From:" + ip_ +
                        " To:" + destination + ":" + std::to_string(port_) + ")");
        return;
    }
    if (int failed = send_datagram(*to, bytes)) log_send_failure(failed, "", destination);
}

void TavuroSocket::finish() {
    int failed = send_datagram(address_, {});
    if (failed == 0) return;
    // The card is gone (its interface no longer exists) or down: the
    // datagram would never reach the thread, which would then hold its
    // handle and the port for good. Shutting the receive down ends its
    // blocking receive once what was queued before has been taken.
    // A card that is gone is reported once as such (check_card), not once
    // per socket.
    if (!card_gone()) log_send_failure(failed, "finish ", ip_);
    ::shutdown(socket_.get(), SHUT_RD);
}

bool TavuroSocket::card_gone() const {
    // The kernel names the socket's interface from its index: no name, no interface.
    std::array<char, IFNAMSIZ> name{};
    auto size = static_cast<socklen_t>(name.size());
    if (getsockopt(socket_.get(), SOL_SOCKET, SO_BINDTODEVICE, name.data(), &size) == 0) return false;
    return errno == ENODEV || errno == ENXIO;
}

}  // namespace tavuro::net
