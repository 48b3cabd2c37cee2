#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/records.hpp"
#include "base/result.hpp"

namespace tavuro::net {

// One IPv4 address of an interface with its on-link prefix length (0..32).
struct InterfaceAddress {
    std::uint32_t address = 0;  // host byte order
    int prefix = 0;
};

// One network interface as the system lists it. Linux has no adapter
// description, so `description` stays empty and the interface name is what
// names the card from one run to the next.
struct InterfaceEntry {
    std::string name;
    std::string description;
    bool loopback = false;
    bool up = false;
    std::vector<InterfaceAddress> ipv4;
};

// The interfaces of the calling thread's network namespace, in the system's
// order, from getifaddrs. Failure: "getifaddrs|InvalidData|getifaddrs failed: {errno}".
Result<std::vector<InterfaceEntry>> list_interfaces();

// One NicInfo per IPv4 address of every interface that is up and not a
// loopback interface, in listing order. Logs "NIC name=… fname=… loopback=…
// up=…" for every interface and "(nic added ip=… netmask=… broadcast=…)" for
// every record.
std::vector<NicInfo> collect_nic_infos(const std::vector<InterfaceEntry>& interfaces);

// The interface that holds `address`, if any.
const InterfaceEntry* find_interface_with(const std::vector<InterfaceEntry>& interfaces,
                                          std::uint32_t address);

}  // namespace tavuro::net
