/*
 * Carries out the network commands on the shared NetState. Binding makes one socket per port
 * record on the chosen address and remembers the card they sit on. Sending hands each packet to
 * the socket of its conntype. check_card is run by the card watch: it marks that card gone or
 * back, and it binds the ports again when the card's name has moved to another interface. The
 * HTTP-server and Zoom commands only take the lock of their state and pass the call on.
 */
#include "net/net_commands.hpp"

#include <net/if.h>

#include <cstdio>

#include "base/app_handle.hpp"
#include "mylog/log_manager.hpp"
#include "net/ipv4_address.hpp"
#include "net/net_state.hpp"
#include "net/nic_manager.hpp"

namespace tavuro::net {
namespace {

using mylog::TARGET_APP;
using mylog::TARGET_COMM;

using SocketMap = std::map<std::int32_t, std::unique_ptr<TavuroSocket>>;

// One socket per record, in list order, a later one of a conntype replacing
// (and finishing) the earlier; on the first failure every socket made is
// finished and closed again and the failure is the result.
Result<SocketMap> bind_all(const std::string& ip, const std::vector<PortInfo>& ports) {
    SocketMap bound;
    for (const auto& port : ports) {
        auto made = TavuroSocket::create(ip, port.encoding, port.conntype, port.port);
        if (!made) return make_error(made.error());
        bound[port.conntype] = std::move(made.value());
    }
    return bound;
}

// How the card looks now: whether an interface of its name is up and holds
// its address, and which interface holds its name. Nothing when the
// interfaces cannot be listed.
struct Sighting {
    bool usable = false;
    int index = 0;
};

// The card is usable only when an interface of its name is up and holds its address. The index
// comes from the name alone and is 0 when no interface has that name. This lets the index tell
// apart an interface that has taken the name from the one the sockets were bound on.
std::optional<Sighting> sight(const NetState::BoundCard& card) {
    auto address = parse_ipv4(card.ip);
    auto interfaces = list_interfaces();
    if (!address || !interfaces) return std::nullopt;
    Sighting seen;
    for (const auto& entry : interfaces.value()) {
        if (entry.name != card.name || !entry.up) continue;
        for (const auto& item : entry.ipv4) seen.usable = seen.usable || item.address == *address;
    }
    seen.index = static_cast<int>(::if_nametoindex(card.name.c_str()));
    return seen;
}

// Keeps one decimal place, so 2.34 s gives "2.3".
std::string seconds_text(std::chrono::steady_clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(d).count());
    return text;
}

// ordered_json keeps the keys in the order state, name, ip.
nlohmann::ordered_json card_payload(std::string_view state, const NetState::BoundCard& card) {
    return nlohmann::ordered_json{{"state", state}, {"name", card.name}, {"ip", card.ip}};
}

}  // namespace

void check_card(NetState& net) {
    std::optional<nlohmann::ordered_json> gone, back;
    {
        std::unique_lock lock(net.lock);
        if (!net.card) return;
        NetState::BoundCard& card = *net.card;
        auto seen = sight(card);
        if (!seen) return;
        // Both tests can pass in a single call. When the name has moved to a new interface that is
        // already up with the address, the card is marked gone here and bound back below, and
        // "gone" is emitted before "back".
        if (!card.gone && !(seen->usable && seen->index == card.index)) {
            card.gone = true;
            card.gone_since = std::chrono::steady_clock::now();
            // After a fresh loss, one rebind failure may be logged again, and the unsent count
            // starts from zero for the report when the card is back.
            card.rebind_failure_logged = false;
            net.unsent = 0;
            mylog::warn(TARGET_COMM, "card|NetworkDown|the card " + card.name + " (" + card.ip +
                                         ") is gone: nothing is sent or received until a card of that name "
                                         "with that address is back");
            gone = card_payload("gone", card);
        }
        if (card.gone && seen->usable) {
            std::string rebound;
            if (seen->index != card.index) {
                // The sockets are on the interface that went away: the same
                // ports again on the one that holds the name now. The old
                // ones go only after, so that the ports stay the program's.
                std::vector<PortInfo> ports;
                for (const auto& [conntype, socket] : net.sockets) {
                    ports.push_back({socket->port(), conntype, socket->encoding_label()});
                }
                auto again = bind_all(card.ip, ports);
                // On failure card.index is left unchanged, so the test below keeps the card gone
                // until a later change.
                if (!again) {
                    if (!card.rebind_failure_logged) {
                        mylog::error(TARGET_COMM, "card|the ports cannot be bound again on " + card.name +
                                                      ": " + again.error());
                    }
                    card.rebind_failure_logged = true;
                } else {
                    // The old sockets end up in `again` and are destroyed when it leaves scope at
                    // the end of this block.
                    net.sockets.swap(again.value());
                    card.index = seen->index;
                    rebound = ", its " + std::to_string(net.sockets.size()) + " ports bound again";
                }
            }
            if (seen->index == card.index) {
                card.gone = false;
                mylog::info(TARGET_COMM,
                            "card|the card " + card.name + " (" + card.ip + ") is back after " +
                                seconds_text(std::chrono::steady_clock::now() - card.gone_since) + " s" +
                                rebound + "; " + std::to_string(net.unsent.load()) +
                                " datagrams were not sent meanwhile");
                back = card_payload("back", card);
            }
        }
    }
    // The events are emitted only after the lock has been released, so no handler runs while the
    // net lock is held.
    if (auto handle = app_handle()) {
        if (gone) handle->emit("nic_state", *gone);
        if (back) handle->emit("nic_state", *back);
    }
}

