/*
 * Converts between UTF-8 text and the bytes of each encoding in a fixed label table, each
 * direction in a replacing and a strict form. encoding_for_label trims and lowercases a label and
 * looks it up in a map built once from entries(); the result points into that static table and is
 * passed back in to the public functions. decode() and encode() dispatch on the entry's Codec:
 * UTF-8, UTF-16, Shift_JIS, x-user-defined, ISO-8859-16 and the replacement encoding are handled
 * here, and the rest go through an ICU converter opened for each call. Encoding first splits the
 * text into code points, so an invalid UTF-8 subpart is rejected up front or given the caller's
 * replacement bytes. The Shift_JIS tables and the label map are function-local statics built on
 * first use.
 */
#include "filesystem/encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/utf8.hpp"

namespace tavuro::filesystem {

// UTF-8, UTF-16 and Shift_JIS are coded here, exactly as the WHATWG Encoding
// Standard describes them: they carry the program's own files and datagrams,
// and ICU's windows-31j converter departs from the standard on a few single
// bytes and code points. The remaining legacy encodings go through ICU.
enum class Codec { Utf8, Utf16le, Utf16be, ShiftJis, Replacement, UserDefined, Iso885916, Icu };

// A fixed record: canonical name, the codec that handles it, and the ICU converter name, which is
// set only for Codec::Icu and is nullptr otherwise. The names are string literals from entries(),
// so the views stay valid for the whole program.
class Encoding {
public:
    Encoding(std::string_view name, Codec codec, const char* icu_name)
        : name_(name), codec_(codec), icu_name_(icu_name) {}

