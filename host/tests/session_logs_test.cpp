#include "filesystem/session_logs.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mylog/log_manager.hpp"
#include "support/temp_dir.hpp"

namespace {

using tavuro::filesystem::SessionLogs;
using tavuro::test::read_file;
using tavuro::test::TempDir;
using tavuro::test::write_file;
using Kind = SessionLogs::Kind;
using Direction = SessionLogs::Direction;
namespace fs = std::filesystem;
namespace mylog = tavuro::mylog;

constexpr const char* NEEDS_ROOT = "Skipped: a file system of the test's own needs root";

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The warnings and infos logged while it lives.
class LogLines {
public:
    LogLines() {
        mylog::set_log_observer_for_test([this](mylog::Level level, std::string_view, std::string_view m) {
            if (level == mylog::Level::Warn) warnings.emplace_back(m);
            if (level == mylog::Level::Info) infos.emplace_back(m);
            if (level == mylog::Level::Error) errors.emplace_back(m);
        });
    }
    ~LogLines() { mylog::set_log_observer_for_test({}); }
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
    std::vector<std::string> errors;
};

// Runs fn on a thread of its own in a private mount namespace, with a
// tmpfs of `bytes` mounted on `where` (read-only when asked): a small or
// unwritable disk that nothing else on the machine sees. Descriptors opened
// there stay usable from any thread.
void with_small_disk(const std::string& where, std::size_t bytes, bool read_only,
                     const std::function<void()>& fn) {
    std::string failure;
    std::thread thread([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = "no mount namespace of its own";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", where.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) != 0) {
            failure = "cannot mount a tmpfs";
            return;
        }
        fn();
        ::umount2(where.c_str(), MNT_DETACH);
    });
    thread.join();
    ASSERT_EQ(failure, "");
}

class SessionLogFiles : public ::testing::Test {
protected:
    TempDir home;
    const std::string documents = home / "Documents";
    const std::string fallback = documents + "/tavuro2";
    SessionLogs logs{documents};
};

TEST_F(SessionLogFiles, EachPieceReplacesTheTailFromItsOffsetAndIsInTheFileAtOnce) {
    TempDir folder;
    EXPECT_EQ(logs.path(Kind::Display), std::nullopt);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{});

    auto size = logs.write(Kind::Display, folder.path(), "log_1_display.log", 0, "# head\n\nabc\n", 0);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size.value(), 12);
    EXPECT_EQ(logs.path(Kind::Display), folder / "log_1_display.log");
    EXPECT_EQ(read_file(folder / "log_1_display.log"), "# head\n\nabc\n");

    // A caption taken back and two new ones: the tail from its offset on.
    size = logs.write(Kind::Display, folder.path(), "ignored.log", 8, "def\nghi\n", 0);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size.value(), 16);
    EXPECT_EQ(read_file(folder / "log_1_display.log"), "# head\n\ndef\nghi\n");
    // An offset past the end writes at the end: never a hole of zeros.
    ASSERT_TRUE(logs.write(Kind::Display, folder.path(), "ignored.log", 100, "jkl\n", 0));
    EXPECT_EQ(read_file(folder / "log_1_display.log"), "# head\n\ndef\nghi\njkl\n");

    // The chat log is a file of its own.
    ASSERT_TRUE(logs.write(Kind::Chat, folder.path(), "log_1_chat.log", 0, "120000.000 hi\n", 0));
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"log_1_chat.log", "log_1_display.log"}));
    EXPECT_FALSE(fs::exists(documents));
}

