/*
 * Decodes UTF-8 by sorting each lead byte into a length class, with a narrowed range for its first
 * continuation byte. It validates whole strings with that decoder and encodes code points back
 * into one to four bytes.
 */
#include "base/utf8.hpp"

namespace tavuro {

std::optional<char32_t> Utf8Reader::next() {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes_[i]); };
    unsigned char lead = byte(pos_++);
    if (lead < 0x80) return lead;
    int needed;
    char32_t cp;
    unsigned char lower = 0x80, upper = 0xBF;
    // C0 and C1 are left out because any two-byte form they start would be overlong. Lone
    // continuation bytes 80-BF and leads F5-FF also fall through to the error.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 needs A0-BF next so that E0 80 80, an overlong form, fails. ED stops at 9F so that
        // encoded surrogates (ED A0 and up) fail.
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
        needed = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 from 90 rules out overlong four-byte forms, and F4 up to 8F keeps the result at or
        // below U+10FFFF.
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
        needed = 3;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    for (int k = 0; k < needed; ++k) {
        // Input that ends mid-sequence is one error, with pos_ already past the bytes consumed.
        if (pos_ >= bytes_.size()) return std::nullopt;
        unsigned char b = byte(pos_);
        if (b < lower || b > upper) return std::nullopt;  // b is read again
        // Only the first continuation byte has a narrowed range; the rest are always 80-BF.
        lower = 0x80;
        upper = 0xBF;
        // E3 81 82 gives 3, then (3 << 6) | 1 = 0xC1, then (0xC1 << 6) | 2 = 0x3042.
        cp = (cp << 6) | (b & 0x3F);
        ++pos_;
    }
    return cp;
}

bool is_valid_utf8(std::string_view bytes) {
    Utf8Reader reader(bytes);
    // Stops at the first invalid subpart; empty input is valid.
    while (!reader.done()) {
        if (!reader.next()) return false;
    }
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tavuro