    std::string_view name() const { return name_; }
    Codec codec() const { return codec_; }
    const char* icu_name() const { return icu_name_; }

private:
    std::string_view name_;
    Codec codec_;
    const char* icu_name_;
};

namespace {

// Written once for each undecodable sequence in Replace mode. An invalid UTF-8 subpart is also
// handed to ICU's encoder as this code point.
constexpr char32_t REPLACEMENT = 0xFFFD;

// What a decoder does with an undecodable sequence: write U+FFFD in its
// place, or give no text at all.
enum class Errors { Replace, Strict };

enum class ByteOrder { LittleEndian, BigEndian };

// ---------------------------------------------------------------- UTF-8 text

// The text's code points; an invalid subpart becomes nullopt.
std::vector<std::optional<char32_t>> code_points(std::string_view utf8) {
    std::vector<std::optional<char32_t>> out;
    // Each code point or invalid subpart takes at least one byte, so the input size bounds the
    // count.
    out.reserve(utf8.size());
    Utf8Reader reader(utf8);
    while (!reader.done()) out.push_back(reader.next());
    return out;
}

// ------------------------------------------------------------------ UTF-16

// Hands `unit` the code point's UTF-16 code units: the one unit of a code
// point below U+10000, else the high surrogate and then the low one.
template <class Unit>
void for_each_utf16_unit(char32_t cp, Unit&& unit) {
    if (cp < 0x10000) {
        unit(static_cast<char16_t>(cp));
        return;
    }
    // U+1F600 becomes 0xF600, so the high unit is D800 + 0x3D = D83D and the low one is DC00 +
    // 0x200 = DE00.
    cp -= 0x10000;
    unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
    unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

std::optional<std::string> decode_utf16(std::string_view bytes, ByteOrder order, Errors errors) {
    std::string out;
    // Only a starting size: a two-byte unit can grow to three UTF-8 bytes.
    out.reserve(bytes.size());
    auto unit_at = [&](std::size_t i) -> char16_t {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        // The bytes D8 3D read as 0xD83D big-endian and as 0x3DD8 little-endian.
        return order == ByteOrder::BigEndian ? static_cast<char16_t>(b0 << 8 | b1)
                                             : static_cast<char16_t>(b1 << 8 | b0);
    };
    std::size_t i = 0;
    // Reads whole units while two bytes remain. An odd last byte is left for the check after the
    // loop.
    while (i + 1 < bytes.size()) {
        char16_t unit = unit_at(i);
        i += 2;
        if (unit < 0xD800 || unit > 0xDFFF) {
            append_utf8(out, unit);
            continue;
        }
        // Here fewer than two bytes remain for a low surrogate.
        if (unit <= 0xDBFF && i + 1 >= bytes.size()) {
            // A high surrogate at the end, with or without an odd byte after
            // it, is one undecodable sequence.
            if (errors == Errors::Strict) return std::nullopt;
            append_utf8(out, REPLACEMENT);
            return out;
        }
        if (unit <= 0xDBFF) {
            char16_t low = unit_at(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        // Reached for a lone low surrogate, or a high one not followed by a low one; in the latter
        // case i still points at that following unit.
        if (errors == Errors::Strict) return std::nullopt;
        append_utf8(out, REPLACEMENT);  // a lone surrogate; the unit after it is read again
    }
    if (i < bytes.size()) {  // an odd trailing byte
        if (errors == Errors::Strict) return std::nullopt;
        append_utf8(out, REPLACEMENT);
    }
    return out;
}

// U+00E9 is written E9 00 little-endian and 00 E9 big-endian; a code point above U+FFFF gives both
// surrogates in the chosen order.
void append_utf16(std::string& out, char32_t cp, ByteOrder order) {
    for_each_utf16_unit(cp, [&](char16_t u) {
        char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (order == ByteOrder::BigEndian) {
            out += hi;
            out += lo;
        } else {
            out += lo;
            out += hi;
        }
    });
}

// --------------------------------------------------------------- Shift_JIS

// The WHATWG index jis0208 as Shift_JIS sees it. The mapping of each
// two-byte pair is taken once from ICU's windows-31j decoder, which agrees
// with the standard on every pair; single bytes and the encoder's choices
// are the standard's own rules below.
class ShiftJisTables {
public:
    static const ShiftJisTables& get() {
        // Built on the first call only; the language makes that first initialisation thread-safe.
        static const ShiftJisTables tables;
        return tables;
    }

    // Code point of a pointer, 0 when the pointer maps to nothing.
    char32_t decode(unsigned pointer) const {
        return pointer < by_pointer_.size() ? by_pointer_[pointer] : 0;
    }

    // The pair for a code point, or nullopt.
    std::optional<std::uint16_t> encode(char32_t cp) const {
        auto it = by_code_point_.find(cp);
        if (it == by_code_point_.end()) return std::nullopt;
        return it->second;
    }

    // 60 lead bytes (31 from 81-9F plus 29 from E0-FC) times 188 trail bytes (63 from 40-7E plus
    // 125 from 80-FC).
    static constexpr unsigned POINTERS = 188 * 60;  // leads 81-9F and E0-FC

private:
    // Each pair is decoded on its own with ICU's stop callback, so an unmapped pair fails instead
    // of getting a substitute.
    ShiftJisTables() {
        by_pointer_.assign(POINTERS, 0);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open("windows-31j", &status);
        if (U_FAILURE(status)) return;  // every pair then stays unmapped
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        for (unsigned pointer = 0; pointer < POINTERS; ++pointer) {
            // Inverts the decoder's pointer formula. Pointer 5828 = 31 * 188 gives lead 31 + C1 =
            // E0 and trail 40; pointer 63 gives trail 80, skipping 7F.
            unsigned lead = pointer / 188 + (pointer / 188 < 0x1F ? 0x81 : 0xC1);
            unsigned trail = pointer % 188 + (pointer % 188 < 0x3F ? 0x40 : 0x41);
            // Pointer 8836 decodes to U+E000 and 10715 to U+E757. These pairs skip the encoder
            // map, so those code points have no Shift_JIS bytes here.
            if (pointer >= 8836 && pointer <= 10715) {  // user-defined area
                by_pointer_[pointer] = 0xE000 - 8836 + pointer;
                continue;
            }
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            UChar out[4];
            status = U_ZERO_ERROR;
            // Clears any state left by the previous pair, since each pair is converted on its own.
            ucnv_reset(cnv);
            int32_t n = ucnv_toUChars(cnv, out, 4, in, 2, &status);
            // Pairs ICU rejects, turns into other than one UTF-16 unit, or maps to U+FFFD stay
            // unmapped.
            if (U_FAILURE(status) || n != 1 || out[0] == 0xFFFD) continue;
            by_pointer_[pointer] = out[0];
            // The encoder takes the first pointer of a code point, leaving
            // out the NEC-selected IBM extensions (pointers 8272 to 8835).
            if (pointer >= 8272 && pointer <= 8835) continue;
            // try_emplace keeps an earlier pointer's pair; the pair is packed as lead << 8 | trail
            // and unpacked by encode_shift_jis_cp.
            by_code_point_.try_emplace(out[0], static_cast<std::uint16_t>(lead << 8 | trail));
        }
        ucnv_close(cnv);
    }

    // Indexed by pointer; 0 marks an unmapped pair.
    std::vector<char32_t> by_pointer_;
    std::unordered_map<char32_t, std::uint16_t> by_code_point_;
};

std::optional<std::string> decode_shift_jis(std::string_view bytes, Errors errors) {
    const auto& tables = ShiftJisTables::get();
    std::string out;
    // Only a starting size: a lone byte A1-DF grows to three UTF-8 bytes.
    out.reserve(bytes.size() * 3 / 2);
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i++]);
        // Bytes 00 to 80 decode to the code point of the same value.
        if (b <= 0x80) {
            append_utf8(out, b);
        } else if (b >= 0xA1 && b <= 0xDF) {
            // Halfwidth katakana: B1 gives U+FF61 - A1 + B1 = U+FF71.
            append_utf8(out, 0xFF61 - 0xA1 + b);
        } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
            char32_t cp = 0;
            bool trail_is_ascii = false;
            if (i < bytes.size()) {
                auto t = static_cast<unsigned char>(bytes[i]);
                trail_is_ascii = t < 0x80;
                if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
                    // The pair 88 9F gives (88 - 81) * 188 = 1316, plus 9F - 41 = 94, so pointer
                    // 1410.
                    unsigned pointer = (b - (b < 0xA0 ? 0x81 : 0xC1)) * 188 + t - (t < 0x7F ? 0x40 : 0x41);
                    cp = tables.decode(pointer);
                }
                if (cp != 0 || !trail_is_ascii) ++i;  // an ASCII trail of an unmapped pair is read again
            }
            // Reached with cp 0 for a lead at the end of input, a trail outside the allowed
            // ranges, or an unmapped pair.
            if (cp == 0) {
                if (errors == Errors::Strict) return std::nullopt;
                cp = REPLACEMENT;
            }
            append_utf8(out, cp);
        } else {
            // The bytes A0 and FD-FF are never valid in Shift_JIS.
            if (errors == Errors::Strict) return std::nullopt;
            append_utf8(out, REPLACEMENT);
        }
    }
    return out;
}