TEST_F(SessionLogFiles, RefusesNamesWithAFolderAndNegativeOffsetsBeforeTouchingTheDisk) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"", "SessionLog.write|IllegalArgument|file name \"\" is not a plain name"},
        {"..", "SessionLog.write|IllegalArgument|file name \"..\" is not a plain name"},
        {"../x.log", "SessionLog.write|IllegalArgument|file name \"../x.log\" is not a plain name"},
        {std::string("a\0b", 3),
         "SessionLog.write|IllegalArgument|file name \"" + std::string("a\0b", 3) + "\" is not a plain name"},
    };
    for (const auto& [name, error] : names) {
        auto r = logs.write(Kind::Chat, "", name, 0, "x\n", 0);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), error);
    }
    auto negative = logs.write(Kind::Chat, "", "a.log", -1, "x\n", 0);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error(), "SessionLog.write|IllegalArgument|offset -1 is negative");
    auto no_count = logs.write(Kind::Chat, "", "a.log", 0, "x\n", -1);
    ASSERT_FALSE(no_count);
    EXPECT_EQ(no_count.error(), "SessionLog.write|IllegalArgument|line count -1 is negative");
    EXPECT_FALSE(fs::exists(documents));
}

TEST_F(SessionLogFiles, GoesToTheProgramsFolderUnderDocumentsWhenNoFolderIsSetOrItCannotBeWritten) {
    TempDir other;
    write_file(other / "a-file", "not a folder\n");
    struct Case {
        const char* name;
        std::string folder;
        const char* warning;  // nullptr: none
    };
    const std::vector<Case> cases = {
        {"no folder set", "", nullptr},
        {"a path under a file", other / "a-file/logs", "File::create|NotADirectory|"},
        {"a folder that does not exist", other / "missing", "File::create|NotFound|"},
    };
    for (const auto& c : cases) {
        SessionLogs fresh(documents);
        LogLines lines;
        ASSERT_TRUE(
            fresh.write(Kind::Display, c.folder, std::string("log_") + c.name + ".log", 0, "abc\n", 1))
            << c.name;
        EXPECT_EQ(fresh.path(Kind::Display), fallback + "/log_" + c.name + ".log") << c.name;
        if (c.warning) {
            ASSERT_EQ(lines.warnings.size(), 1u) << c.name;
            EXPECT_TRUE(lines.warnings[0].starts_with(c.warning)) << lines.warnings[0];
        } else {
            EXPECT_EQ(lines.warnings, std::vector<std::string>{}) << c.name;
        }
        EXPECT_EQ(lines.infos, std::vector<std::string>{"The display log is written as it grows to " +
                                                        *fresh.path(Kind::Display)});
    }
    EXPECT_EQ(entries(other.path()), std::vector<std::string>{"a-file"});
}

TEST_F(SessionLogFiles, ATakenNameGetsANumberAndNothingIsOverwritten) {
    TempDir folder;
    write_file(folder / "log_1_chat.log", "another program's log\n");
    write_file(folder / "log_2_chat.log", "closed earlier\n");
    write_file(folder / "log_2_chat-2.log", "closed earlier too\n");
    ASSERT_TRUE(logs.write(Kind::Chat, folder.path(), "log_1_chat.log", 0, "mine\n", 0));
    EXPECT_EQ(logs.path(Kind::Chat), folder / "log_1_chat-2.log");

    auto closed = logs.close(Kind::Chat, folder.path(), "log_2_chat.log");
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed.value(), folder / "log_2_chat-3.log");
    EXPECT_EQ(read_file(folder / "log_1_chat.log"), "another program's log\n");
    EXPECT_EQ(read_file(folder / "log_2_chat.log"), "closed earlier\n");
    EXPECT_EQ(read_file(folder / "log_2_chat-3.log"), "mine\n");
    EXPECT_EQ(logs.path(Kind::Chat), std::nullopt);
}

