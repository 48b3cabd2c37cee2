/*
 * Turns the page's JSON arguments into typed values, or into refusal texts whose exact wording the
 * page relies on. Each decode specialization checks the JSON type first, then range or finiteness,
 * and builds its refusal from describe_unexpected, which uses quote for strings and format_float
 * for floats. A record type is described by a static table of Field entries, each pairing a key
 * with a reader made from a member pointer, and decode_record walks an object or an array against
 * that table. Lists go through decode_list, which decodes each element with the element type's own
 * decode.
 */
#include "main/arg_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace tavuro::main {
namespace {

using nlohmann::json;

// A string as a refusal quotes it (docs/bridge.md): in double quotes, with
// escapes for the quote, the backslash and control characters.
std::string quote(const std::string& s) {
    // Bytes at or above 0x80 that are not the C1 case below pass through unchanged, so multibyte
    // UTF-8 text stays readable.
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
                    char buf[16];  // C1 controls U+0080..U+009F
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned char>(s[i + 1]));
                    out += buf;
                    ++i;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

Error invalid_type(const json& value, std::string_view expected) {
    return make_error("invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected));
}

Error invalid_value(const json& value, std::string_view expected) {
    return make_error("invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected));
}

// An integer of the given range, or its refusal.
template <class T>
Result<T> decode_integer(const json& value, std::string_view expected) {
    // nlohmann stores non-negative integers as unsigned and negative ones as signed, so both
    // branches are needed; a float such as 7.0 matches neither and gets invalid type: floating
    // point `7.0`, expected u16.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return invalid_value(value, expected);
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // The upper check runs only for positive v and compares as unsigned, so a maximum above
        // the int64 range cannot overflow; -1 for u16 fails the lower bound with invalid value:
        // integer `-1`, expected u16.
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 &&
             static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
            return invalid_value(value, expected);
        }
        return static_cast<T>(v);
    }
    return invalid_type(value, expected);
}

// Splits a pointer-to-member type into its record type and field type, so field<&LogEntry::level>
// needs no other template arguments.
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

// One table entry: the key, which is also the element's position in array form, and a reader
// returning refusal text or nullopt on success.
template <class R>
struct Field {
    std::string_view name;
    std::optional<std::string> (*read)(R&, const json&);
};

// The field's type selects the decode specialization; the record is changed only when decoding
// succeeds.
template <auto Member>
std::optional<std::string> read_member(typename MemberOf<decltype(Member)>::Record& record,
                                       const json& value) {
    auto decoded = decode<typename MemberOf<decltype(Member)>::Type>(value);
    if (!decoded) return decoded.error();
    record.*Member = std::move(decoded).value();
    return std::nullopt;
}

template <auto Member>
Field<typename MemberOf<decltype(Member)>::Record> field(std::string_view name) {
    return {name, &read_member<Member>};
}

// A record from an object (fields by key; other keys ignored; keys read in
// the object's order, then the first missing field in field order) or from
// an array (fields in order, exactly as many elements as fields).
template <class R, std::size_t N>
Result<R> decode_record(const json& value, std::string_view name, const std::array<Field<R>, N>& fields) {
    // Fields not yet read keep their value-initialized defaults; on any refusal the partial record
    // is thrown away.
    R record{};
    if (value.is_object()) {
        std::array<bool, N> seen{};
        // A bad value is refused as soon as its key is reached, before missing fields are checked,
        // and its text is returned as decode gave it, without the field's name.
        for (auto it = value.begin(); it != value.end(); ++it) {
            for (std::size_t k = 0; k < N; ++k) {
                if (fields[k].name != it.key()) continue;
                if (auto failure = fields[k].read(record, it.value())) return make_error(*failure);
                seen[k] = true;
            }
        }
        // An object holding only a valid message, for LogEntry, refuses with missing field
        // `level`, the first unseen field in table order.
        for (std::size_t k = 0; k < N; ++k) {
            if (!seen[k]) return make_error("missing field `" + std::string(fields[k].name) + "`");
        }
        return record;
    }
    if (value.is_array()) {
        // For LogEntry's two fields, a one-element array decodes element 0 and then gives invalid
        // length 1, expected struct LogEntry with 2 elements; a three-element array decodes both
        // and then asks for fewer elements.
        std::string description = "struct " + std::string(name) + " with " + std::to_string(N) +
                                  (N == 1 ? " element" : " elements");
        for (std::size_t k = 0; k < N; ++k) {
            if (k >= value.size()) {
                return make_error("invalid length " + std::to_string(value.size()) + ", expected " +
                                  description);
            }
            if (auto failure = fields[k].read(record, value[k])) return make_error(*failure);
        }
        if (value.size() > N) {
            return make_error("invalid length " + std::to_string(value.size()) +
                              ", expected fewer elements in array");
        }
        return record;
    }
    // Any other JSON type, null included, gives for example invalid type: null, expected struct
    // LogEntry.
    return invalid_type(value, "struct " + std::string(name));
}

template <class R>
Result<std::vector<R>> decode_list(const json& value) {
    // Elements are decoded in order and the first refusal is returned as is, without its index; an
    // empty array gives an empty list.
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<R> list;
    list.reserve(value.size());
    for (const auto& element : value) {
        auto item = decode<R>(element);
        if (!item) return make_error(item.error());
        list.push_back(std::move(item).value());
    }
    return list;
}

}  // namespace