// Bytes of one code point, or nullopt when Shift_JIS has none.
std::optional<std::string> encode_shift_jis_cp(char32_t cp) {
    // Mirrors the decoder, which gives bytes 00 to 80 as the same code point.
    if (cp <= 0x80) return std::string(1, static_cast<char>(cp));
    // The decoder reads 5C and 7E back as U+005C and U+007E, so these two code points do not
    // round-trip.
    if (cp == 0xA5) return std::string(1, '\x5C');
    if (cp == 0x203E) return std::string(1, '\x7E');
    if (cp >= 0xFF61 && cp <= 0xFF9F) return std::string(1, static_cast<char>(cp - 0xFF61 + 0xA1));
    // U+2212 is written with the pair of U+FF0D.
    if (cp == 0x2212) cp = 0xFF0D;
    auto pair = ShiftJisTables::get().encode(cp);
    if (!pair) return std::nullopt;
    return std::string{static_cast<char>(*pair >> 8), static_cast<char>(*pair & 0xFF)};
}

// ------------------------------------------------------------ ISO-8859-16

// Debian's ICU data has no ISO-8859-16 converter. Bytes below A0 are the
// code points of the same value; these are A0 to FF.
constexpr std::array<char16_t, 96> ISO_8859_16_HIGH = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

char32_t decode_iso_8859_16(unsigned char b) {
    // The table index b - A0 stays within 0 to 95, since b is at most FF.
    return b < 0xA0 ? b : ISO_8859_16_HIGH[b - 0xA0];
}