TEST_F(SessionLogFiles, AnotherFolderMidSessionMovesTheFileThereAndClosingGivesItsFinalName) {
    TempDir first, second;
    ASSERT_TRUE(logs.write(Kind::Display, first.path(), "log_start_display.log", 0, "one\n", 0));
    LogLines lines;
    // With the trailing slash that a folder chosen by hand may have.
    ASSERT_TRUE(logs.write(Kind::Display, second.path() + "/", "unused.log", 4, "two\n", 0));
    EXPECT_EQ(entries(first.path()), std::vector<std::string>{});
    EXPECT_EQ(read_file(second / "log_start_display.log"), "one\ntwo\n");
    EXPECT_EQ(lines.infos,
              std::vector<std::string>{"The display log moved to " + second / "log_start_display.log"});

    // A folder that cannot be written: the program's folder under Documents.
    write_file(first / "file", "x");
    ASSERT_TRUE(logs.write(Kind::Display, first / "file/sub", "unused.log", 8, "three\n", 0));
    EXPECT_EQ(logs.path(Kind::Display), fallback + "/log_start_display.log");
    ASSERT_EQ(lines.warnings.size(), 1u);
    EXPECT_TRUE(lines.warnings[0].starts_with("File::create|NotADirectory|")) << lines.warnings[0];

    // Closing into the folder of the moment, under the name of the moment.
    auto closed = logs.close(Kind::Display, second.path(), "log_end_display.log");
    ASSERT_TRUE(closed) << closed.error();
    EXPECT_EQ(closed.value(), second / "log_end_display.log");
    EXPECT_EQ(read_file(second / "log_end_display.log"), "one\ntwo\nthree\n");
    EXPECT_EQ(entries(fallback), std::vector<std::string>{});

    auto again = logs.close(Kind::Display, second.path(), "log_end_display.log");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "SessionLog.close|NotFound|no display log is written");
}

TEST_F(SessionLogFiles, RemovingTakesTheFileAwayAndANewWriteStartsANewOne) {
    TempDir folder;
    EXPECT_TRUE(logs.remove(Kind::Chat));
    ASSERT_TRUE(logs.write(Kind::Chat, folder.path(), "log_1_chat.log", 0, "hi\n", 0));
    EXPECT_TRUE(logs.remove(Kind::Chat));
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{});
    EXPECT_EQ(logs.path(Kind::Chat), std::nullopt);
    auto read = logs.read(Kind::Chat, 0, 1, Direction::Forward);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "SessionLog.read|NotFound|no chat log is written");
}

TEST_F(SessionLogFiles, ReadsWholeLinesForwardAndBackward) {
    TempDir folder;
    ASSERT_TRUE(logs.write(Kind::Chat, folder.path(), "c.log", 0, "a\nbb\nccc\ndd", 0));
    struct Case {
        std::int64_t at;
        std::int64_t lines;
        Direction direction;
        std::int64_t start, end;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, 2, Direction::Forward, 0, 5, "a\nbb\n"},    {2, 1, Direction::Forward, 2, 5, "bb\n"},
        {5, 9, Direction::Forward, 5, 11, "ccc\ndd"},   {50, 1, Direction::Forward, 11, 11, ""},
        {9, 2, Direction::Backward, 2, 9, "bb\nccc\n"}, {9, 9, Direction::Backward, 0, 9, "a\nbb\nccc\n"},
        {11, 1, Direction::Backward, 9, 11, "dd"},      {50, 2, Direction::Backward, 5, 11, "ccc\ndd"},
        {0, 3, Direction::Backward, 0, 0, ""},
    };
    for (const auto& c : cases) {
        auto chunk = logs.read(Kind::Chat, c.at, c.lines, c.direction);
        ASSERT_TRUE(chunk) << chunk.error();
        EXPECT_EQ(chunk.value().start, c.start) << c.at << " " << c.lines;
        EXPECT_EQ(chunk.value().end, c.end) << c.at << " " << c.lines;
        EXPECT_EQ(chunk.value().text, c.text) << c.at << " " << c.lines;
    }
    auto zero = logs.read(Kind::Chat, 0, 0, Direction::Forward);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), "SessionLog.read|IllegalArgument|line count 0 is not positive");
    auto negative = logs.read(Kind::Chat, -5, 1, Direction::Backward);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error(), "SessionLog.read|IllegalArgument|offset -5 is negative");
}

