/*
 * Tests the text-file layer. `detect_encoding` turns raw bytes into an encoding label and a count
 * of leading mark bytes to skip. `load_text` reads a file into a FileInfo, but only a regular file
 * within a byte limit, and decodes it. `save_text` encodes a FileInfo and replaces its target
 * without leaving a temporary file. Every test builds its files in a fresh TempDir, so no case
 * sees another's files. Failures are compared as "step|kind|message" strings, and each table case
 * streams its name into its assertions.
 */
#include "filesystem/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using namespace tavuro::filesystem;
using tavuro::FileInfo;
using tavuro::test::read_file;
using tavuro::test::TempDir;
using tavuro::test::write_file;

// Builds a string from byte values. Each int is narrowed to char, which keeps its low 8 bits, so
// 0xE5 becomes the byte E5 even where char is signed.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// Used to reach exact lengths, e.g. 999 'a' bytes plus a three-byte UTF-8 sequence, so that the
// sequence spans offsets 999 to 1001.
std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// One detection case; `skip` is the number of leading mark bytes the caller drops, 2 for FF FE and
// 3 for EF BB BF in the table below.
struct DetectCase {
    const char* name;
    std::string input;
    const char* label;  // nullptr: detection fails
    std::size_t skip;
};

TEST(DetectEncoding, FollowsTheByteRulesInOrder) {
    // 500 pairs make exactly 1000 bytes, so a unit appended after it starts at offset 1000. The
    // later case uses this to show that a unit there is not looked at.
    const std::string kanji_utf16 = repeat(bytes({0xE5, 0x65}), 500);  // U+65E5 x500: no ASCII code unit
    // The expected results pin the rule order: a byte-order mark first, then an ASCII byte
    // followed by 00 at an even offset means UTF-16LE, then UTF-8 validity, then Shift_JIS. The
    // UTF-16LE and UTF-8 checks look only at the first 1000 bytes.
    const std::vector<DetectCase> cases = {
        {"empty", "", "utf-8", 0},
        {"one ASCII byte", "A", "utf-8", 0},
        {"one half-width katakana", bytes({0xA5}), "shift_jis", 0},
        {"one byte 80", bytes({0x80}), nullptr, 0},
        {"UTF-16LE mark", bytes({0xFF, 0xFE, 0x41, 0x00}), "utf-16le", 2},
        {"UTF-8 mark", bytes({0xEF, 0xBB, 0xBF, 0x41}), "utf-8", 3},
        {"FF FF then an ASCII unit", bytes({0xFF, 0xFF, 0x41, 0x00}), "utf-16le", 0},
        {"ASCII then 00 at an odd offset does not count", bytes({0x82, 0x41, 0x00}), "shift_jis", 0},
        {"UTF-16LE without ASCII is judged by the other tests", kanji_utf16, "shift_jis", 0},
        {"ASCII unit only after 1000 bytes", kanji_utf16 + bytes({0x41, 0x00}), "shift_jis", 0},
        {"UTF-8 Japanese", "\xE3\x81\x82\xE3\x81\x84", "utf-8", 0},
        {"encoded surrogate passes the UTF-8 test", bytes({0xED, 0xA0, 0x80}), "utf-8", 0},
        {"bad UTF-8 after 1000 bytes", repeat("a", 1000) + bytes({0xFF}), "utf-8", 0},
        {"UTF-8 sequence across offset 1000", repeat("a", 999) + "\xE3\x81\x82", "utf-8", 0},
        {"Shift_JIS text", bytes({0x82, 0xA0, 0x82, 0xA2}), "shift_jis", 0},
        {"Shift_JIS ending in a lead byte", bytes({0x82, 0xA0, 0x82}), nullptr, 0},
        {"Shift_JIS bad trail", bytes({0x82, 0x20}), nullptr, 0},
        {"byte FD", bytes({0x41, 0xFD}), nullptr, 0},
    };
    for (const auto& c : cases) {
        auto got = detect_encoding(c.input);
        // A null label means failure is expected; `continue` skips the value checks, which would
        // read a value that is not there.
        if (!c.label) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), "detect_encoding|InvalidData|Cannot detect encoding!") << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(got.value().label, c.label) << c.name;
        EXPECT_EQ(got.value().skip, c.skip) << c.name;
    }
}

struct LoadCase {
    const char* name;
    std::string content;
    const char* label;
    std::string text;
    std::string saved_back;  // the bytes save_text writes for the loaded FileInfo
};

