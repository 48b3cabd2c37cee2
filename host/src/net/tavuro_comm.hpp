#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.hpp"
#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace tavuro::filesystem {
class Encoding;
}

namespace tavuro::net {

// One bound UDP port of the logged-in channel with its own receiving thread,
// which raises "received" for every datagram it decodes.
//
// Linux delivers no broadcast to a socket bound to a unicast address, so the
// socket is bound to 0.0.0.0:{port} and tied to the card that holds `ip`
// (SO_BINDTODEVICE). It then receives, in one queue and so in arrival order,
// unicast to the card's address, broadcasts to the card's subnet and to
// 255.255.255.255 that arrive on that card, and its own finish datagram;
// unicast to any other address is dropped. Every send names `ip` as its source
// (IP_PKTINFO), so datagrams leave from the card's address with source port =
// destination port. A port that another program holds fails to bind with
// "AddrInUse".
//
// Warnings that peer input causes (undecodable or oversized datagrams,
// datagrams dropped because the receive buffer or the way to the page is
// full) are written once per kind and sender, then summarised once a second
// while they go on (mylog::log_repeating), so a flood writes a few lines a
// second.
class TavuroSocket {
public:
    // A running socket, or one of "encoding|IllegalArgument|Encoding not found.",
    // "bind|{kind}|{message}", "set_broadcast|{kind}|{message}",
    // "socket::try_clone|{kind}|{message}", "thread::spawn|{kind}|{message}".
    // The empty label selects UTF-16LE.
    static Result<std::unique_ptr<TavuroSocket>> create(const std::string& ip,
                                                        std::string_view encoding_label,
                                                        std::int32_t conntype, std::uint16_t port);

    // Finishes the receiving thread, then closes the command side's handle.
    ~TavuroSocket();
    TavuroSocket(const TavuroSocket&) = delete;
    TavuroSocket& operator=(const TavuroSocket&) = delete;

    // Sends the text, encoded with "?" for what the encoding cannot hold, as
    // one datagram to {destination}:{port}. Failures are only logged
    // ("send_to|{kind}|{message}(From:{ip} To:{destination}:{port})"), the
    // first of each kind from this port in full and the rest summarised
    // once a second ("send_to|{kind}|{message}(From:{ip} port:{port}) … and
    // 203 more like it in the last second").
    // An empty datagram to the own address or a broadcast address is never
    // sent: it would reach this socket as its finish signal.
    void send(const std::string& destination, const std::string& text);

    // Sends the zero-byte datagram to {ip}:{port} that ends the receiving
    // thread. When it cannot be sent (the card is gone or down), shuts the
    // socket's receive down instead, which ends the thread as well, after
    // the datagrams already queued; the failure is logged
    // ("send_to|{kind}|{message}(finish From:{ip} To:{ip}:{port})") unless
    // the interface the socket is tied to no longer exists.
    void finish();

    const std::string& ip() const { return ip_; }
    std::int32_t conntype() const { return conntype_; }
    std::uint16_t port() const { return port_; }
    // The label it was made with ("" for UTF-16LE).
    const std::string& encoding_label() const { return encoding_label_; }
    // The card the socket is tied to: its name and the kernel's index of the
    // interface that held the name when the socket was made.
    const std::string& card_name() const { return card_name_; }
    int card_index() const { return card_index_; }

private:
    TavuroSocket(std::string ip, std::uint32_t address, UniqueFd socket, const filesystem::Encoding& encoding,
                 std::int32_t conntype, std::uint16_t port, std::vector<std::uint32_t> broadcasts);

    bool sends_to_itself(std::uint32_t destination) const;
    // Whether the interface the socket is tied to no longer exists.
    bool card_gone() const;
    // 0, or the errno of the failed send.
    int send_datagram(std::uint32_t destination, std::string_view bytes);
    void log_send_failure(int failed, std::string_view what, const std::string& destination_text);

    std::string ip_;
    std::uint32_t address_;
    UniqueFd socket_;
    const filesystem::Encoding* encoding_;
    std::int32_t conntype_;
    std::uint16_t port_;
    std::vector<std::uint32_t> broadcasts_;  // 255.255.255.255 and the card's subnet broadcasts
    std::string encoding_label_;
    std::string card_name_;
    int card_index_ = 0;
};

// Hands the packet on as "received" (AppHandle::offer_received), or drops
// it silently while no application handle is filled. False when the way to
// the page is full: the packet was dropped and the caller reports it.
bool emit_received(const ReceivedPacket& packet);

// "invalid sequence" or "incomplete sequence" (the bytes end inside a
// character): why strict decoding refused the bytes.
std::string_view decode_failure_reason(const filesystem::Encoding& encoding, std::string_view bytes);

}  // namespace tavuro::net
