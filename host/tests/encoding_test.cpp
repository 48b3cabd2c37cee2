/*
 * Tests the text encoding layer: looking up encodings by WHATWG label, strict and replacing decode
 * and encode for UTF-8, UTF-16 and ICU-backed encodings, and the Shift_JIS codec checked against a
 * JSON reference table. The strict functions return nullopt on any malformed or unmappable input.
 * The replacing ones put in U+FFFD when decoding and a caller-given string when encoding. Helpers
 * build expected UTF-8 from code points and raw byte strings from ints. The reference fixture
 * parses its data file once and fails every test that uses it if the file cannot be read.
 */
#include "filesystem/encoding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace {

using namespace tavuro::filesystem;

// Builds the expected UTF-8 one code point at a time through append_utf8, so expectations can be
// written as code points.
std::string utf8_of(const std::vector<char32_t>& cps) {
    std::string out;
    for (char32_t cp : cps) tavuro::append_utf8(out, cp);
    return out;
}

// Each int is narrowed to char, so values 0 to 255 become those raw bytes without escape sequences
// in literals.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// What a conforming browser decodes for every Shift_JIS byte and pair, from
// the repository's data/whatwg-shift_jis-decode.json. A missing or broken
// file fails every test that needs it.
class ShiftJisReference : public ::testing::Test {
protected:
    // TAVURO_TEST_DATA_DIR must be defined when the test is compiled; the literals are joined into
    // one path.
    static constexpr const char* kPath = TAVURO_TEST_DATA_DIR "/whatwg-shift_jis-decode.json";

    // The file is parsed once per process in a function-local static. Parsing is called with
    // exceptions off, so bad JSON and a file that cannot be opened both end up as a discarded
    // value and fail this assert.
    void SetUp() override {
        static const nlohmann::json loaded = [] {
            std::ifstream in(kPath);
            return in ? nlohmann::json::parse(in, nullptr, false)
                      : nlohmann::json(nlohmann::json::value_t::discarded);
        }();
        ASSERT_FALSE(loaded.is_discarded()) << "cannot read the reference data " << kPath;
        // Points at the static, which lives for the whole process.
        reference_ = &loaded;
    }
    const nlohmann::json* reference_ = nullptr;
};

TEST_F(ShiftJisReference, DecodesEverySingleByteAsTheStandard) {
    // "single" is indexed by byte value and holds the code points that byte decodes to on its own,
    // so it must have 256 entries.
    const auto& single = reference_->at("single");
    for (int b = 0; b < 256; ++b) {
        auto expected = utf8_of(single[b].get<std::vector<char32_t>>());
        EXPECT_EQ(decode_replacing(shift_jis_encoding(), std::string(1, static_cast<char>(b))), expected)
            << "byte " << std::hex << b;
    }
}

TEST_F(ShiftJisReference, DecodesEveryPairAsTheStandard) {
    for (const auto& [key, cps] : reference_->at("double").items()) {
        // Each key of "double" is the two bytes as hex, e.g. "8140" gives lead 0x81 and trail
        // 0x40.
        int value = std::stoi(key, nullptr, 16);
        std::string pair = bytes({value >> 8, value & 0xFF});
        EXPECT_EQ(decode_replacing(shift_jis_encoding(), pair), utf8_of(cps.get<std::vector<char32_t>>()))
            << "pair " << key;
    }
}

// The standard's encoder: the first pointer of each code point, leaving out
// leads ED and EE (NEC-selected IBM extensions) and the user-defined leads F0-F9.
TEST_F(ShiftJisReference, EncodesEveryMappedCharacterToTheStandardsPair) {
    std::map<char32_t, std::string> first;
    for (const auto& [key, cps] : reference_->at("double").items()) {
        int value = std::stoi(key, nullptr, 16);
        int lead = value >> 8;
        // Only pairs that map to exactly one code point other than U+FFFD can be encoder targets.
        if (cps.size() != 1 || cps[0] == 0xFFFD) continue;
        if (lead == 0xED || lead == 0xEE || (lead >= 0xF0 && lead <= 0xF9)) continue;
        first.try_emplace(cps[0].get<char32_t>(), bytes({lead, value & 0xFF}));  // keys come in pointer order
    }
    // A lower bound that catches a reference file cut short or filtered almost empty.
    ASSERT_GT(first.size(), 7000u);
    for (const auto& [cp, pair] : first) {
        if (cp == 0x2212) continue;  // the standard encodes U+2212 as U+FF0D
        auto got = encode_strict(shift_jis_encoding(), utf8_of({cp}));
        ASSERT_TRUE(got) << "U+" << std::hex << static_cast<unsigned>(cp);
        EXPECT_EQ(*got, pair) << "U+" << std::hex << static_cast<unsigned>(cp);
    }
}

