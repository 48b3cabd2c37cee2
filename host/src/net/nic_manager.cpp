/*
 * Lists the system's network interfaces from getifaddrs and builds one entry per card name,
 * holding its flags and its IPv4 addresses with prefix lengths. It then turns that list into the
 * address records shown to the page. list_interfaces builds the entries, while collect_nic_infos
 * and find_interface_with only read them.
 */
#include "net/nic_manager.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "mylog/log_manager.hpp"
#include "net/ipv4_address.hpp"

namespace tavuro::net {
namespace {

// Lets unique_ptr hand the list back to freeifaddrs on every return from list_interfaces.
struct IfaddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// Finds the entry of a name by linear search, or appends a new one. The reference it returns is
// valid only until the next push_back on the vector, so the caller uses it before looking up
// another name.
InterfaceEntry& entry_named(std::vector<InterfaceEntry>& entries, const std::string& name) {
    for (auto& entry : entries) {
        if (entry.name == name) return entry;
    }
    InterfaceEntry entry;
    entry.name = name;
    entries.push_back(std::move(entry));
    return entries.back();
}

const char* flag_text(bool value) {
    return value ? "true" : "false";
}

}  // namespace

Result<std::vector<InterfaceEntry>> list_interfaces() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return make_error("getifaddrs|InvalidData|getifaddrs failed: " + std::to_string(errno));
    }
    std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);

    std::vector<InterfaceEntry> entries;
    for (const ifaddrs* item = list.get(); item != nullptr; item = item->ifa_next) {
        // getifaddrs gives one item per address of each family on a card, so all the items of one
        // name merge into one entry.
        if (item->ifa_name == nullptr) continue;
        // An address given a label ("eth0:1") is listed under the label, but
        // it belongs to the card itself, which is what a socket is tied to.
        const std::string card(item->ifa_name, std::strcspn(item->ifa_name, ":"));
        InterfaceEntry& entry = entry_named(entries, card);
        // Each item of a name writes the flags again, so the last item listed sets them.
        entry.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        // "Up" is the operational state: administratively up and with carrier.
        entry.up = (item->ifa_flags & IFF_UP) != 0 && (item->ifa_flags & IFF_RUNNING) != 0;
        if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
        const auto* addr = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        // Without a netmask, the address counts as a single address with prefix 32.
        int prefix = 32;
        if (item->ifa_netmask != nullptr) {
            prefix = prefix_of_netmask(address_of(*reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)));
        }
        entry.ipv4.push_back(InterfaceAddress{address_of(*addr), prefix});
    }
    return entries;
}

std::vector<NicInfo> collect_nic_infos(const std::vector<InterfaceEntry>& interfaces) {
    std::vector<NicInfo> nics;
    for (const auto& entry : interfaces) {
        mylog::info(mylog::TARGET_NIC, "NIC name=" + entry.name + " fname=" + entry.description +
                                           " loopback=" + flag_text(entry.loopback) +
                                           " up=" + flag_text(entry.up));
        // Every interface is logged before this test. So down and loopback interfaces appear in
        // the log but yield no record, and neither does an up interface without an IPv4 address.
        if (!entry.up || entry.loopback) continue;
        for (const auto& address : entry.ipv4) {
            NicInfo nic{
                .name = entry.description.empty() ? entry.name : entry.description,
                .ip = ipv4_text(address.address),
                .netmask = ipv4_text(netmask_of_prefix(address.prefix)),
                .broadcast = ipv4_text(broadcast_of(address.address, address.prefix)),
            };
            mylog::info(mylog::TARGET_NIC, "(nic added ip=" + nic.ip + " netmask=" + nic.netmask +
                                               " broadcast=" + nic.broadcast + ")");
            nics.push_back(std::move(nic));
        }
    }
    return nics;
}

const InterfaceEntry* find_interface_with(const std::vector<InterfaceEntry>& interfaces,
                                          std::uint32_t address) {
    // The first match in listing order wins. The pointer points into `interfaces` and is valid
    // only as long as that vector lives.
    for (const auto& entry : interfaces) {
        for (const auto& item : entry.ipv4) {
            if (item.address == address) return &entry;
        }
    }
    return nullptr;
}

}  // namespace tavuro::net