// Takes the shortest round-trip scientific form from to_chars, splits it into a digit string and
// an exponent, and rebuilds a plain or exponent form from them.
std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc()) return "NaN";
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    std::string sign;
    if (!text.empty() && text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    // For 2.5 the text is 2.5e+00, giving digits 25 and exponent 0; stoi accepts the sign and
    // leading zero of forms such as e-07.
    auto e_pos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int exponent = std::stoi(std::string(text.substr(e_pos + 1)));
    const int length = static_cast<int>(digits.size());
    const int k = exponent - (length - 1);  // value = digits * 10^k
    const int kk = length + k;              // where the decimal point goes
    std::string out;
    // Whole numbers up to 16 integer digits: 3.0 has digits 3, k 0, kk 1 and prints 3.0; 1e15 has
    // kk 16 and still prints in full with .0.
    if (k >= 0 && kk <= 16) {
        out = digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
    } else if (kk > 0 && kk <= 16) {
        out = digits.substr(0, static_cast<std::size_t>(kk)) + "." +
              digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
    } else if (length == 1) {
        out = digits + "e" + std::to_string(kk - 1);
    } else {
        out = digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
    }
    return sign + out;
}

// Arrays and objects are named only by kind, never by content, so a refusal stays short however
// large the value.
std::string describe_unexpected(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_float:
            return "floating point `" + format_float(value.get<double>()) + "`";
        case json::value_t::string:
            return "string " + quote(value.get_ref<const std::string&>());
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        // The remaining nlohmann kinds, binary and discarded, are named byte array.
        default:
            return "byte array";
    }
}

template <>
Result<std::string> decode<std::string>(const json& value) {
    // No conversion is tried: a number or null given for a string gets invalid type.
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
}

template <>
Result<bool> decode<bool>(const json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
}

template <>
Result<double> decode<double>(const json& value) {
    // is_number also accepts integers, so 7 decodes as 7.0.
    if (!value.is_number()) return invalid_type(value, "f64");
    // A window size or place of NaN or an infinity means nothing, and no
    // conversion to whole pixels is defined for it.
    const double number = value.get<double>();
    if (!std::isfinite(number)) return invalid_value(value, "a finite f64");
    return number;
}

template <>
Result<std::vector<std::string>> decode<std::vector<std::string>>(const json& value) {
    return decode_list<std::string>(value);
}

template <>
Result<std::uint16_t> decode<std::uint16_t>(const json& value) {
    // 65535 passes and 65536 gives invalid value: integer `65536`, expected u16.
    return decode_integer<std::uint16_t>(value, "u16");
}

template <>
Result<std::int32_t> decode<std::int32_t>(const json& value) {
    return decode_integer<std::int32_t>(value, "i32");
}

template <>
Result<std::int64_t> decode<std::int64_t>(const json& value) {
    return decode_integer<std::int64_t>(value, "i64");
}

template <>
Result<LogEntry> decode<LogEntry>(const json& value) {
    // The static table is built on first call; its order sets the array element order and which
    // missing field is reported first.
    static const std::array fields = {field<&LogEntry::level>("level"), field<&LogEntry::message>("message")};
    return decode_record(value, "LogEntry", fields);
}

template <>
Result<FileInfo> decode<FileInfo>(const json& value) {
    static const std::array fields = {field<&FileInfo::path>("path"), field<&FileInfo::encoding>("encoding"),
                                      field<&FileInfo::text>("text")};
    return decode_record(value, "FileInfo", fields);
}

template <>
Result<SettingsConnection> decode<SettingsConnection>(const json& value) {
    static const std::array fields = {field<&SettingsConnection::ip>("ip")};
    return decode_record(value, "SettingsConnection", fields);
}

template <>
Result<PortInfo> decode<PortInfo>(const json& value) {
    static const std::array fields = {field<&PortInfo::port>("port"), field<&PortInfo::conntype>("conntype"),
                                      field<&PortInfo::encoding>("encoding")};
    return decode_record(value, "PortInfo", fields);
}

template <>
Result<TransmitPacket> decode<TransmitPacket>(const json& value) {
    static const std::array fields = {field<&TransmitPacket::conntype>("conntype"),
                                      field<&TransmitPacket::ip>("ip"),
                                      field<&TransmitPacket::message>("message")};
    return decode_record(value, "TransmitPacket", fields);
}

template <>
Result<std::vector<PortInfo>> decode<std::vector<PortInfo>>(const json& value) {
    return decode_list<PortInfo>(value);
}

template <>
Result<std::vector<TransmitPacket>> decode<std::vector<TransmitPacket>>(const json& value) {
    return decode_list<TransmitPacket>(value);
}

}  // namespace tavuro::main