// A nullopt in bytes means encode_strict must refuse the text.
struct EncodeCase {
    const char* name;
    std::vector<char32_t> text;
    std::optional<std::string> bytes;
};

// Where ICU's windows-31j would answer otherwise.
TEST(ShiftJis, EncodesTheCharactersWhereTheStandardDiffersFromWindows31j) {
    const std::vector<EncodeCase> cases = {
        {"controls stay ASCII", {0x1A, 0x1C, 0x7F}, bytes({0x1A, 0x1C, 0x7F})},
        {"U+0080 is byte 80", {0x80}, bytes({0x80})},
        {"yen sign is 5C", {0xA5}, bytes({0x5C})},
        {"overline is 7E", {0x203E}, bytes({0x7E})},
        {"minus sign as full-width hyphen-minus", {0x2212}, bytes({0x81, 0x7C})},
        {"half-width katakana", {0xFF61, 0xFF9F}, bytes({0xA1, 0xDF})},
        {"small roman numeral from the IBM rows", {0x2170}, bytes({0xFA, 0x40})},
        {"private use is refused", {0xE000}, std::nullopt},
        {"emoji is refused", {0x1F600}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_strict(shift_jis_encoding(), utf8_of(c.text)), c.bytes) << c.name;
    }
}

// The page turns the JIS-standard forms that Linux input methods type into
// the forms IPtalk users' PCs type before it sends text to an IPtalk port:
// the encoder refuses each of the former (the datagram would carry "?") and
// encodes each of the latter to the pair that decodes back to it.
TEST(ShiftJis, EncodesTheFormsThePageSendsToIptalkAndRefusesTheJisForms) {
    // A mapped form pairs the code point typed with the code point sent in its place, together
    // with the two bytes the sent one must encode to.
    struct MappedForm {
        const char* name;
        char32_t typed;
        char32_t sent;
        std::string pair;
    };
    const std::vector<MappedForm> forms = {
        {"wave dash as full-width tilde", 0x301C, 0xFF5E, bytes({0x81, 0x60})},
        {"double vertical line as parallel to", 0x2016, 0x2225, bytes({0x81, 0x61})},
        {"em dash as horizontal bar", 0x2014, 0x2015, bytes({0x81, 0x5C})},
        {"cent as full-width cent", 0x00A2, 0xFFE0, bytes({0x81, 0x91})},
        {"pound as full-width pound", 0x00A3, 0xFFE1, bytes({0x81, 0x92})},
        {"not as full-width not", 0x00AC, 0xFFE2, bytes({0x81, 0xCA})},
        {"broken bar as full-width broken bar", 0x00A6, 0xFFE4, bytes({0xFA, 0x55})},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string typed = utf8_of({f.typed});
        const std::string sent = utf8_of({f.sent});
        // Strict encoding refuses the typed form, and replacing encoding writes the whole
        // replacement in its place. The sent form encodes to the pair, and strict decoding gives
        // the sent form back, so the round trip is exact.
        EXPECT_EQ(encode_strict(shift_jis_encoding(), typed), std::nullopt);
        EXPECT_EQ(encode_replacing(shift_jis_encoding(), typed, "?"), "?");
        EXPECT_EQ(encode_replacing(shift_jis_encoding(), sent, "?"), f.pair);
        EXPECT_EQ(decode_strict(shift_jis_encoding(), f.pair), sent);
    }
}