std::optional<std::string> encode_iso_8859_16(char32_t cp) {
    // Below A0 the byte equals the code point; otherwise a linear search gives A0 plus the
    // matching index, and a code point not in the table has no byte.
    if (cp < 0xA0) return std::string(1, static_cast<char>(cp));
    for (std::size_t k = 0; k < ISO_8859_16_HIGH.size(); ++k) {
        if (ISO_8859_16_HIGH[k] == cp) return std::string(1, static_cast<char>(0xA0 + k));
    }
    return std::nullopt;
}

// ------------------------------------------------------------------ ICU

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's substitution would write U+001A for some single-byte converters;
// the standard always writes U+FFFD.
void to_u_replace(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                  UConverterCallbackReason reason, UErrorCode* status) {
    // ICU also calls back for reset, close and clone, whose reasons sort after UCNV_IRREGULAR;
    // those are left alone.
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const UChar fffd = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &fffd, 1, 0, status);
}

// The bytes written as-is for each unencodable code point; passed to ICU as the callback context.
struct Replacement {
    std::string bytes;
};

void from_u_replace(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                    UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    const auto* r = static_cast<const Replacement*>(context);
    ucnv_cbFromUWriteBytes(args, r->bytes.data(), static_cast<int32_t>(r->bytes.size()), 0, status);
}

Converter open_converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open(name, &status));
    // A failed open yields null, which every caller turns into nullopt; a converter that did open
    // is closed by ConverterCloser.
    if (U_FAILURE(status)) return nullptr;
    return cnv;
}

