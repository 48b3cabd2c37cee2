/*
 * Tests the log manager against temporary folders and environment variables. It checks where the
 * log folder is found, how rotation shifts the numbered files, how page entries map to levels and
 * get filtered, and how init_log fails, succeeds and refuses a second install. Each case builds
 * its own TempDir and uses ScopedEnv to set a variable for one block only. Output is observed by
 * capturing standard output or error, or through the test observer hook. The init test runs its
 * failing starts before the successful one, because success installs the logger for the rest of
 * the process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mylog/log_manager.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tavuro::mylog;
using tavuro::LogEntry;
using tavuro::test::read_file;
using tavuro::test::ScopedEnv;
using tavuro::test::TempDir;
using tavuro::test::write_file;

TEST(LogFolder, IsTheProgramsFolderUnderTheRoamingDataFolder) {
    TempDir home;
    {
        // An absolute XDG_CONFIG_HOME wins over HOME, and the folder is it plus "/tavuro2".
        ScopedEnv xdg("XDG_CONFIG_HOME", home.path());
        auto folder = get_log_directory();
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder.value(), home.path() + "/tavuro2");
    }
    {
        // With XDG_CONFIG_HOME given as nullopt, the folder is built from HOME plus ".config".
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv h("HOME", home.path());
        EXPECT_EQ(get_log_directory().value(), home.path() + "/.config/tavuro2");
    }
    {
        // A relative XDG_CONFIG_HOME is no folder at all; the home folder serves.
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir");
        ScopedEnv h("HOME", home.path());
        EXPECT_EQ(get_log_directory().value(), home.path() + "/.config/tavuro2");
    }
    {
        // The 0xFF byte makes the value invalid UTF-8, so the lookup fails and also prints "name
        // (failed) : message" on standard output.
        ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/not\xFFutf8");
        testing::internal::CaptureStdout();
        auto folder = get_log_directory();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error(), "Preference path list not found.");
        EXPECT_EQ(out, "get_log_directory (failed) : Preference path list not found.\n");
    }
    // log_file_path joins the folder and "tavuro2_<n>.log", so folder "/x/tavuro2" with 7 gives
    // "/x/tavuro2/tavuro2_7.log".
    EXPECT_EQ(log_file_path("/x/tavuro2", 7), "/x/tavuro2/tavuro2_7.log");
}

// Which old file each slot holds after one rotation ("" for none).
struct RotationCase {
    const char* name;
    // Numbers of the files written before rotating; each holds "old <n>", so its content later
    // shows where it came from.
    std::vector<int> present;
    std::map<int, int> after;  // slot -> old number now in it
};

TEST(LogRotation, ShiftsFilesAndCarriesGaps) {
    const std::vector<RotationCase> cases = {
        {"none", {}, {}},
        {"only file 0", {0}, {{1, 0}}},
        {"all ten: 9 falls off",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}}},
        {"3 missing: the gap moves to 4",
         {0, 1, 2, 4, 5, 6, 7, 8, 9},
         {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}}},
        {"8 missing: old 9 stays", {0, 9}, {{1, 0}, {9, 9}}},
        {"0 missing: nothing moves into 1", {1, 2}, {{2, 1}, {3, 2}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (int n : c.present) write_file(log_file_path(dir.path(), n), "old " + std::to_string(n));
        rotate_log_files(dir.path());
        // Every slot 0 to 9 is checked, slot 0 included, so a rotation must always leave file 0
        // free for the new run.
        for (int slot = 0; slot <= 9; ++slot) {
            auto content = read_file(log_file_path(dir.path(), slot));
            auto it = c.after.find(slot);
            if (it == c.after.end()) {
                EXPECT_FALSE(content) << c.name << ": slot " << slot << " holds " << content.value_or("");
            } else {
                EXPECT_EQ(content.value_or("<missing>"), "old " + std::to_string(it->second))
                    << c.name << ": slot " << slot;
            }
        }
        // The file in slot 9 is dropped, never moved to a tenth slot.
        EXPECT_FALSE(std::filesystem::exists(dir / "tavuro2_10.log")) << c.name;
    }
}

// Each start rotates and then writes file 0, as a program start would. Start k ends in slot 11-k,
// so start 11 is in 0, start 2 in 9, and start 1 has fallen off.
TEST(LogRotation, ElevenStartsKeepTenFiles) {
    TempDir dir;
    for (int start = 1; start <= 11; ++start) {
        rotate_log_files(dir.path());
        write_file(log_file_path(dir.path(), 0), "start " + std::to_string(start));
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 10);
    EXPECT_EQ(read_file(log_file_path(dir.path(), 0)), "start 11");
    EXPECT_EQ(read_file(log_file_path(dir.path(), 9)), "start 2");
}

// One observer call, compared field by field through the defaulted equality.
struct Seen {
    Level level;
    std::string target;
    std::string message;
    bool operator==(const Seen&) const = default;
};

struct AddLogCase {
    const char* name;
    LogEntry entry;
    // nullopt means add_log must not reach the observer at all.
    std::optional<Seen> line;
};

// Page levels 0 to 4 map to trace (dropped), debug, info, warn and error. Any other number becomes
// an error prefixed "[Illegal Level (n)] ". Only a warn containing " emitted without explicit "
// with both blanks is dropped.
TEST(AddLog, MapsPageLevelsAndFiltersTheNoisyWarning) {
    const std::string t(TARGET_LOG);
    const std::vector<AddLogCase> cases = {
        {"trace is never written", {0, "t"}, std::nullopt},
        {"debug", {1, "d"}, Seen{Level::Debug, t, "d"}},
        {"info", {2, "i"}, Seen{Level::Info, t, "i"}},
        {"warn", {3, "w"}, Seen{Level::Warn, t, "w"}},
        {"warn with the marker is dropped", {3, "x emitted without explicit y"}, std::nullopt},
        {"the marker needs its blanks",
         {3, "x emitted without explicity"},
         Seen{Level::Warn, t, "x emitted without explicity"}},
        {"info with the marker is kept",
         {2, "a emitted without explicit b"},
         Seen{Level::Info, t, "a emitted without explicit b"}},
        {"error with the marker is kept",
         {4, " emitted without explicit "},
         Seen{Level::Error, t, " emitted without explicit "}},
        {"level 7", {7, "m"}, Seen{Level::Error, t, "[Illegal Level (7)] m"}},
        {"level -1", {-1, "m"}, Seen{Level::Error, t, "[Illegal Level (-1)] m"}},
        {"multi-line message unchanged", {2, "a\nb"}, Seen{Level::Info, t, "a\nb"}},
    };
    for (const auto& c : cases) {
        std::vector<Seen> seen;
        // The lambda holds seen by reference, so the observer is cleared before seen goes out of
        // scope at the end of the iteration.
        set_log_observer_for_test([&](Level l, std::string_view target, std::string_view m) {
            seen.push_back({l, std::string(target), std::string(m)});
        });
        add_log(c.entry);
        set_log_observer_for_test({});
        if (c.line) {
            ASSERT_EQ(seen.size(), 1u) << c.name;
            EXPECT_EQ(seen[0], *c.line) << c.name;
        } else {
            EXPECT_TRUE(seen.empty()) << c.name;
        }
    }
}

// Splits on newlines; getline drops each '\n', and a trailing newline adds no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// init_log installs the logger for the rest of the process, so its failures,
// its success and the refused second installation are one story.
TEST(InitLog, ReportsEachFailureThenOpensFileZeroOnce) {
    TempDir home;

    // A plain file where the folder must be created makes the first step of init_log fail.
    write_file(home / "blocker", "a file where the folder should be");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", home / "blocker");
        testing::internal::CaptureStdout();
        auto r = init_log();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().rfind("Error in assuring log directory. message:", 0), 0u) << r.error();
        // The error is printed twice, first alone and then after the "init_log (failed) : "
        // prefix.
        EXPECT_NE(out.find(r.error() + "\ninit_log (failed) : " + r.error() + "\n"), std::string::npos)
            << out;
    }
    {
        // Every slot a non-empty folder: nothing rotates and file 0 cannot be opened.
        TempDir blocked;
        ScopedEnv xdg("XDG_CONFIG_HOME", blocked.path());
        for (int n = 0; n <= 9; ++n) {
            // The "/inside" entry keeps each slot a non-empty folder.
            std::filesystem::create_directories(log_file_path(blocked / "tavuro2", n) + "/inside");
        }
        testing::internal::CaptureStdout();
        auto r = init_log();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(r);
        std::string path = log_file_path(blocked / "tavuro2", 0);
        EXPECT_EQ(r.error(),
                  "Error in opening log file (" + path + "). message:Is a directory (os error 21)");
        EXPECT_NE(out.find(r.error() + "\n"), std::string::npos);
    }

    // The successful start: a folder that already holds a file 0 from an earlier run.
    ScopedEnv xdg("XDG_CONFIG_HOME", home.path());
    const std::string folder = home / "tavuro2";
    std::filesystem::create_directories(folder);
    write_file(log_file_path(folder, 0), "previous run\n");
    // No logger is installed yet, and the pattern list below has no line for this call.
    log(Level::Info, TARGET_APP, "before the logger: dropped");

    testing::internal::CaptureStdout();
    ASSERT_TRUE(init_log());
    add_log({2, "page info"});
    add_log({1, "page debug"});
    add_log({0, "page trace"});
    add_log({3, "page warn"});
    add_log({2, "two\nlines"});
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    // Errors go to standard error, so they are captured apart from the lines above.
    add_log({9, "page error"});
    std::string err = testing::internal::GetCapturedStderr();

    // The earlier file 0 was rotated into slot 1 before the new file 0 was opened.
    EXPECT_EQ(read_file(log_file_path(folder, 1)), "previous run\n");
    auto lines = lines_of(read_file(log_file_path(folder, 0)).value_or(""));
    // Date, time and milliseconds, then one blank.
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";
    // init_log writes "Application begins." first. Debug lines also carry a number in brackets and
    // the module path, and other levels do not. The trace entry leaves no line. The second line of
    // a message follows raw, with no stamp.
    const std::vector<std::string> patterns = {
        stamp + R"(\[DEBUG\] \(\d+\) tavuro2::mylog::log_manager: Application begins\.)",
        stamp + R"(\[INFO\] page info)",
        stamp + R"(\[DEBUG\] \(\d+\) tavuro2::mylog::log_manager: page debug)",
        stamp + R"(\[WARN\] page warn)",
        stamp + R"(\[INFO\] two)",
        "lines",
        stamp + R"(\[ERROR\] \[Illegal Level \(9\)\] page error)",
    };
    ASSERT_EQ(lines.size(), patterns.size()) << read_file(log_file_path(folder, 0)).value_or("");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i];
    }
    // Lines end in '\n' alone, with no '\r'.
    EXPECT_EQ(read_file(log_file_path(folder, 0))->find('\r'), std::string::npos);
    // The terminal gets the same lines: errors on standard error, the rest on standard output.
    EXPECT_NE(out.find("[WARN] page warn\n"), std::string::npos) << out;
    // The error line reaches standard error only, not standard output.
    EXPECT_EQ(out.find("page error"), std::string::npos);
    EXPECT_NE(err.find("[ERROR] [Illegal Level (9)] page error\n"), std::string::npos) << err;

    testing::internal::CaptureStdout();
    // A second install is refused with a log-init error.
    auto again = init_log();
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().rfind("Error in log-init. message:", 0), 0u) << again.error();
    EXPECT_EQ(read_file(log_file_path(folder, 1)), "previous run\n") << "a second start must not rotate";
}

}  // namespace
