/*
 * Tests the base helpers: error kind names and error text, UniqueFd's closing, read_all,
 * TextQueue, and the UTF-8 reader and writer. Tests that need files make their own temporary
 * folder. Descriptors are probed with fcntl to check that closing happens exactly when expected.
 * The TextQueue tests cover the count and byte bounds, the per-source share, batch sizes and each
 * producer's order across threads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error_kind.hpp"
#include "base/text_queue.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "support/temp_dir.hpp"

namespace {

// EACCES and EPERM share one name, and an unknown number falls to Uncategorized.
TEST(ErrorKind, NamesTheKindsThePageActsOn) {
    EXPECT_EQ(tavuro::error_kind_name(EADDRINUSE), "AddrInUse");
    EXPECT_EQ(tavuro::error_kind_name(ENOENT), "NotFound");
    EXPECT_EQ(tavuro::error_kind_name(EACCES), "PermissionDenied");
    EXPECT_EQ(tavuro::error_kind_name(EPERM), "PermissionDenied");
    EXPECT_EQ(tavuro::error_kind_name(12345), "Uncategorized");
}

TEST(ErrorKind, TextHasThreeParts) {
    auto text = tavuro::os_error_text("File::open", ENOENT);
    // rfind at position 0 checks that the text starts with the origin and the kind; the errno
    // follows as (os error 2), ENOENT's value on Linux.
    EXPECT_EQ(text.rfind("File::open|NotFound|", 0), 0u);
    EXPECT_NE(text.find("(os error 2)"), std::string::npos);
}

bool is_open(int fd) {
    // F_GETFD returns -1 on a closed descriptor, so this probes without changing anything.
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesItsDescriptorOnceWhenDroppedOrReplaced) {
    tavuro::test::TempDir dir;
    // A folder opened read-only is enough to get real descriptors whose closing can be watched.
    auto open_folder = [&] { return ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC); };
    int first = open_folder();
    int second = open_folder();
    {
        tavuro::UniqueFd owner(first);
        tavuro::UniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner.valid());
        moved = tavuro::UniqueFd(second);  // the first is closed here, the second taken over
        EXPECT_FALSE(is_open(first));
        EXPECT_TRUE(is_open(second));
        EXPECT_EQ(moved.get(), second);
    }
    EXPECT_FALSE(is_open(second));

    tavuro::UniqueFd closing(open_folder());
    int raw = closing.get();
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(closing.valid());
    EXPECT_FALSE(is_open(raw));
    EXPECT_EQ(closing.close(), 0);  // nothing left to close
}

TEST(ReadAll, GivesEveryByteOfAFileLargerThanOneRead) {
    tavuro::test::TempDir dir;
    std::string content;
    // Numbers joined by commas up to 200000 bytes, so read_all has to loop; the empty file covers
    // the zero-byte case.
    for (int i = 0; content.size() < 200'000; ++i) content += std::to_string(i) + ',';
    tavuro::test::write_file(dir / "big", content);
    tavuro::test::write_file(dir / "empty", "");
    for (const char* name : {"big", "empty"}) {
        tavuro::UniqueFd fd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
        auto read = tavuro::read_all(fd, "File.read_to_end");
        ASSERT_TRUE(read.ok()) << name << ": " << read.error();
        EXPECT_EQ(read.value(), std::string(name) == "big" ? content : "") << name;
    }
}

TEST(ReadAll, AFailedReadIsTheOriginsErrorText) {
    tavuro::test::TempDir dir;
    // Opening a folder succeeds, but reading it fails with EISDIR, so the error comes from the
    // read itself.
    tavuro::UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC));
    auto read = tavuro::read_all(folder, "fs.read_file");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), tavuro::os_error_text("fs.read_file", EISDIR));
}

using tavuro::TextQueue;
using Pushed = TextQueue::Pushed;

TEST(TextQueue, RefusesWhatPassesEitherBoundAndTakesInOrder) {
    // The bounds are 3 texts and 10 bytes. abcd and efgh make 8, so ijk would make 11 and is
    // refused, while ij makes exactly 10 and fits. The empty text is refused by the count alone.
    TextQueue queue(3, 10);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.push("abcd"), Pushed::First);
    EXPECT_EQ(queue.push("efgh"), Pushed::Behind);
    EXPECT_EQ(queue.push("ijk"), Pushed::Full) << "11 bytes would pass the 10";
    EXPECT_EQ(queue.push("ij"), Pushed::Behind);
    EXPECT_TRUE(queue.full());
    EXPECT_EQ(queue.push(""), Pushed::Full) << "a fourth text";
    EXPECT_EQ(queue.take(2, 100), (std::vector<std::string>{"abcd", "efgh"}));
    EXPECT_FALSE(queue.full());
    EXPECT_EQ(queue.push("klmnop"), Pushed::Behind) << "room again";
    EXPECT_EQ(queue.take(10, 100), (std::vector<std::string>{"ij", "klmnop"}));
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.push("x"), Pushed::First);
}

TEST(TextQueue, KeepsRoomForOtherSourcesWhenOneSendsWithoutEnd) {
    TextQueue queue(4, 100, 2);
    EXPECT_EQ(queue.push("f1", "10.0.0.9"), Pushed::First);
    EXPECT_EQ(queue.push("f2", "10.0.0.9"), Pushed::Behind);
    EXPECT_EQ(queue.push("f3", "10.0.0.9"), Pushed::Full) << "the flooder's share is taken";
    EXPECT_TRUE(queue.full("10.0.0.9"));
    EXPECT_FALSE(queue.full("10.0.0.2"));
    EXPECT_EQ(queue.push("m1", "10.0.0.2"), Pushed::Behind);
    EXPECT_EQ(queue.take(1, 100), (std::vector<std::string>{"f1"}));
    EXPECT_EQ(queue.push("f4", "10.0.0.9"), Pushed::Behind) << "its share again, as its texts leave";
    EXPECT_EQ(queue.push("m2", "10.0.0.2"), Pushed::Behind);
    EXPECT_EQ(queue.push("x", "10.0.0.3"), Pushed::Full) << "the whole queue is full";
    // Texts leave in the order they were pushed, across sources.
    EXPECT_EQ(queue.take(10, 100), (std::vector<std::string>{"f2", "m1", "f4", "m2"}));
    EXPECT_EQ(queue.push("f5", "10.0.0.9"), Pushed::First);
}

TEST(TextQueue, TakesUpToTheBatchSizeButAlwaysOneText) {
    struct Case {
        std::size_t max_texts, max_bytes;
        std::vector<std::string> taken;
    };
    // Taking stops before a text that would pass max_bytes, but the first text is taken even when
    // it is larger than the bound.
    const Case cases[] = {
        {10, 4, {"aaaa"}},       // the second would pass 4 bytes
        {10, 3, {"aaaa"}},       // the first is taken whatever its size
        {10, 6, {"aaaa", "b"}},  // the third would pass 6 bytes
        {1, 100, {"aaaa"}},     {10, 100, {"aaaa", "b", "cc"}},
    };
    for (const auto& c : cases) {
        TextQueue queue(10, 100);
        for (const char* t : {"aaaa", "b", "cc"}) queue.push(t);
        EXPECT_EQ(queue.take(c.max_texts, c.max_bytes), c.taken) << c.max_texts << " " << c.max_bytes;
    }
}

TEST(TextQueue, KeepsEachProducersOrderAcrossThreads) {
    TextQueue queue(100000, 10000000);
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        // Each producer numbers its texts, so the order within one producer can be checked however
        // the threads interleave.
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < 5000; ++i) queue.push(std::to_string(p) + ":" + std::to_string(i));
        });
    }
    for (auto& t : producers) t.join();
    int next[4] = {0, 0, 0, 0};
    for (const auto& text : queue.take(100000, 10000000)) {
        // The first character is the producer's digit, and the number after the colon is its
        // count.
        int p = text[0] - '0';
        EXPECT_EQ(std::stoi(text.substr(2)), next[p]) << text;
        next[p] = std::stoi(text.substr(2)) + 1;
    }
    for (int n : next) EXPECT_EQ(n, 5000);
}

// Every code point the reader gives, nullopt for each invalid subpart.
std::vector<std::optional<char32_t>> read_utf8(std::string_view bytes) {
    std::vector<std::optional<char32_t>> out;
    for (tavuro::Utf8Reader reader(bytes); !reader.done();) out.push_back(reader.next());
    return out;
}

TEST(Utf8Reader, GivesCodePointsAndOneErrorPerMaximalSubpart) {
    // An empty optional marks one invalid subpart.
    const std::optional<char32_t> bad;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::optional<char32_t>> expected;
    };
    // The overlong, surrogate and above-U+10FFFF cases expect one error per byte, while the cut
    // sequences expect a single error before the next good byte.
    const std::vector<Case> cases = {
        {"one to four bytes", "A\xC3\xA9\xE5\xAD\x97\xF0\x9F\x98\x80", {U'A', 0xE9, 0x5B57, 0x1F600}},
        {"a cut sequence before ASCII",
         "\xE3\x81"
         "A",
         {bad, U'A'}},
        {"a cut sequence at the end", "A\xF0\x9F\x98", {U'A', bad}},
        {"an overlong form", "\xC0\xAF\xE0\x80\xAF", {bad, bad, bad, bad, bad}},
        {"an encoded surrogate", "\xED\xA0\x80", {bad, bad, bad}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
        {"a lone continuation byte",
         "\x80"
         "A",
         {bad, U'A'}},
        {"NUL is a character", std::string("\0", 1), {U'\0'}},
    };
    // is_valid_utf8 must agree with the reader: the text is valid exactly when no bad entry is
    // expected.
    for (const auto& c : cases) {
        EXPECT_EQ(read_utf8(c.bytes), c.expected) << c.name;
        EXPECT_EQ(tavuro::is_valid_utf8(c.bytes),
                  std::find(c.expected.begin(), c.expected.end(), bad) == c.expected.end())
            << c.name;
    }
}

TEST(Utf8Reader, StartsWhereItIsToldAndSaysWhereTheNextCodePointStarts) {
    const std::string text =
        "ab\xE5\xAD\x97"
        "c";
    // Starting at byte 2 skips ab; the three-byte character ends at 5, where c starts.
    tavuro::Utf8Reader reader(text, 2);
    EXPECT_EQ(reader.next(), std::optional<char32_t>(0x5B57));
    EXPECT_EQ(reader.position(), 5u);
    EXPECT_EQ(reader.next(), std::optional<char32_t>(U'c'));
    EXPECT_TRUE(reader.done());
}

// Each length at both of its ends, and what the reader makes of it again.
TEST(Utf8Writer, WritesEachCodePointInTheShortestForm) {
    const std::pair<char32_t, std::string> cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x5B57, "\xE5\xAD\x97"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [cp, bytes] : cases) {
        // The x prefix checks that append_utf8 appends rather than overwrites.
        std::string out = "x";
        tavuro::append_utf8(out, cp);
        EXPECT_EQ(out, "x" + bytes) << std::hex << static_cast<std::uint32_t>(cp);
        // Each encoding is read back, so the writer and reader must agree on every boundary case.
        EXPECT_EQ(read_utf8(bytes), (std::vector<std::optional<char32_t>>{cp}))
            << std::hex << static_cast<std::uint32_t>(cp);
    }
}

}  // namespace