TEST(TextFiles, LoadThenSaveRoundTripsWithoutByteOrderMarks) {
    // Saving never writes a mark back. "FF FF 41 00" decodes FF FF as U+FFFF (EF BF BF) and
    // encodes back to the same four bytes. The odd trailing byte 42 decodes to U+FFFD.
    const std::vector<LoadCase> cases = {
        {"empty", "", "utf-8", "", ""},
        {"UTF-16LE with mark", bytes({0xFF, 0xFE, 0x41, 0x00}), "utf-16le", "A", bytes({0x41, 0x00})},
        {"UTF-8 with mark", bytes({0xEF, 0xBB, 0xBF, 0x41}), "utf-8", "A", "A"},
        {"FF FF 41 00", bytes({0xFF, 0xFF, 0x41, 0x00}), "utf-16le",
         "\xEF\xBF\xBF"
         "A",
         bytes({0xFF, 0xFF, 0x41, 0x00})},
        {"CRLF kept", "a\r\nb\n", "utf-8", "a\r\nb\n", "a\r\nb\n"},
        {"Shift_JIS", bytes({0x82, 0xA0, 0x0A}), "shift_jis", "\xE3\x81\x82\n", bytes({0x82, 0xA0, 0x0A})},
        {"UTF-16LE odd tail", bytes({0x41, 0x00, 0x42}), "utf-16le", "A\xEF\xBF\xBD", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir / "f.txt";
        write_file(path, c.content);
        auto loaded = load_text(path);
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error();
        EXPECT_EQ(loaded.value().path, path) << c.name;
        EXPECT_EQ(loaded.value().encoding, c.label) << c.name;
        EXPECT_EQ(loaded.value().text, c.text) << c.name;
        // An empty `saved_back` with non-empty content marks a case that is not written back. The
        // empty file still goes through save and must stay empty.
        if (c.saved_back.empty() && !c.content.empty()) continue;  // U+FFFD is not the original bytes
        ASSERT_TRUE(save_text(loaded.value())) << c.name;
        EXPECT_EQ(read_file(path), c.saved_back) << c.name;
    }
}

TEST(TextFiles, LoadFailuresNameTheStepAndTheErrorKind) {
    TempDir dir;
    auto missing = load_text(dir / "none.txt");
    EXPECT_EQ(missing.error(), "File::open|NotFound|No such file or directory (os error 2)");
    write_file(dir / "bad.bin", bytes({0x80, 0x80}));
    EXPECT_EQ(load_text(dir / "bad.bin").error(), "detect_encoding|InvalidData|Cannot detect encoding!");
}

struct OpenRefusal {
    const char* name;
    std::string path;
    std::size_t limit;
    std::string error;
};

// What the operator picks in an open dialog may be anything a link in
// Documents points to. Nothing of it may block the window: a pipe is
// refused at once instead of waiting for a writer, a device unread, a file
// over the limit before a byte of it is read.
TEST(TextFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    TempDir dir;
    const std::string fifo = dir / "script.txt";
    // The pipe gets a `.txt` name, so only its file type can set it apart.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.txt");
    std::filesystem::create_symlink("/dev/null", dir / "null.txt");
    const std::string sparse = dir / "sparse.txt";
    {
        tavuro::UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600));
        // 256 << 20 is 268435456 bytes and fits in int. The descriptor closes at the end of the
        // block, before any load opens the file.
        ASSERT_EQ(::ftruncate(fd.get(), 256 << 20), 0);  // 256 MiB, no block of it on the disk
    }
    write_file(dir / "five.txt", "abcde");
    const std::string not_regular =
        "File::open|InvalidInput|Not a regular file (a pipe, a device or a socket)";
    const std::vector<OpenRefusal> cases = {
        {"a named pipe", fifo, MAX_TEXT_FILE_BYTES, not_regular},
        {"/dev/zero through a link", dir / "zero.txt", MAX_TEXT_FILE_BYTES, not_regular},
        {"/dev/null through a link", dir / "null.txt", MAX_TEXT_FILE_BYTES, not_regular},
        {"a folder", dir.path(), MAX_TEXT_FILE_BYTES, "File::open|IsADirectory|Is a directory (os error 21)"},
        {"a sparse file of 256 MiB", sparse, MAX_TEXT_FILE_BYTES,
         "File.read_to_end|FileTooLarge|File too large for a text file: over 4 MiB"},
        {"one byte over a limit", dir / "five.txt", 4,
         "File.read_to_end|FileTooLarge|File too large for a text file: over 4 bytes"},
        // Its size says 0; what it gives is counted as it is read.
        {"a file that grows as it is read", "/proc/self/maps", 16,
         "File.read_to_end|FileTooLarge|File too large for a text file: over 16 bytes"},
    };
    for (const auto& c : cases) {
        // Loads on another thread so that an open that blocks shows up as a timeout instead of
        // hanging the test.
        auto loading = std::async(std::launch::async, [&] { return load_text(c.path, c.limit); });
        if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Lets a blocked open go on, so that the test ends.
            tavuro::UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << c.name << ": still loading after 30 s";
            // The lambda holds `c` by reference, so the task must end before the loop moves to the
            // next case.
            loading.wait();
            continue;
        }
        auto r = loading.get();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }

    // The limit is inclusive: five bytes load under a limit of 5, while the limit of 4 above fails
    // with "over 4 bytes".
    auto at_the_limit = load_text(dir / "five.txt", 5);
    ASSERT_TRUE(at_the_limit) << at_the_limit.error();
    EXPECT_EQ(at_the_limit.value().text, "abcde");
}

