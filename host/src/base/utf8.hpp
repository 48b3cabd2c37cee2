#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavuro {

// Reads UTF-8 one code point at a time as the WHATWG Encoding Standard's
// decoder does: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF, and an invalid sequence is one error per maximal subpart, so
// "\xE3\x81" followed by "A" is one error and then "A".
class Utf8Reader {
public:
    explicit Utf8Reader(std::string_view bytes, std::size_t from = 0) : bytes_(bytes), pos_(from) {}

    bool done() const { return pos_ >= bytes_.size(); }
    // Where the next code point starts.
    std::size_t position() const { return pos_; }
    // The next code point, or nullopt for one invalid subpart. Not when done().
    std::optional<char32_t> next();

private:
    std::string_view bytes_;
    std::size_t pos_;
};

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Appends the code point as UTF-8: one to four bytes.
void append_utf8(std::string& out, char32_t cp);

}  // namespace tavuro
