#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.hpp"
#include "base/result.hpp"

// Decoding of command arguments from the page's JSON. The refusal texts are
// part of the bridge protocol (docs/bridge.md, "Argument refusals"):
//   "invalid type: {unexpected}, expected {expected}"
//   "invalid value: {unexpected}, expected {expected}"
//   "missing field `{name}`"
//   "invalid length {n}, expected {description}"
// with {unexpected} one of "null", "boolean `true`", "integer `7`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
namespace tavuro::main {

// How a refusal names a JSON value it did not expect.
std::string describe_unexpected(const nlohmann::json& value);

// A floating-point number as a refusal prints it: the shortest digits that
// read back to the same number, "2.5", "3.0", "1e16", "1.5e-7"; "inf",
// "-inf" and "NaN" for the others.
std::string format_float(double value);

template <class T>
Result<T> decode(const nlohmann::json& value);

template <>
Result<std::string> decode<std::string>(const nlohmann::json& value);
template <>
Result<bool> decode<bool>(const nlohmann::json& value);
template <>
Result<double> decode<double>(const nlohmann::json& value);
template <>
Result<std::vector<std::string>> decode<std::vector<std::string>>(const nlohmann::json& value);
template <>
Result<std::uint16_t> decode<std::uint16_t>(const nlohmann::json& value);
template <>
Result<std::int32_t> decode<std::int32_t>(const nlohmann::json& value);
template <>
Result<std::int64_t> decode<std::int64_t>(const nlohmann::json& value);
template <>
Result<LogEntry> decode<LogEntry>(const nlohmann::json& value);
template <>
Result<FileInfo> decode<FileInfo>(const nlohmann::json& value);
template <>
Result<SettingsConnection> decode<SettingsConnection>(const nlohmann::json& value);
template <>
Result<PortInfo> decode<PortInfo>(const nlohmann::json& value);
template <>
Result<TransmitPacket> decode<TransmitPacket>(const nlohmann::json& value);
template <>
Result<std::vector<PortInfo>> decode<std::vector<PortInfo>>(const nlohmann::json& value);
template <>
Result<std::vector<TransmitPacket>> decode<std::vector<TransmitPacket>>(const nlohmann::json& value);

// One argument of a command: looked up by key in the argument object and
// decoded. Refusals: "invalid args `{key}` for command `{command}`: {reason}",
// the reason "command {command} missing required key {key}" when the key is absent.
template <class T>
Result<T> argument(const nlohmann::json& args, std::string_view command, std::string_view key) {
    auto refuse = [&](const std::string& reason) {
        return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                          "`: " + reason);
    };
    if (!args.is_object())
        return refuse("command " + std::string(command) + " missing required key " + std::string(key));
    auto it = args.find(key);
    if (it == args.end())
        return refuse("command " + std::string(command) + " missing required key " + std::string(key));
    Result<T> value = decode<T>(*it);
    if (!value) return refuse(value.error());
    return value;
}

// One call as its handler sees it: the name the table holds the command
// under and the argument object (an object, possibly empty). Its arguments
// are read through it, so every refusal names the command without the
// handler writing the name again. Valid while the handler runs.
class Call {
public:
    Call(std::string_view name, const nlohmann::json& args) : name_(name), args_(args) {}

    std::string_view name() const { return name_; }
    const nlohmann::json& args() const { return args_; }
    // argument<T>(args(), name(), key).
    template <class T>
    Result<T> arg(std::string_view key) const {
        return argument<T>(args_, name_, key);
    }

private:
    std::string_view name_;
    const nlohmann::json& args_;
};

}  // namespace tavuro::main