std::unique_ptr<NetState> make_net_state() {
    return std::make_unique<NetState>();
}
std::unique_ptr<ZoomState> make_zoom_state() {
    return std::make_unique<ZoomState>();
}

Result<void> try_bind_network(NetState& net, const SettingsConnection& conn,
                              const std::vector<PortInfo>& ports) {
    // Clearing first releases the old ports, so the new bind may take the same ones. After a
    // failed bind nothing stays bound, and check_card returns at once because the card was reset
    // too.
    std::unique_lock lock(net.lock);
    mylog::info(TARGET_APP, "try_bind_network ip=" + conn.ip + " #p=" + std::to_string(ports.size()) + "/");
    net.sockets.clear();  // each socket finishes its thread as it goes
    net.card.reset();

    auto bound = bind_all(conn.ip, ports);
    if (!bound) {
        mylog::error(TARGET_APP, bound.error());
        return make_error(bound.error());
    }
    net.sockets = std::move(bound.value());
    if (!net.sockets.empty()) {
        const TavuroSocket& any = *net.sockets.begin()->second;
        // The card is named after the socket of the smallest conntype, which comes first in the
        // map. All the sockets were bound on the same address.
        net.card = NetState::BoundCard{.name = any.card_name(), .ip = conn.ip, .index = any.card_index()};
        // The callback keeps `net` by reference and runs check_card, which takes this same lock
        // for writing.
        net.watch.start([&net] { check_card(net); });
    }
    return success();
}

Result<void> try_send_message(NetState& net, const std::vector<TransmitPacket>& transmits) {
    // The lock is shared, so several sends may run at once while binding and check_card wait.
    std::shared_lock lock(net.lock);
    if (net.card && net.card->gone) {
        // It would fail on every socket, each failure a line: the loss of
        // the card is reported once instead, with this count when it is back.
        net.unsent += transmits.size();
        return success();
    }
    std::string missing;
    // Packets whose conntype has no socket are skipped and gathered into one warning per call,
    // such as "3,7,". The call still succeeds.
    for (const auto& packet : transmits) {
        auto found = net.sockets.find(packet.conntype);
        if (found == net.sockets.end()) {
            missing += std::to_string(packet.conntype) + ",";
            continue;
        }
        found->second->send(packet.ip, packet.message);
    }
    if (!missing.empty()) mylog::warn(TARGET_APP, "socket.get|Other|missing conntypes: " + missing);
    return success();
}

Result<void> try_unbind_network(NetState& net) {
    std::unique_lock lock(net.lock);
    mylog::info(TARGET_APP, "try_unbind_network/");
    // Destroying the sockets ends their threads. With the card reset, check_card returns at once
    // until the next bind.
    net.sockets.clear();
    net.card.reset();
    return success();
}

Result<std::vector<NicInfo>> enumerate_nics() {
    auto interfaces = list_interfaces();
    if (!interfaces) {
        mylog::error(TARGET_APP, interfaces.error());
        return make_error(interfaces.error());
    }
    return collect_nic_infos(interfaces.value());
}

Result<void> start_http_server(NetState& net, const std::string& html, std::uint16_t port, std::int64_t count,
                               const std::string& json) {
    // The lock is taken for writing, so starting, updating and stopping the server never overlap
    // one another or a bind.
    std::unique_lock lock(net.lock);
    mylog::info(TARGET_APP, "start_http_server/");
    return net.http_server.start(html, port, count, json);
}

Result<void> update_http_content(NetState& net, std::int64_t count, const std::string& json) {
    std::unique_lock lock(net.lock);
    return net.http_server.update(count, json);
}

Result<void> stop_http_server(NetState& net) {
    std::unique_lock lock(net.lock);
    mylog::info(TARGET_APP, "stop_http_server/");
    return net.http_server.stop();
}

Result<std::int32_t> set_zoom_api(ZoomState& zoom, const std::string& uri) {
    mylog::info(TARGET_APP, "set_zoom_api/");
    // The log line comes before the lock, so the log shows the call even while it waits for an
    // exchange already under way.
    std::lock_guard lock(zoom.lock);
    return zoom.client.set_uri(uri);
}

Result<std::string> send_zoom_caption(ZoomState& zoom, const std::string& message) {
    mylog::debug(TARGET_APP, "send_zoom_caption/");
    std::lock_guard lock(zoom.lock);
    return zoom.client.send_message(message);
}

}  // namespace tavuro::net
