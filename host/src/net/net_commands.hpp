#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/records.hpp"
#include "base/result.hpp"
#include "net/net_state.hpp"

// Bodies of the network, HTTP-server and Zoom commands. Each takes its
// decoded arguments and returns a value or the error text the page receives;
// each logs its own lines.
namespace tavuro::net {

// The state that the network and HTTP-server commands share (the `net`
// field of the application state): the sockets by conntype and the HTTP
// server, behind one reader-writer lock.
std::unique_ptr<NetState> make_net_state();

// The Zoom caption client and its target (the `zoom` field).
std::unique_ptr<ZoomState> make_zoom_state();

Result<void> try_bind_network(NetState& net, const SettingsConnection& conn,
                              const std::vector<PortInfo>& ports);
Result<void> try_send_message(NetState& net, const std::vector<TransmitPacket>& transmits);
Result<void> try_unbind_network(NetState& net);

// Looks at the card the sockets are tied to after the system's cards have
// changed (the watch started by the first bind calls it). When it has gone
// (no interface of its name is up with its address, or the name now belongs
// to another interface): one warning, "card|NetworkDown|the card {name}
// ({ip}) is gone: …", the event "nic_state" {state: "gone", name, ip}, and
// from then on try_send_message sends nothing and counts what it was asked
// to send. When a card of that name is up with that address again: the
// ports bound anew on it if it is another interface (each socket made again
// with its port, conntype and encoding, then the old ones finished), one
// info line "card|the card {name} ({ip}) is back after {s} s[, its {n}
// ports bound again]; {k} datagrams were not sent meanwhile" and
// "nic_state" {state: "back", name, ip}. A failed bind again keeps the
// old sockets and the card gone, is logged once ("card|the ports cannot be
// bound again on {name}: {error}") and is tried again at the next change.
void check_card(NetState& net);

Result<std::vector<NicInfo>> enumerate_nics();

Result<void> start_http_server(NetState& net, const std::string& html, std::uint16_t port, std::int64_t count,
                               const std::string& json);
Result<void> update_http_content(NetState& net, std::int64_t count, const std::string& json);
Result<void> stop_http_server(NetState& net);

// Blocking; the bridge runs these two off the window thread.
Result<std::int32_t> set_zoom_api(ZoomState& zoom, const std::string& uri);
Result<std::string> send_zoom_caption(ZoomState& zoom, const std::string& message);

}  // namespace tavuro::net