// Names come in directory-iterator order, unsorted. Callers sort them or expect a single entry.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

struct SaveFailure {
    const char* name;
    FileInfo file;  // path relative to the folder
    std::string error_prefix;
};

// The old file stays as it was and no temporary file is left behind.
TEST(TextFiles, FailedSavesLeaveTheOldFileUntouched) {
    const std::vector<SaveFailure> cases = {
        {"unknown label", {"old.txt", "utf-7", "new"}, "Encoding::for_label|InvalidData|Encoding not found."},
        {"character outside Shift_JIS",
         {"old.txt", "shift_jis", "new \xF0\x9F\x98\x80"},
         "Encoding.encode|InvalidData|Encode failed"},
        {"character outside windows-1252",
         {"old.txt", "latin1", "\xE3\x81\x82"},
         "Encoding.encode|InvalidData|Encode failed"},
        {"folder missing", {"no/such/old.txt", "utf-8", "new"}, "File::create|NotFound|"},
        {"target is a folder", {"sub", "utf-8", "new"}, "File::create|IsADirectory|"},
    };
    // Taken by value because the relative path is joined to this case's folder below.
    for (auto c : cases) {
        TempDir dir;
        write_file(dir / "old.txt", "old content");
        std::filesystem::create_directories(dir / "sub");
        c.file.path = dir / c.file.path;
        auto r = save_text(c.file);
        ASSERT_FALSE(r) << c.name;
        // `rfind` at position 0 is a starts-with test, so only the given prefix of the error is
        // compared.
        EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << c.name << ": " << r.error();
        EXPECT_EQ(read_file(dir / "old.txt"), "old content") << c.name;
        auto names = entries(dir.path());
        std::sort(names.begin(), names.end());
        // Exactly the two entries made above, so any temporary file from the failed save would
        // show here.
        EXPECT_EQ(names, (std::vector<std::string>{"old.txt", "sub"})) << c.name;
    }
}

// A write that fails half-way (here: the file size limit) must not cost the
// old content.
TEST(TextFiles, AWriteFailingHalfWayKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir / "notes.txt";
    write_file(path, "old content");
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG (os error 27) instead of
    // ending the process.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // 64 bytes is below the 1000-byte text, so the write stops part-way.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = save_text({path, "utf-8", std::string(1000, 'x')});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "file.write_all|FileTooLarge|File too large (os error 27)");
    EXPECT_EQ(read_file(path), "old content");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(TextFiles, SaveKeepsPermissionsAndWritesThroughSymbolicLinks) {
    TempDir dir;
    const std::string real = dir / "real.txt";
    write_file(real, "old");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink(real, dir / "link.txt");

    // Written through the link: the link must stay a link, the real file gets the UTF-16LE bytes
    // without a mark, and its mode 0640 is kept.
    ASSERT_TRUE(save_text({dir / "link.txt", "utf-16le", "A"}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_file(real), bytes({0x41, 0x00}));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A target that does not exist yet, so there are no permissions or link to carry over.
    ASSERT_TRUE(save_text({dir / "new.txt", "utf-8", "fresh"}));
    EXPECT_EQ(read_file(dir / "new.txt"), "fresh");
}

// The temporary file beside the target is named after it: a name near the
// folder's limit (255 bytes here) must still get one that fits.
TEST(TextFiles, SaveTakesNamesUpToTheLongestTheFolderAllows) {
    // Sizes in bytes: 243, 244, 255, 255 (85 three-byte characters) and 255 (249 plus two
    // three-byte characters). The last two end in multi-byte characters.
    const std::vector<std::string> names = {repeat("n", 239) + ".txt", repeat("n", 240) + ".txt",
                                            repeat("n", 251) + ".txt", repeat("\u3042", 85),
                                            repeat("n", 249) + "\u3042\u3042"};
    for (const auto& name : names) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        TempDir dir;
        const std::string path = dir / name;
        ASSERT_TRUE(save_text({path, "utf-8", "first"}));
        // The second save replaces an existing file, the path that goes through the temporary
        // file.
        ASSERT_TRUE(save_text({path, "utf-8", "second"}));
        EXPECT_EQ(read_file(path), "second");
        std::vector<std::string> entries;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            entries.push_back(e.path().filename());
        // Only the target remains, so no temporary file was left under these long names.
        EXPECT_EQ(entries, std::vector<std::string>{name});
    }
}

}  // namespace
