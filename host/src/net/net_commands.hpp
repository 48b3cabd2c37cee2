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

Result<std::vector<NicInfo>> enumerate_nics();

Result<void> start_http_server(NetState& net, const std::string& html, std::uint16_t port, std::int64_t count,
                               const std::string& json);
Result<void> update_http_content(NetState& net, std::int64_t count, const std::string& json);
Result<void> stop_http_server(NetState& net);

// Blocking; the bridge runs these two off the window thread.
Result<std::int32_t> set_zoom_api(ZoomState& zoom, const std::string& uri);
Result<std::string> send_zoom_caption(ZoomState& zoom, const std::string& message);

}  // namespace tavuro::net
