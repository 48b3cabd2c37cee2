#pragma once

#include <cstdint>
#include <string>

// The records that travel over the command bridge. Field order is the order
// of the array form and of the keys written back to the page.
namespace tavuro {

struct LogEntry {
    std::int32_t level = 0;
    std::string message;
};

struct FileInfo {
    std::string path;
    std::string encoding;
    std::string text;
};

struct SettingsConnection {
    std::string ip;
};

struct PortInfo {
    std::uint16_t port = 0;
    std::int32_t conntype = 0;
    std::string encoding;
};

struct TransmitPacket {
    std::int32_t conntype = 0;
    std::string ip;
    std::string message;
};

struct NicInfo {
    std::string name;
    std::string ip;
    std::string netmask;
    std::string broadcast;
};

struct ReceivedPacket {
    std::int32_t conntype = 0;
    std::string sender_ip;
    std::string message;
};

}  // namespace tavuro