TEST_F(SessionLogFiles, ALineLongerThanOneReadIsCutAtACharactersEdge) {
    TempDir folder;
    std::string long_line;
    while (static_cast<std::int64_t>(long_line.size()) < SessionLogs::READ_LIMIT + 10) long_line += "字";
    ASSERT_TRUE(logs.write(Kind::Display, folder.path(), "d.log", 0, "x\n" + long_line + "\n", 0));
    const std::int64_t size = 2 + static_cast<std::int64_t>(long_line.size()) + 1;

    auto forward = logs.read(Kind::Display, 2, 1, Direction::Forward);
    ASSERT_TRUE(forward) << forward.error();
    EXPECT_LE(forward.value().end - forward.value().start, SessionLogs::READ_LIMIT);
    EXPECT_EQ(forward.value().text.size() % 3, 0u);
    EXPECT_EQ(forward.value().text, long_line.substr(0, forward.value().text.size()));

    auto backward = logs.read(Kind::Display, size, 1, Direction::Backward);
    ASSERT_TRUE(backward) << backward.error();
    EXPECT_EQ(backward.value().end, size);
    EXPECT_LE(backward.value().end - backward.value().start, SessionLogs::READ_LIMIT);
    EXPECT_EQ((backward.value().start - 2) % 3, 0);
}

// A full disk: every failed write is refused, only the first is logged, and
// the log goes on once there is room again.
TEST_F(SessionLogFiles, AFullDiskIsToldOnceAndTheLogGoesOnWhenThereIsRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << NEEDS_ROOT;
    TempDir disk;
    with_small_disk(disk.path(), 64 * 1024, false, [&] {
        LogLines lines;
        ASSERT_TRUE(logs.write(Kind::Chat, disk.path(), "log_1_chat.log", 0, "# head\n\n", 0));
        const std::string big(48 * 1024, 'x');
        ASSERT_TRUE(logs.write(Kind::Chat, disk.path(), "log_1_chat.log", 8, big, 0));
        for (int i = 0; i < 3; ++i) {
            auto full = logs.write(Kind::Chat, disk.path(), "log_1_chat.log", 8 + big.size(), big, 48);
            ASSERT_FALSE(full);
            EXPECT_TRUE(full.error().starts_with("file.write_all|StorageFull|")) << full.error();
            // Nothing of the piece that did not fit.
            EXPECT_EQ(fs::file_size(disk / "log_1_chat.log"), 8 + big.size());
        }
        EXPECT_EQ(logs.unwritten_lines(Kind::Chat), 48);
        EXPECT_EQ(lines.warnings.size(), 1u);
        EXPECT_TRUE(lines.warnings[0].starts_with("file.write_all|StorageFull|")) << lines.warnings[0];
        // Room again: the tail from an earlier offset replaces the big piece.
        auto size = logs.write(Kind::Chat, disk.path(), "log_1_chat.log", 8, "120000.000 hi\n", 0);
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(size.value(), 22);
        EXPECT_EQ(read_file(disk / "log_1_chat.log"), "# head\n\n120000.000 hi\n");
        EXPECT_EQ(lines.warnings.size(), 1u);
        EXPECT_EQ(lines.infos.back(), "The chat log is written again.");
        EXPECT_EQ(logs.unwritten_lines(Kind::Chat), 0);
        ASSERT_TRUE(logs.close(Kind::Chat, disk.path(), "log_2_chat.log"));
    });
}

