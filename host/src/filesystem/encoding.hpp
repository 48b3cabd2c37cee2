#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavuro::filesystem {

// One encoding of the WHATWG Encoding Standard. Texts on the host side are
// UTF-8 std::strings; bytes are std::strings too.
class Encoding;

// The WHATWG label lookup (case-insensitive, ASCII whitespace trimmed).
// The empty label is no label: returns null.
const Encoding* encoding_for_label(std::string_view label);

const Encoding& utf8_encoding();
const Encoding& utf16le_encoding();
const Encoding& shift_jis_encoding();

// The encoding's canonical WHATWG name in lower case ("utf-8", "utf-16le", "shift_jis").
std::string_view encoding_name(const Encoding& encoding);

// Decode, replacing every undecodable sequence with U+FFFD.
std::string decode_replacing(const Encoding& encoding, std::string_view bytes);

// Decode strictly: nullopt when any sequence is undecodable.
std::optional<std::string> decode_strict(const Encoding& encoding, std::string_view bytes);

// Encode strictly: nullopt when a character cannot be represented.
std::optional<std::string> encode_strict(const Encoding& encoding, std::string_view utf8_text);

// Encode, writing `replacement` (ASCII) for every character the encoding
// cannot represent. Invalid UTF-8 in the input counts as one such character.
std::string encode_replacing(const Encoding& encoding, std::string_view utf8_text,
                             std::string_view replacement);

}  // namespace tavuro::filesystem
