#include "net/net_commands.hpp"

// Placeholder bodies until the network modules are built.
namespace tavuro::net {

class NetState {};
class ZoomState {};

std::unique_ptr<NetState> make_net_state() { return std::make_unique<NetState>(); }
std::unique_ptr<ZoomState> make_zoom_state() { return std::make_unique<ZoomState>(); }

namespace {
Error not_built(const char* name) { return make_error(std::string(name) + " is not available yet"); }
}  // namespace

Result<void> try_bind_network(NetState&, const SettingsConnection&, const std::vector<PortInfo>&) {
    return not_built("try_bind_network");
}
Result<void> try_send_message(NetState&, const std::vector<TransmitPacket>&) { return not_built("try_send_message"); }
Result<void> try_unbind_network(NetState&) { return not_built("try_unbind_network"); }
Result<std::vector<NicInfo>> enumerate_nics() { return not_built("enumerate_nics"); }
Result<void> start_http_server(NetState&, const std::string&, std::uint16_t, std::int64_t, const std::string&) {
    return not_built("start_http_server");
}
Result<void> update_http_content(NetState&, std::int64_t, const std::string&) { return not_built("update_http_content"); }
Result<void> stop_http_server(NetState&) { return not_built("stop_http_server"); }
Result<std::int32_t> set_zoom_api(ZoomState&, const std::string&) { return not_built("set_zoom_api"); }
Result<std::string> send_zoom_caption(ZoomState&, const std::string&) { return not_built("send_zoom_caption"); }

}  // namespace tavuro::net