// The lines of a failed write are the log's lines not on disk until a
// write succeeds; letting the files go (the page has ended) logs them as
// lost and leaves each file as it stands, so that the next page's first
// write starts a file of its own instead of cutting this one.
TEST_F(SessionLogFiles, CountsTheLinesNotOnDiskAndLetsTheFilesGoAsTheyStand) {
    TempDir folder;
    // Documents is a file: nothing can go there.
    write_file(home / "Documents", "not a folder\n");
    LogLines lines;
    ASSERT_TRUE(logs.write(Kind::Chat, folder.path(), "log_1_chat.log", 0, "# head\n\n120000.000 hi\n", 1));
    EXPECT_EQ(logs.unwritten_lines(Kind::Chat), 0);
    ASSERT_FALSE(logs.write(Kind::Display, "", "log_1_display.log", 0, "# head\n\none\ntwo\n", 2));
    EXPECT_EQ(logs.unwritten_lines(Kind::Display), 2);
    // Each try carries everything the file lacks.
    ASSERT_FALSE(logs.write(Kind::Display, "", "log_1_display.log", 0, "# head\n\none\ntwo\nthree", 3));
    EXPECT_EQ(logs.unwritten_lines(Kind::Display), 3);

    logs.report_unwritten("exiting");
    logs.let_go("the page has ended");
    EXPECT_EQ(lines.errors,
              (std::vector<std::string>{
                  "The display log lost lines that could not be written: 3 (exiting).",
                  "The display log lost lines that could not be written: 3 (the page has ended).",
              }));
    EXPECT_EQ(lines.infos.back(), "The chat log stays as it stood: " + folder / "log_1_chat.log");
    EXPECT_EQ(logs.unwritten_lines(Kind::Display), 0);
    EXPECT_EQ(logs.path(Kind::Chat), std::nullopt);

    ASSERT_TRUE(logs.write(Kind::Chat, folder.path(), "log_1_chat.log", 0, "# head\n\n130000.000 new\n", 1));
    EXPECT_EQ(read_file(folder / "log_1_chat.log"), "# head\n\n120000.000 hi\n");
    EXPECT_EQ(read_file(folder / "log_1_chat-2.log"), "# head\n\n130000.000 new\n");
    // A log closed or removed has nothing left to lose.
    ASSERT_FALSE(logs.write(Kind::Display, "", "log_2_display.log", 0, "x\n", 1));
    ASSERT_TRUE(logs.remove(Kind::Display));
    EXPECT_EQ(logs.unwritten_lines(Kind::Display), 0);
}

// Save as: the file's first bytes up to the offset the page names, then
// the text the file lacks, at the path the operator chose; the running file
// stays as it stood, and a link at the target is replaced, not followed.
TEST_F(SessionLogFiles, SavingAsWritesTheWholeLogElsewhereAndLeavesTheRunningFile) {
    TempDir folder, elsewhere;
    const std::string running = folder / "log_1_display.log";
    const std::string running_text = "# head\n\none\ntwo\n";
    const std::string other = elsewhere / "other.txt";
    struct Case {
        const char* name;
        bool with_file;
        std::int64_t at;
        std::string target;  // under `elsewhere`, "=" for the running file itself
        std::string saved;   // "" when refused
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the tail replaced from the offset on", true, 12, "a.log", "# head\n\none\nlast\n# end\n", ""},
        {"an offset past the end keeps the whole file", true, 99, "b.log",
         "# head\n\none\ntwo\nlast\n# end\n", ""},
        {"over the running file itself", true, 16, "=", "# head\n\none\ntwo\nlast\n# end\n", ""},
        {"a link to another file is replaced, the file untouched", true, 16, "link.log",
         "# head\n\none\ntwo\nlast\n# end\n", ""},
        {"no file: the text alone", false, 0, "c.log", "last\n# end\n", ""},
        {"no file and an offset", false, 4, "d.log", "",
         "SessionLog.save_as|NotFound|no display log is written"},
        {"a negative offset", true, -1, "e.log", "",
         "SessionLog.save_as|IllegalArgument|offset -1 is negative"},
        {"a relative path", true, 12, "relative.log", "",
         "SessionLog.save_as|IllegalArgument|path \"relative.log\" is not a file's full path"},
        {"a folder that is not there", true, 12, "missing/f.log", "", "File::create|NotFound|"},
    };
    write_file(other, "keep me\n");
    fs::create_symlink(other, elsewhere / "link.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.with_file) {
            ASSERT_TRUE(logs.write(Kind::Display, folder.path(), "log_1_display.log", 0, running_text, 2));
        }
        const std::string target = c.target == "="              ? running
                                   : c.target == "relative.log" ? c.target
                                                                : elsewhere / c.target;
        auto saved = logs.save_as(Kind::Display, target, c.at, "last\n# end\n");
        if (c.saved.empty()) {
            ASSERT_FALSE(saved);
            EXPECT_TRUE(saved.error().starts_with(c.error)) << saved.error();
            EXPECT_FALSE(fs::exists(c.target)) << "nothing in the working folder";
            // Refused, the running file is as it was and still written on.
            if (c.with_file) {
                EXPECT_EQ(logs.path(Kind::Display), running);
                ASSERT_TRUE(logs.remove(Kind::Display));
            }
            continue;
        }
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved.value(), target);
        EXPECT_EQ(read_file(target), c.saved);
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_EQ(logs.path(Kind::Display), std::nullopt);
        if (c.with_file && c.target != "=") {
            EXPECT_EQ(read_file(running), running_text);
        }
        fs::remove(running);
    }
    EXPECT_EQ(read_file(other), "keep me\n");
    EXPECT_FALSE(fs::exists(documents));
}