struct DecodeCase {
    const char* name;
    std::string input;
    std::string replaced;  // decode_replacing
    // When true, decode_strict must succeed and match replaced; when false, it must fail.
    bool strict_ok;        // whether decode_strict gives the same text
};

// n copies of U+FFFD in UTF-8, three bytes each.
std::string fffd(int n = 1) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "\xEF\xBF\xBD";
    return out;
}

// A truncated UTF-8 sequence is replaced once, while an encoded surrogate or an overlong form is
// replaced byte by byte (3 and 2). A UTF-8 byte-order mark is kept, not stripped. An unmapped
// Shift_JIS pair whose trail is ASCII replaces only the lead and reads the trail again, giving
// "@". decode_strict must fail exactly where a replacement happens.
TEST(Decoding, ReplacesEachInvalidSequenceTheStandardWay) {
    struct Row {
        const Encoding& encoding;
        DecodeCase c;
    };
    const std::vector<Row> rows = {
        {utf8_encoding(), {"utf-8 plain", "A\xE3\x81\x82", "A\xE3\x81\x82", true}},
        {utf8_encoding(),
         {"utf-8 truncated then ASCII",
          "\xE3\x81"
          "A",
          fffd() + "A", false}},
        {utf8_encoding(), {"utf-8 encoded surrogate", "\xED\xA0\x80", fffd(3), false}},
        {utf8_encoding(), {"utf-8 overlong", "\xC0\x80", fffd(2), false}},
        {utf8_encoding(), {"utf-8 cut at the end", "\xF0\x9F\x98", fffd(), false}},
        {utf8_encoding(),
         {"utf-8 byte-order mark is kept",
          "\xEF\xBB\xBF"
          "A",
          "\xEF\xBB\xBF"
          "A",
          true}},
        {utf16le_encoding(), {"utf-16le ASCII", bytes({0x41, 0, 0x42, 0}), "AB", true}},
        {utf16le_encoding(),
         {"utf-16le surrogate pair", bytes({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80", true}},
        {utf16le_encoding(), {"utf-16le odd trailing byte", bytes({0x41, 0, 0x42}), "A" + fffd(), false}},
        {utf16le_encoding(),
         {"utf-16le lone high surrogate", bytes({0x00, 0xD8, 0x41, 0}), fffd() + "A", false}},
        {utf16le_encoding(), {"utf-16le lone low surrogate", bytes({0x00, 0xDC}), fffd(), false}},
        {utf16le_encoding(),
         {"utf-16le high surrogate then an odd byte is one error", bytes({0x41, 0, 0x00, 0xD8, 0x42}),
          "A" + fffd(), false}},
        {utf16le_encoding(),
         {"utf-16le two high surrogates at the end", bytes({0x00, 0xD8, 0x00, 0xD8}), fffd(2), false}},
        {utf16le_encoding(),
         {"utf-16le FF FF", bytes({0xFF, 0xFF, 0x41, 0}),
          "\xEF\xBF\xBF"
          "A",
          true}},
        {shift_jis_encoding(),
         {"shift_jis kana and kanji", bytes({0xB1, 0x88, 0x9F}), "\xEF\xBD\xB1\xE4\xBA\x9C", true}},
        {shift_jis_encoding(), {"shift_jis lead at the end", bytes({0x41, 0x81}), "A" + fffd(), false}},
        {shift_jis_encoding(),
         {"shift_jis unmapped pair, ASCII trail", bytes({0x85, 0x40}), fffd() + "@", false}},
        {shift_jis_encoding(), {"shift_jis bad byte A0", bytes({0xA0}), fffd(), false}},
        {shift_jis_encoding(), {"shift_jis user-defined area", bytes({0xF0, 0x40}), "\xEE\x80\x80", true}},
    };
    for (const auto& [encoding, c] : rows) {
        EXPECT_EQ(decode_replacing(encoding, c.input), c.replaced) << c.name;
        auto strict = decode_strict(encoding, c.input);
        EXPECT_EQ(strict.has_value(), c.strict_ok) << c.name;
        if (strict) {
            EXPECT_EQ(*strict, c.replaced) << c.name;
        }
    }
}

// Strict encoding refuses malformed UTF-8 and encoded surrogates for any target, and refuses
// characters the target cannot hold; latin1 resolves to windows-1252.
TEST(Encoding, StrictRefusesWhatTheEncodingCannotHoldAndInvalidInput) {
    EXPECT_EQ(encode_strict(utf16le_encoding(), "A\xF0\x9F\x98\x80"),
              bytes({0x41, 0, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(encode_strict(utf8_encoding(), "caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(encode_strict(utf8_encoding(), "bad \xFF"), std::nullopt);
    EXPECT_EQ(encode_strict(utf16le_encoding(), "\xED\xA0\x80"), std::nullopt);
    EXPECT_EQ(encode_strict(*encoding_for_label("latin1"), "\xE3\x81\x82"), std::nullopt);
    EXPECT_EQ(encode_strict(*encoding_for_label("latin1"), "caf\xC3\xA9"), "caf\xE9");
}

// U+FFFF is the last single unit; U+10000 and U+10FFFF are the first and
// last surrogate pairs, written and read in both byte orders and handed to
// an ICU converter (gb18030 maps every plane) as units.
TEST(Encoding, SurrogatePairsAtTheEdgesOfThePlanes) {
    struct Row {
        const char* name;
        std::string utf8;
        std::string utf16le;
        std::string utf16be;
        std::string gb18030;
    };
    const std::vector<Row> rows = {
        {"U+FFFF stays single", "\xEF\xBF\xBF", bytes({0xFF, 0xFF}), bytes({0xFF, 0xFF}),
         bytes({0x84, 0x31, 0xA4, 0x39})},
        {"U+10000", "\xF0\x90\x80\x80", bytes({0x00, 0xD8, 0x00, 0xDC}), bytes({0xD8, 0x00, 0xDC, 0x00}),
         bytes({0x90, 0x30, 0x81, 0x30})},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", bytes({0xFF, 0xDB, 0xFF, 0xDF}), bytes({0xDB, 0xFF, 0xDF, 0xFF}),
         bytes({0xE3, 0x32, 0x9A, 0x35})},
    };
    const Encoding& utf16be = *encoding_for_label("utf-16be");
    const Encoding& gb18030 = *encoding_for_label("gb18030");
    // Each row is checked in both directions for every encoding, so a pair that encodes right but
    // decodes wrong still fails.
    for (const auto& row : rows) {
        EXPECT_EQ(encode_strict(utf16le_encoding(), row.utf8), row.utf16le) << row.name;
        EXPECT_EQ(encode_strict(utf16be, row.utf8), row.utf16be) << row.name;
        EXPECT_EQ(encode_strict(gb18030, row.utf8), row.gb18030) << row.name;
        EXPECT_EQ(decode_strict(utf16le_encoding(), row.utf16le), row.utf8) << row.name;
        EXPECT_EQ(decode_strict(utf16be, row.utf16be), row.utf8) << row.name;
        EXPECT_EQ(decode_strict(gb18030, row.gb18030), row.utf8) << row.name;
    }
}

// One replacement per character: a four-byte UTF-8 character gives one "?", and a single invalid
// byte also counts as one character. The replacement is written as given, including "&" and in
// UTF-16LE output.
TEST(Encoding, ReplacingWritesTheReplacementOncePerCharacter) {
    EXPECT_EQ(encode_replacing(shift_jis_encoding(),
                               "A\xF0\x9F\x98\x80"
                               "B\xE3\x81\x82",
                               "?"),
              "A?B\x82\xA0");
    EXPECT_EQ(encode_replacing(shift_jis_encoding(), "x\xFFy", "?"),
              "x?y");  // invalid UTF-8 is one character
    EXPECT_EQ(encode_replacing(*encoding_for_label("windows-1251"), "\xE3\x81\x82z", "&"), "&z");
    EXPECT_EQ(encode_replacing(utf16le_encoding(), "\xFF", "?"), "?");
}

// Labels match after trimming ASCII whitespace and ignoring ASCII case, so " \tShift_JIS\n" and
// "MS_Kanji" resolve while a label with a non-ASCII byte inside, or one that is only spaces, does
// not. Many labels resolve to another canonical name, e.g. latin1 and ascii to windows-1252 and
// utf-16 to utf-16le.
TEST(Labels, FollowTheWhatwgTable) {
    struct Row {
        const char* label;
        const char* name;  // nullptr: not a label
    };
    const std::vector<Row> rows = {
        {"utf-8", "utf-8"},
        {"UTF8", "utf-8"},
        {"unicode-1-1-utf-8", "utf-8"},
        {" \tShift_JIS\n", "shift_jis"},
        {"sjis", "shift_jis"},
        {"windows-31j", "shift_jis"},
        {"MS_Kanji", "shift_jis"},
        {"utf-16", "utf-16le"},
        {"unicode", "utf-16le"},
        {"utf-16be", "utf-16be"},
        {"latin1", "windows-1252"},
        {"ascii", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"tis-620", "windows-874"},
        {"gb2312", "gbk"},
        {"ks_c_5601-1987", "euc-kr"},
        {"iso-2022-kr", "replacement"},
        {"logical", "iso-8859-8-i"},
        {"x-user-defined", "x-user-defined"},
        {"", nullptr},
        {"utf-7", nullptr},
        {"shift_jis2", nullptr},
        {"utf\xC2\xA0"
         "8",
         nullptr},
        {"   ", nullptr},
    };
    for (const auto& row : rows) {
        const Encoding* e = encoding_for_label(row.label);
        if (!row.name) {
            EXPECT_EQ(e, nullptr) << '"' << row.label << '"';
            continue;
        }
        ASSERT_NE(e, nullptr) << row.label;
        EXPECT_EQ(encoding_name(*e), row.name) << row.label;
    }
}

// Every converter behind the table must exist in this ICU: an encoding the
// page may name must never fail for lack of one.
TEST(Labels, EveryEncodingDecodesAndEncodesAscii) {
    // The canonical names the table can return, apart from replacement, utf-16le and utf-16be,
    // which are tested elsewhere. Each one must find a converter and carry ASCII through unchanged
    // both ways.
    const char* names[] = {"utf-8",        "ibm866",        "iso-8859-2",   "iso-8859-3",     "iso-8859-4",
                           "iso-8859-5",   "iso-8859-6",    "iso-8859-7",   "iso-8859-8",     "iso-8859-8-i",
                           "iso-8859-10",  "iso-8859-13",   "iso-8859-14",  "iso-8859-15",    "iso-8859-16",
                           "koi8-r",       "koi8-u",        "macintosh",    "windows-874",    "windows-1250",
                           "windows-1251", "windows-1252",  "windows-1253", "windows-1254",   "windows-1255",
                           "windows-1256", "windows-1257",  "windows-1258", "x-mac-cyrillic", "gbk",
                           "gb18030",      "big5",          "euc-jp",       "iso-2022-jp",    "shift_jis",
                           "euc-kr",       "x-user-defined"};
    for (const char* name : names) {
        const Encoding* e = encoding_for_label(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(decode_strict(*e, "Hello, 1 2 3"), "Hello, 1 2 3") << name;
        EXPECT_EQ(encode_strict(*e, "Hello, 1 2 3"), "Hello, 1 2 3") << name;
    }
    // The replacement encoding turns any non-empty input into a single U+FFFD and empty input into
    // nothing.
    EXPECT_EQ(decode_replacing(*encoding_for_label("replacement"), "abc"), fffd());
    EXPECT_EQ(decode_replacing(*encoding_for_label("replacement"), ""), "");
    // Non-ASCII spot checks for one multibyte converter and one single-byte converter, so a
    // converter that handles only ASCII is also caught.
    EXPECT_EQ(decode_strict(*encoding_for_label("euc-jp"), "\xA4\xA2"), "\xE3\x81\x82");
    EXPECT_EQ(decode_strict(*encoding_for_label("iso-8859-16"), "\xAA\xA4"), "\xC8\x98\xE2\x82\xAC");
    EXPECT_EQ(encode_strict(*encoding_for_label("iso-8859-16"), "\xC8\x9B"), "\xFE");
}

}  // namespace