std::optional<std::string> icu_decode(const char* name, std::string_view bytes, Errors errors) {
    Converter cnv = open_converter(name);
    if (!cnv) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // With the stop callback, the first bad sequence leaves a failure status, which becomes
    // nullopt below.
    if (errors == Errors::Strict) {
        ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    } else {
        ucnv_setToUCallBack(cnv.get(), to_u_replace, nullptr, nullptr, nullptr, &status);
    }
    // If ICU runs out of this room it reports a buffer overflow, which U_FAILURE catches and which
    // also gives nullopt.
    std::u16string units(bytes.size() * 2 + 16, u'\0');
    const char* src = bytes.data();
    UChar* dst = units.data();
    // flush is true, so a truncated sequence at the end is reported instead of being kept in the
    // converter.
    ucnv_toUnicode(cnv.get(), &dst, dst + units.size(), &src, src + bytes.size(), nullptr, true, &status);
    if (U_FAILURE(status)) return std::nullopt;
    units.resize(static_cast<std::size_t>(dst - units.data()));
    // The units' bytes as they lie in memory, so in this machine's byte
    // order; ICU wrote them well-formed, so nothing is left to replace.
    std::string raw(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    constexpr ByteOrder native =
        std::endian::native == std::endian::big ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
    // Only turns well-formed units into UTF-8, so Replace never writes anything here.
    return decode_utf16(raw, native, Errors::Replace);
}

std::optional<std::string> icu_encode(const char* name, const std::vector<std::optional<char32_t>>& cps,
                                      const Replacement* replacement) {
    Converter cnv = open_converter(name);
    if (!cnv) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (replacement) {
        ucnv_setFromUCallBack(cnv.get(), from_u_replace, replacement, nullptr, nullptr, &status);
    } else {
        ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    std::u16string units;
    units.reserve(cps.size());
    for (const auto& cp : cps) for_each_utf16_unit(cp.value_or(REPLACEMENT), [&](char16_t u) { units += u; });
    // Room of 8 bytes per unit plus the replacement's length; if ICU needs more, the overflow
    // status gives nullopt.
    std::size_t per_unit = 8 + (replacement ? replacement->bytes.size() : 0);
    std::string out(units.size() * per_unit + 16, '\0');
    const UChar* src = units.data();
    char* dst = out.data();
    ucnv_fromUnicode(cnv.get(), &dst, dst + out.size(), &src, src + units.size(), nullptr, true, &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

// ------------------------------------------------------------- label table

struct Entry {
    Encoding encoding;
    std::vector<std::string_view> labels;
};

const std::vector<Entry>& entries() {
    // Canonical name, codec and ICU converter name, then the accepted labels. Some entries share a
    // converter: iso-8859-8 and iso-8859-8-i both use ISO-8859-8, and the label windows-31j
    // selects the hand-coded Shift_JIS.
    static const std::vector<Entry> table = {
        {{"utf-8", Codec::Utf8, nullptr},
         {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
        {{"ibm866", Codec::Icu, "IBM866"}, {"866", "cp866", "csibm866", "ibm866"}},
        {{"iso-8859-2", Codec::Icu, "ISO-8859-2"},
         {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987",
          "l2", "latin2"}},
        {{"iso-8859-3", Codec::Icu, "ISO-8859-3"},
         {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988",
          "l3", "latin3"}},
        {{"iso-8859-4", Codec::Icu, "ISO-8859-4"},
         {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988",
          "l4", "latin4"}},
        {{"iso-8859-5", Codec::Icu, "ISO-8859-5"},
         {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
          "iso_8859-5:1988"}},
        {{"iso-8859-6", Codec::Icu, "ISO-8859-6"},
         {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
          "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6",
          "iso_8859-6:1987"}},
        {{"iso-8859-7", Codec::Icu, "ISO-8859-7"},
         {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
          "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        {{"iso-8859-8", Codec::Icu, "ISO-8859-8"},
         {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
          "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
        {{"iso-8859-8-i", Codec::Icu, "ISO-8859-8"}, {"csiso88598i", "iso-8859-8-i", "logical"}},
        {{"iso-8859-10", Codec::Icu, "ISO-8859-10"},
         {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {{"iso-8859-13", Codec::Icu, "ISO-8859-13"}, {"iso-8859-13", "iso8859-13", "iso885913"}},
        {{"iso-8859-14", Codec::Icu, "ISO-8859-14"}, {"iso-8859-14", "iso8859-14", "iso885914"}},
        {{"iso-8859-15", Codec::Icu, "ISO-8859-15"},
         {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {{"iso-8859-16", Codec::Iso885916, nullptr}, {"iso-8859-16"}},
        {{"koi8-r", Codec::Icu, "KOI8-R"}, {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {{"koi8-u", Codec::Icu, "KOI8-U"}, {"koi8-ru", "koi8-u"}},
        {{"macintosh", Codec::Icu, "macintosh"}, {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {{"windows-874", Codec::Icu, "windows-874"},
         {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {{"windows-1250", Codec::Icu, "windows-1250"}, {"cp1250", "windows-1250", "x-cp1250"}},
        {{"windows-1251", Codec::Icu, "windows-1251"}, {"cp1251", "windows-1251", "x-cp1251"}},
        {{"windows-1252", Codec::Icu, "windows-1252"},
         {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
          "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii",
          "windows-1252", "x-cp1252"}},
        {{"windows-1253", Codec::Icu, "windows-1253"}, {"cp1253", "windows-1253", "x-cp1253"}},
        {{"windows-1254", Codec::Icu, "windows-1254"},
         {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
          "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
        {{"windows-1255", Codec::Icu, "windows-1255"}, {"cp1255", "windows-1255", "x-cp1255"}},
        {{"windows-1256", Codec::Icu, "windows-1256"}, {"cp1256", "windows-1256", "x-cp1256"}},
        {{"windows-1257", Codec::Icu, "windows-1257"}, {"cp1257", "windows-1257", "x-cp1257"}},
        {{"windows-1258", Codec::Icu, "windows-1258"}, {"cp1258", "windows-1258", "x-cp1258"}},
        {{"x-mac-cyrillic", Codec::Icu, "x-mac-cyrillic"}, {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {{"gbk", Codec::Icu, "GBK"},
         {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
          "x-gbk"}},
        {{"gb18030", Codec::Icu, "gb18030"}, {"gb18030"}},
        {{"big5", Codec::Icu, "Big5-HKSCS"}, {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {{"euc-jp", Codec::Icu, "EUC-JP"}, {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {{"iso-2022-jp", Codec::Icu, "ISO-2022-JP"}, {"csiso2022jp", "iso-2022-jp"}},
        {{"shift_jis", Codec::ShiftJis, nullptr},
         {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
        {{"euc-kr", Codec::Icu, "windows-949"},
         {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989",
          "ksc5601", "ksc_5601", "windows-949"}},
        {{"replacement", Codec::Replacement, nullptr},
         {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
        {{"utf-16be", Codec::Utf16be, nullptr}, {"unicodefffe", "utf-16be"}},
        {{"utf-16le", Codec::Utf16le, nullptr},
         {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {{"x-user-defined", Codec::UserDefined, nullptr}, {"x-user-defined"}},
    };
    return table;
}

const std::unordered_map<std::string_view, const Encoding*>& label_map() {
    static const auto map = [] {
        std::unordered_map<std::string_view, const Encoding*> m;
        for (const auto& entry : entries()) {
            // emplace leaves an existing key alone, so a label listed twice keeps its first
            // encoding. Keys and values point into the static table, so they stay valid.
            for (auto label : entry.labels) m.emplace(label, &entry.encoding);
        }
        return m;
    }();
    return map;
}

const Encoding& by_name(std::string_view name) {
    // at() throws std::out_of_range for a name not in the map; here it is only called with
    // canonical names, each of which is also one of its own labels.
    return *label_map().at(name);
}

bool is_ascii_whitespace(char c) {
    // The five ASCII whitespace characters trimmed from both ends of a label.
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// ----------------------------------------------------------- decode/encode

std::optional<std::string> decode(const Encoding& encoding, std::string_view bytes, Errors errors) {
    switch (encoding.codec()) {
        case Codec::Utf8: {
            std::string out;
            out.reserve(bytes.size());
            Utf8Reader reader(bytes);
            while (!reader.done()) {
                auto cp = reader.next();
                // In Replace mode each invalid subpart becomes one U+FFFD.
                if (!cp && errors == Errors::Strict) return std::nullopt;
                append_utf8(out, cp.value_or(REPLACEMENT));
            }
            return out;
        }
        case Codec::Utf16le:
            return decode_utf16(bytes, ByteOrder::LittleEndian, errors);
        case Codec::Utf16be:
            return decode_utf16(bytes, ByteOrder::BigEndian, errors);
        case Codec::ShiftJis:
            return decode_shift_jis(bytes, errors);
        case Codec::Replacement:
            // Empty input gives empty text. Any other input, whatever its length, gives a single
            // U+FFFD (EF BF BD) or, in strict mode, no text.
            if (bytes.empty()) return std::string();
            if (errors == Errors::Strict) return std::nullopt;
            return std::string("\xEF\xBF\xBD");
        case Codec::UserDefined:
        case Codec::Iso885916: {
            std::string out;
            for (char c : bytes) {
                auto b = static_cast<unsigned char>(c);
                // These two single-byte codecs share a case and are told apart for each byte.
                if (encoding.codec() == Codec::Iso885916) {
                    append_utf8(out, decode_iso_8859_16(b));
                } else {
                    // x-user-defined maps 80 to U+F780 and FF to U+F7FF.
                    append_utf8(out, b < 0x80 ? b : 0xF780 + b - 0x80);
                }
            }
            return out;
        }
        case Codec::Icu:
            return icu_decode(encoding.icu_name(), bytes, errors);
    }
    // Reached only for a Codec value outside the enumeration.
    return std::nullopt;
}

// Bytes of one code point in a hand-coded encoding, or nullopt when it has none.
std::optional<std::string> encode_cp(Codec codec, char32_t cp) {
    std::string out;
    switch (codec) {
        // The replacement encoding encodes as UTF-8.
        case Codec::Utf8:
        case Codec::Replacement:
            append_utf8(out, cp);
            return out;
        case Codec::Utf16le:
            append_utf16(out, cp, ByteOrder::LittleEndian);
            return out;
        case Codec::Utf16be:
            append_utf16(out, cp, ByteOrder::BigEndian);
            return out;
        case Codec::ShiftJis:
            return encode_shift_jis_cp(cp);
        case Codec::UserDefined:
            if (cp < 0x80) return std::string(1, static_cast<char>(cp));
            if (cp >= 0xF780 && cp <= 0xF7FF) return std::string(1, static_cast<char>(cp - 0xF780 + 0x80));
            return std::nullopt;
        case Codec::Iso885916:
            return encode_iso_8859_16(cp);
        case Codec::Icu:
            // Codec::Icu never calls this function, because encode() sends it to icu_encode first.
            break;
    }
    return std::nullopt;
}

std::optional<std::string> encode(const Encoding& encoding, std::string_view utf8_text,
                                  const Replacement* replacement) {
    // Splitting first lets strict mode reject an invalid subpart before any bytes are produced.
    auto cps = code_points(utf8_text);
    if (!replacement) {
        for (const auto& cp : cps) {
            if (!cp) return std::nullopt;
        }
    }
    if (encoding.codec() == Codec::Icu) return icu_encode(encoding.icu_name(), cps, replacement);
    std::string out;
    out.reserve(utf8_text.size());
    for (const auto& cp : cps) {
        std::optional<std::string> bytes;
        // An invalid subpart leaves bytes empty and so takes the replacement bytes as well.
        if (cp) bytes = encode_cp(encoding.codec(), *cp);
        if (!bytes) {
            if (!replacement) return std::nullopt;
            out += replacement->bytes;
            continue;
        }
        out += *bytes;
    }
    return out;
}

}  // namespace

// "  UTF8\n" is trimmed to "UTF8", lowercased to "utf8" and found as utf-8. Only A-Z are folded,
// and an empty label or one over 32 characters after trimming gives nullptr.
const Encoding* encoding_for_label(std::string_view label) {
    while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
    while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
    if (label.empty() || label.size() > 32) return nullptr;
    std::string lower(label);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto& map = label_map();
    auto it = map.find(lower);
    return it == map.end() ? nullptr : it->second;
}

const Encoding& utf8_encoding() {
    // Each of these three names is also a label, so by_name finds it.
    return by_name("utf-8");
}
const Encoding& utf16le_encoding() {
    return by_name("utf-16le");
}
const Encoding& shift_jis_encoding() {
    return by_name("shift_jis");
}

std::string_view encoding_name(const Encoding& encoding) {
    return encoding.name();
}

// Empty bytes give empty text on every path.
std::string decode_replacing(const Encoding& encoding, std::string_view bytes) {
    auto text = decode(encoding, bytes, Errors::Replace);
    // Only an ICU converter that cannot be opened gets here without text.
    return text ? std::move(*text) : std::string(bytes.empty() ? "" : "\xEF\xBF\xBD");
}

std::optional<std::string> decode_strict(const Encoding& encoding, std::string_view bytes) {
    return decode(encoding, bytes, Errors::Strict);
}

std::optional<std::string> encode_strict(const Encoding& encoding, std::string_view utf8_text) {
    return encode(encoding, utf8_text, nullptr);
}

// The replacement bytes go in raw for each unencodable code point and each invalid UTF-8 subpart.
// An ICU converter that cannot be opened gives an empty string.
std::string encode_replacing(const Encoding& encoding, std::string_view utf8_text,
                             std::string_view replacement) {
    Replacement r{std::string(replacement)};
    auto bytes = encode(encoding, utf8_text, &r);
    return bytes ? std::move(*bytes) : std::string();
}

}  // namespace tavuro::filesystem