// The log's folder goes away mid-session. Each way leaves the open
// descriptor writable, so only a comparison with the path notices it; the
// new file holds everything, and the page's offsets stay as they were.
TEST_F(SessionLogFiles, AFileWhoseFolderWentIsWrittenAnewWithEverythingSoFar) {
    TempDir chosen;
    const std::string set = chosen / "logs";
    struct Case {
        const char* name;
        bool documents_folder;  // else the folder of the setting
        std::function<void(const std::string& folder)> away;
        std::string file;  // where the log is then, relative to its folder
    };
    const std::vector<Case> cases = {
        {"Documents removed", true, [&](const std::string&) { fs::remove_all(documents); },
         "log_1_display.log"},
        {"the folder removed", false, [](const std::string& f) { fs::remove_all(f); }, "log_1_display.log"},
        {"the folder renamed", false,
         [](const std::string& f) {
             fs::remove_all(f + ".old");
             fs::rename(f, f + ".old");
         },
         "log_1_display.log"},
        {"the folder removed and made again at once", false,
         [](const std::string& f) {
             fs::remove_all(f);
             fs::create_directory(f);
         },
         "log_1_display.log"},
        {"another file under its name", true,
         [](const std::string& f) {
             fs::remove(f + "/log_1_display.log");
             write_file(f + "/log_1_display.log", "someone else's\n");
         },
         "log_1_display-2.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.documents_folder ? fallback : set;
        fs::create_directories(set);
        LogLines lines;
        const std::string asked = c.documents_folder ? "" : set;
        ASSERT_TRUE(logs.write(Kind::Display, asked, "log_1_display.log", 0, "# head\n\none\n", 1));
        c.away(folder);
        auto size = logs.write(Kind::Display, asked, "log_1_display.log", 12, "two\n", 1);
        ASSERT_TRUE(size) << size.error();
        EXPECT_EQ(size.value(), 16);
        EXPECT_EQ(logs.path(Kind::Display), folder + "/" + c.file);
        EXPECT_EQ(read_file(folder + "/" + c.file), "# head\n\none\ntwo\n");
        ASSERT_EQ(lines.warnings.size(), 1u);
        EXPECT_EQ(lines.warnings[0], "The display log's file " + folder + "/log_1_display.log" +
                                         " is gone; everything so far is written anew to " + folder + "/" +
                                         c.file);
        EXPECT_EQ(logs.unwritten_lines(Kind::Display), 0);
        // Gone again just before closing, with nothing more to write: closing
        // makes it anew too.
        c.away(folder);
        auto closed = logs.close(Kind::Display, asked, "log_2_display.log");
        ASSERT_TRUE(closed) << closed.error();
        EXPECT_EQ(read_file(folder + "/log_2_display.log"), "# head\n\none\ntwo\n");
        fs::remove_all(documents);
        fs::remove_all(set);
        fs::remove_all(set + ".old");
    }
}

// A folder that cannot be made again (a file in its place, which stops
// root too): every line counts as not on disk, writes fail, the pieces
// still reach the old file; room again (or Save as) gives everything.
TEST_F(SessionLogFiles, AFileThatCannotBeMadeAnewCountsEveryLineAsNotOnDisk) {
    TempDir elsewhere;
    LogLines lines;
    ASSERT_TRUE(logs.write(Kind::Display, "", "log_1_display.log", 0, "# head\n\none\ntwo\n", 2));
    fs::remove_all(fallback);
    write_file(fallback, "a file where the folder was\n");
    auto failed = logs.write(Kind::Display, "", "log_1_display.log", 16, "three\n", 1);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("File::create|NotADirectory|")) << failed.error();
    EXPECT_EQ(logs.unwritten_lines(Kind::Display), 3);
    // The page's text again, with one more line: counted once.
    ASSERT_FALSE(logs.write(Kind::Display, "", "log_1_display.log", 16, "three\nfour\n", 2));
    EXPECT_EQ(logs.unwritten_lines(Kind::Display), 4);
    auto checked = logs.check(Kind::Display);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked.value(), 4);
    EXPECT_EQ(lines.warnings.size(), 1u) << "told once";

    // The folder can be made again: a check alone writes everything.
    fs::remove(fallback);
    checked = logs.check(Kind::Display);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked.value(), 0);
    EXPECT_EQ(read_file(fallback + "/log_1_display.log"), "# head\n\none\ntwo\nthree\nfour\n");
    EXPECT_EQ(lines.infos.back(), "The display log is written again.");

    // Gone again, for good: Save as takes the whole log from the old file.
    fs::remove_all(documents);
    write_file(documents, "not a folder\n");
    checked = logs.check(Kind::Display);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked.value(), 4);
    auto saved = logs.save_as(Kind::Display, elsewhere / "saved.log", 27, "# end\n");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file(elsewhere / "saved.log"), "# head\n\none\ntwo\nthree\nfour\n# end\n");
    EXPECT_EQ(logs.unwritten_lines(Kind::Display), 0);
}

