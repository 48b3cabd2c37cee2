#include "net/net_commands.hpp"

#include "mylog/log_manager.hpp"
#include "net/net_state.hpp"
#include "net/nic_manager.hpp"

namespace tavuro::net {
namespace {

using mylog::TARGET_APP;

using SocketMap = std::map<std::int32_t, std::unique_ptr<TavuroSocket>>;

}  // namespace

std::unique_ptr<NetState> make_net_state() {
    return std::make_unique<NetState>();
}
std::unique_ptr<ZoomState> make_zoom_state() {
    return std::make_unique<ZoomState>();
}

Result<void> try_bind_network(NetState& net, const SettingsConnection& conn,
                              const std::vector<PortInfo>& ports) {
    std::unique_lock lock(net.lock);
    mylog::info(TARGET_APP, "try_bind_network ip=" + conn.ip + " #p=" + std::to_string(ports.size()) + "/");
    net.sockets.clear();  // each socket finishes its thread as it goes

    SocketMap bound;
    for (const auto& port : ports) {
        auto made = TavuroSocket::create(conn.ip, port.encoding, port.conntype, port.port);
        if (!made) {
            bound.clear();
            mylog::error(TARGET_APP, made.error());
            return make_error(made.error());
        }
        bound[port.conntype] = std::move(made.value());  // replaces (and finishes) an earlier one
    }
    net.sockets = std::move(bound);
    return success();
}

Result<void> try_send_message(NetState& net, const std::vector<TransmitPacket>& transmits) {
    std::shared_lock lock(net.lock);
    std::string missing;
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
    net.sockets.clear();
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
    std::lock_guard lock(zoom.lock);
    return zoom.client.set_uri(uri);
}

Result<std::string> send_zoom_caption(ZoomState& zoom, const std::string& message) {
    mylog::debug(TARGET_APP, "send_zoom_caption/");
    std::lock_guard lock(zoom.lock);
    return zoom.client.send_message(message);
}

}  // namespace tavuro::net