// A read-only disk as the log folder sends the file to Documents, and a
// move from one file system to another copies it.
TEST_F(SessionLogFiles, AReadOnlyFolderFallsBackAndAMoveAcrossFileSystemsCopiesTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << NEEDS_ROOT;
    TempDir read_only, small;
    with_small_disk(read_only.path(), 64 * 1024, true, [&] {
        LogLines lines;
        ASSERT_TRUE(logs.write(Kind::Display, read_only.path(), "log_1_display.log", 0, "abc\n", 0));
        EXPECT_EQ(logs.path(Kind::Display), fallback + "/log_1_display.log");
        ASSERT_EQ(lines.warnings.size(), 1u);
        EXPECT_TRUE(lines.warnings[0].starts_with("File::create|ReadOnlyFilesystem|")) << lines.warnings[0];
    });
    with_small_disk(small.path(), 64 * 1024, false, [&] {
        ASSERT_TRUE(logs.write(Kind::Display, small.path(), "unused.log", 4, "def\n", 0));
        EXPECT_EQ(logs.path(Kind::Display), small / "log_1_display.log");
        EXPECT_EQ(read_file(small / "log_1_display.log"), "abc\ndef\n");
        EXPECT_EQ(entries(fallback), std::vector<std::string>{});
        // The moved file is the one written on.
        ASSERT_TRUE(logs.write(Kind::Display, small.path(), "unused.log", 8, "ghi\n", 0));
        EXPECT_EQ(read_file(small / "log_1_display.log"), "abc\ndef\nghi\n");
        ASSERT_TRUE(logs.remove(Kind::Display));
    });
}

}  // namespace
