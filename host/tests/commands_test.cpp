/*
 * Tests the command bridge that answers the page's named calls: argument decoding and its exact
 * error texts, the program's command table, the JSON envelope sent back, and the thread each
 * answer comes from. Every test goes through CommandBridge::dispatch with a Reply callback.
 * Recorder gathers the answers under a mutex, so a test can wait, with a time bound, for the count
 * it expects. The expected strings are compared byte for byte, so any change to a decoder or
 * bridge message must be matched here. Tests that install a log observer clear it before the
 * vector it writes to goes out of scope.
 */
#include "main/commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/arg_reader.hpp"
#include "main/services.hpp"
#include "mylog/log_manager.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tavuro;
using namespace tavuro::main;
using nlohmann::json;
namespace fs = std::filesystem;

// What a call answered, and on which thread.
struct Outcome {
    bool ok = false;
    nlohmann::ordered_json value;
    std::string error;
    // Recorded so a test can tell whether the handler ran on the thread that called dispatch or on
    // a worker.
    std::thread::id thread;
};

// Collects answers; wait() bounds every wait so a lost answer fails the test.
class Recorder {
public:
    // The returned callback captures this Recorder by pointer, so the Recorder must outlive every
    // call to it. Each call stores one Outcome and wakes any waiter. value() and error() are each
    // read only on the matching side of ok(), so a refusal leaves value null and a success leaves
    // error empty.
    Reply reply() {
        return [this](Answer a) {
            std::lock_guard lock(mutex_);
            Outcome o;
            o.ok = a.ok();
            if (a.ok()) {
                o.value = a.value();
            } else {
                o.error = a.error();
            }
            o.thread = std::this_thread::get_id();
            outcomes_.push_back(o);
            changed_.notify_all();
        };
    }
    // Returns a copy of everything recorded so far. This can be fewer than count if 60 seconds
    // pass, or more if extra answers arrived. Callers compare the size, so a lost answer shows up
    // as a size mismatch instead of a hang, and a doubled answer shows up too.
    std::vector<Outcome> wait(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate also covers answers that arrived before the wait began, as happens when a
        // handler replies inside dispatch, and it guards against spurious wakeups.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return outcomes_.size() >= count; });
        return outcomes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Outcome> outcomes_;
};

// Dispatches one call and waits for exactly one answer, whether the handler replied inside
// dispatch or later on another thread. On a timeout it records a failure and returns a default
// Outcome (ok false, empty error), so the caller's expectations fail instead of indexing an empty
// vector.
Outcome call(CommandBridge& bridge, std::string_view name, const json& args) {
    Recorder r;
    bridge.dispatch(name, args, r.reply());
    auto got = r.wait(1);
    EXPECT_EQ(got.size(), 1u) << name;
    return got.empty() ? Outcome{} : got[0];
}

struct DecodeCase {
    const char* what;
    json value;
    std::string error;  // empty: decodes
};

// Runs decode<T> over each case. An empty expected error means the value must decode; otherwise
// the exact error text is compared. If a value that should be refused decodes, ASSERT_FALSE
// returns from this helper, skipping the remaining cases, so r.error() is never read from a
// success.
template <class T>
void check_decoding(const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
        auto r = decode<T>(c.value);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.what << ": " << (r.ok() ? "" : r.error());
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
}

// Integer targets take only JSON integers inside the type's range. Messages name the value and the
// target as u16, i32 or i64. A float is refused as a type even when it is whole, as 80.0 shows.
TEST(ArgReader, IntegersTakeOnlyJsonIntegersInRange) {
    check_decoding<std::uint16_t>({
        {"zero", 0, ""},
        {"top", 65535, ""},
        {"above", 70000, "invalid value: integer `70000`, expected u16"},
        {"negative", -1, "invalid value: integer `-1`, expected u16"},
        {"string", "x", "invalid type: string \"x\", expected u16"},
        {"quoted string", "a\"b\n", "invalid type: string \"a\\\"b\\n\", expected u16"},
        {"float", 80.0, "invalid type: floating point `80.0`, expected u16"},
        {"boolean", true, "invalid type: boolean `true`, expected u16"},
        {"null", nullptr, "invalid type: null, expected u16"},
        {"array", json::array({1}), "invalid type: sequence, expected u16"},
        {"object", json::object(), "invalid type: map, expected u16"},
    });
    // 1e3 parses as a JSON float, so it is refused as a type and printed as 1000.0 instead of
    // being accepted as 1000.
    check_decoding<std::int32_t>({
        {"min", -2147483648LL, ""},
        {"max", 2147483647, ""},
        {"below", -2147483649LL, "invalid value: integer `-2147483649`, expected i32"},
        {"above", 2147483648LL, "invalid value: integer `2147483648`, expected i32"},
        {"fraction", 2.5, "invalid type: floating point `2.5`, expected i32"},
        {"exponent", json::parse("1e3"), "invalid type: floating point `1000.0`, expected i32"},
    });
    // 9223372036854775808 is 2^63. It still fits an unsigned 64-bit JSON integer, so it reads as
    // an integer out of range. 2^64 is past u64, so the parser stores it as a float and the
    // refusal becomes a type error.
    check_decoding<std::int64_t>({
        {"2^53-1", 9007199254740991LL, ""},
        {"-1", -1, ""},
        {"above", json::parse("9223372036854775808"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"beyond u64 reads as float", json::parse("18446744073709551616"),
         "invalid type: floating point `1.8446744073709552e19`, expected i64"},
    });
    // Neither null nor numbers are turned into strings.
    check_decoding<std::string>({
        {"string", "ok", ""},
        {"null", nullptr, "invalid type: null, expected a string"},
        {"number", 5, "invalid type: integer `5`, expected a string"},
    });
}

// Window sizes and places: any JSON number that means one. The page's NaN and
// infinities reach the host as null (JSON has no words for them).
TEST(ArgReader, FloatsTakeFiniteNumbersOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    // An integer too large for u64 parses as a float and is accepted here. Only the non-finite
    // values are refused as values, while null, the form in which the page's non-finite numbers
    // arrive, fails as a type.
    check_decoding<double>({
        {"integer", 7, ""},
        {"fraction", 640.4, ""},
        {"huge", 1e300, ""},
        {"negative huge", -1e300, ""},
        {"beyond u64", json::parse("18446744073709551616"), ""},
        {"infinity", inf, "invalid value: floating point `inf`, expected a finite f64"},
        {"negative infinity", -inf, "invalid value: floating point `-inf`, expected a finite f64"},
        {"NaN", std::nan(""), "invalid value: floating point `NaN`, expected a finite f64"},
        {"NaN as the page sends it", nullptr, "invalid type: null, expected f64"},
        {"string", "1e9", "invalid type: string \"1e9\", expected f64"},
    });
}

// format_float writes the numbers shown in the error texts above. Whole values keep a trailing .0.
// Magnitudes from 1e-5 up to 1e15 print as plain decimals, and values beyond that switch to
// exponent form with no plus sign and no leading zeros, e.g. 1e16 and 1e-6.
TEST(ArgReader, FloatsAreWrittenAsTheReaderWritesThem) {
    const std::vector<std::pair<double, const char*>> cases = {
        {2.5, "2.5"},
        {3.0, "3.0"},
        {-0.5, "-0.5"},
        {123.456, "123.456"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e300, "1.5e300"},
        {0.001, "0.001"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {0.0, "0.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "NaN"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_float(value), text) << value;
}

// Structs decode from a positional array or from an object with named keys. Extra object keys are
// ignored, but an array must hold exactly the field count: a short array reports "with N elements"
// and a long one reports "fewer elements in array". Elements are decoded before the length is
// judged, so [2.5] reports the bad level, not the short length.
TEST(ArgReader, RecordsComeAsObjectsOrArrays) {
    check_decoding<LogEntry>({
        {"array", json::array({2, "text"}), ""},
        {"object with an extra key", {{"level", 2}, {"message", "m"}, {"extra", true}}, ""},
        {"one element", json::array({1}), "invalid length 1, expected struct LogEntry with 2 elements"},
        {"empty array", json::array(), "invalid length 0, expected struct LogEntry with 2 elements"},
        {"three elements", json::array({1, "a", 3}), "invalid length 3, expected fewer elements in array"},
        {"bad first element wins over length", json::array({2.5}),
         "invalid type: floating point `2.5`, expected i32"},
        {"missing field", {{"message", "m"}}, "missing field `level`"},
        {"first missing in field order", json::object(), "missing field `level`"},
        // Keys are read in the object's (sorted) order: "level" before "message".
        {"first bad key",
         {{"message", 5}, {"level", 2.5}},
         "invalid type: floating point `2.5`, expected i32"},
        {"string", "x", "invalid type: string \"x\", expected struct LogEntry"},
        {"null", nullptr, "invalid type: null, expected struct LogEntry"},
    });
    // With a single field the message says "element", not "elements".
    check_decoding<SettingsConnection>({
        {"one element", json::array(), "invalid length 0, expected struct SettingsConnection with 1 element"},
    });
    // A vector needs a JSON array. Each element decodes as its struct, and the first element's
    // error is reported as is, with no index added.
    check_decoding<std::vector<PortInfo>>({
        {"empty list", json::array(), ""},
        {"map", json::object(), "invalid type: map, expected a sequence"},
        {"bad port", json::array({json::array({70000, 6633, ""})}),
         "invalid value: integer `70000`, expected u16"},
        {"short element", json::array({json::array({6633, 6633})}),
         "invalid length 2, expected struct PortInfo with 3 elements"},
    });
    // Inside a list, an object element still reports its missing field by name.
    check_decoding<std::vector<TransmitPacket>>({
        {"missing message", json::array({{{"conntype", 1}, {"ip", "a"}}}), "missing field `message`"},
    });
    // The decode result tests as true on success. FileInfo's positional order is path, encoding,
    // text.
    auto entry = decode<FileInfo>(json::array({"p", "utf-8", "t"}));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry.value().path, "p");
    EXPECT_EQ(entry.value().encoding, "utf-8");
    EXPECT_EQ(entry.value().text, "t");
}

// Each test gets a fresh bridge filled from a new AppState, so state such as open session logs
// does not carry over from one test to the next.
class Commands : public ::testing::Test {
protected:
    Commands() { add_program_commands(bridge_, AppState::create()); }
    CommandBridge bridge_;
};

struct RefusalCase {
    const char* command;
    json args;
    std::string error;
};

// Names match exactly, with no case folding or trimming. Argument errors take the form "invalid
// args `key` for command `name`: reason". Keys are checked in the handler's own order, so the
// first missing or bad key is reported even when later ones are wrong too: start_http_server with
// a bad port and a fractional count reports html. Failures raised after decoding, such as an
// unknown log or direction, use the Operation|Kind|detail form instead.
TEST_F(Commands, RefuseUnknownNamesAndBadArgumentsWithTheirTexts) {
    const std::vector<RefusalCase> cases = {
        {"Add_log", {{"entry", {2, "x"}}}, "command Add_log not found"},
        {"add_log ", {{"entry", {2, "x"}}}, "command add_log  not found"},
        {"", json::object(), "command  not found"},
        {"add_log", json::object(),
         "invalid args `entry` for command `add_log`: command add_log missing required key entry"},
        {"add_log",
         {{"entry", json::array({1})}},
         "invalid args `entry` for command `add_log`: invalid length 1, expected struct LogEntry with 2 "
         "elements"},
        {"load_text_file",
         {{"file", "x"}},
         "invalid args `path` for command `load_text_file`: command load_text_file missing required key "
         "path"},
        {"start_http_server",
         {{"html", "h"}, {"port", 70000}, {"count", 1}, {"json", "{}"}},
         "invalid args `port` for command `start_http_server`: invalid value: integer `70000`, expected u16"},
        {"start_http_server",
         {{"html", "h"}, {"port", -1}, {"count", 1}, {"json", "{}"}},
         "invalid args `port` for command `start_http_server`: invalid value: integer `-1`, expected u16"},
        {"start_http_server",
         {{"port", 70000}, {"count", 1.5}},
         "invalid args `html` for command `start_http_server`: command start_http_server missing required "
         "key html"},
        {"start_http_server",
         {{"html", "h"}, {"port", 80}, {"count", 1.5}},
         "invalid args `count` for command `start_http_server`: invalid type: floating point `1.5`, expected "
         "i64"},
        {"update_http_content",
         {{"count", 1}},
         "invalid args `json` for command `update_http_content`: command update_http_content missing "
         "required key json"},
        {"try_bind_network",
         {{"conn", "x"}, {"ports", 1}},
         "invalid args `conn` for command `try_bind_network`: invalid type: string \"x\", expected struct "
         "SettingsConnection"},
        {"try_bind_network",
         {{"conn", {{"ip", "1.2.3.4"}}}},
         "invalid args `ports` for command `try_bind_network`: command try_bind_network missing required key "
         "ports"},
        {"try_send_message",
         {{"transmits", json::object()}},
         "invalid args `transmits` for command `try_send_message`: invalid type: map, expected a sequence"},
        {"save_text_file",
         {{"file", {{"path", "p"}, {"text", "t"}}}},
         "invalid args `file` for command `save_text_file`: missing field `encoding`"},
        {"set_zoom_api",
         {{"uri", nullptr}},
         "invalid args `uri` for command `set_zoom_api`: invalid type: null, expected a string"},
        {"send_zoom_caption", json::object(),
         "invalid args `message` for command `send_zoom_caption`: command send_zoom_caption missing required "
         "key message"},
        {"write_session_log",
         {{"log", "chat"}, {"folder", ""}, {"name", "a.log"}, {"at", 0}, {"lines", 0}},
         "invalid args `text` for command `write_session_log`: command write_session_log missing required "
         "key text"},
        {"write_session_log",
         {{"log", "chat"}, {"folder", ""}, {"name", "a.log"}, {"at", 1.5}, {"text", ""}, {"lines", 0}},
         "invalid args `at` for command `write_session_log`: invalid type: floating point `1.5`, expected "
         "i64"},
        {"write_session_log",
         {{"log", "chat"}, {"folder", ""}, {"name", "a.log"}, {"at", 0}, {"text", ""}},
         "invalid args `lines` for command `write_session_log`: command write_session_log missing required "
         "key lines"},
        {"write_session_log",
         {{"log", "main"}, {"folder", ""}, {"name", "a.log"}, {"at", 0}, {"text", ""}, {"lines", 0}},
         "SessionLog.write|IllegalArgument|unknown log \"main\""},
        {"save_session_log_as",
         {{"log", "chat"}, {"name", "a.log"}, {"at", 0}},
         "invalid args `text` for command `save_session_log_as`: command save_session_log_as missing "
         "required key text"},
        {"save_session_log_as",
         {{"log", "main"}, {"name", "a.log"}, {"at", 0}, {"text", ""}},
         "SessionLog.save_as|IllegalArgument|unknown log \"main\""},
        {"check_session_log", {{"log", "main"}}, "SessionLog.check|IllegalArgument|unknown log \"main\""},
        {"read_session_log",
         {{"log", "chat"}, {"at", 0}, {"lines", 1}, {"direction", "up"}},
         "SessionLog.read|IllegalArgument|unknown direction \"up\""},
        {"close_session_log",
         {{"log", "Display"}, {"folder", ""}, {"name", "a.log"}},
         "SessionLog.close|IllegalArgument|unknown log \"Display\""},
        {"remove_session_log", json::object(),
         "invalid args `log` for command `remove_session_log`: command remove_session_log missing required "
         "key log"},
    };
    for (const auto& c : cases) {
        auto got = call(bridge_, c.command, c.args);
        EXPECT_FALSE(got.ok) << c.command;
        EXPECT_EQ(got.error, c.error) << c.command;
    }
}

// Levels come from the entry itself: 2 is logged as Info and 4 as Error, whether the entry arrives
// as an array or as an object with an extra key. A refused entry produces no log line at all.
TEST_F(Commands, AddLogForwardsEntriesAndLogsNothingWhenRefused) {
    std::vector<std::pair<mylog::Level, std::string>> seen;
    // Only lines starting with "entry:" are kept, so the count covers just these three calls.
    mylog::set_log_observer_for_test([&](mylog::Level l, std::string_view, std::string_view m) {
        if (m.starts_with("entry:")) seen.emplace_back(l, std::string(m));
    });
    auto as_array = call(bridge_, "add_log", {{"entry", {2, "entry: array"}}});
    auto as_object =
        call(bridge_, "add_log", {{"entry", {{"level", 4}, {"message", "entry: object"}, {"x", 1}}}});
    auto refused = call(bridge_, "add_log", {{"entry", {{"level", 2.5}, {"message", "entry: refused"}}}});
    // Cleared before the checks, because the observer writes to seen by reference and must not run
    // once seen is gone.
    mylog::set_log_observer_for_test({});

    EXPECT_TRUE(as_array.ok);
    // add_log answers null on success.
    EXPECT_TRUE(as_array.value.is_null());
    EXPECT_TRUE(as_object.ok);
    EXPECT_EQ(refused.error,
              "invalid args `entry` for command `add_log`: invalid type: floating point `2.5`, expected i32");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(mylog::Level::Info, std::string("entry: array")));
    EXPECT_EQ(seen[1], std::make_pair(mylog::Level::Error, std::string("entry: object")));
}

// save_text_file encodes the UTF-8 text into the named encoding before writing it, ignores the
// extra changed key and answers null. load_text_file answers a FileInfo object with keys path,
// encoding and text, in that order, with the text decoded back to UTF-8.
TEST_F(Commands, TextFilesTravelAsFileInfoObjects) {
    test::TempDir dir;
    const std::string path = dir / "a.txt";
    auto saved = call(
        bridge_, "save_text_file",
        {{"file", {{"path", path}, {"encoding", "shift_jis"}, {"text", "\xE3\x81\x82"}, {"changed", true}}}});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(saved.value.is_null());
    EXPECT_EQ(test::read_file(path), "\x82\xA0");

    auto loaded = call(bridge_, "load_text_file", {{"path", path}});
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // dump() of an ordered_json keeps insertion order, so this also checks the key order the
    // handler builds.
    EXPECT_EQ(loaded.value.dump(), R"({"path":")" + path + R"(","encoding":"shift_jis","text":"あ"})");

    auto missing = call(bridge_, "load_text_file", {{"path", dir / "none.txt"}});
    // The error text carries the operation, an error kind, and the OS message with its errno.
    EXPECT_EQ(missing.error, "File::open|NotFound|No such file or directory (os error 2)");
}

// A file that is not there, such as the default settings file at the first
// start, is an info line; a file that is there but cannot be read is a
// warning.
TEST_F(Commands, ALoadedFileThatIsNotThereLogsInfoAndOtherFailuresWarn) {
    test::TempDir dir;
    std::vector<std::pair<mylog::Level, std::string>> seen;
    mylog::set_log_observer_for_test([&](mylog::Level l, std::string_view, std::string_view m) {
        // Only lines starting with "File" are kept, which are the lines for these two failed
        // loads.
        if (m.starts_with("File")) seen.emplace_back(l, std::string(m));
    });
    auto missing = call(bridge_, "load_text_file", {{"path", dir / "tavuro2.tv2"}});
    auto folder = call(bridge_, "load_text_file", {{"path", dir.path()}});
    mylog::set_log_observer_for_test({});

    EXPECT_EQ(missing.error, "File::open|NotFound|No such file or directory (os error 2)");
    EXPECT_EQ(folder.error, "File::open|IsADirectory|Is a directory (os error 21)");
    ASSERT_EQ(seen.size(), 2u);
    // The logged message is exactly the error text sent back to the page; only the level differs
    // between the two cases.
    EXPECT_EQ(seen[0], std::make_pair(mylog::Level::Info, missing.error));
    EXPECT_EQ(seen[1], std::make_pair(mylog::Level::Warn, folder.error));
}

// The page parses the text it is handed, so the keys of every record it
// receives are in the order the text has them: the record's field order.
TEST_F(Commands, AnswersReachThePageAsTextWithRecordKeysInFieldOrder) {
    test::TempDir dir;
    test::write_file(dir / "a.txt", "caption");
    auto loaded = call(bridge_, "load_text_file", {{"path", dir / "a.txt"}});
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // envelope_text wraps a success as {"ok": value} and a failure as {"err": text}, keeping the
    // record's field order.
    EXPECT_EQ(envelope_text(Answer(loaded.value)),
              R"({"ok":{"path":")" + dir / "a.txt" + R"(","encoding":"utf-8","text":"caption"}})");

    // The network interface list depends on the machine, so only the key order of each entry is
    // checked. The text is parsed back with ordered_json to keep that order, and an empty list
    // passes without checking anything.
    auto nics = call(bridge_, "enumerate_nics", json::object());
    ASSERT_TRUE(nics.ok) << nics.error;
    auto parsed = nlohmann::ordered_json::parse(envelope_text(Answer(nics.value)));
    for (const auto& nic : parsed.at("ok")) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : nic.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "ip", "netmask", "broadcast"}));
    }

    EXPECT_EQ(envelope_text(Answer(make_error("File::open|NotFound|gone"))),
              R"({"err":"File::open|NotFound|gone"})");
    EXPECT_EQ(envelope_text(Answer(nlohmann::ordered_json("a\xFF\x01"))),
              "{\"ok\":\"a\xEF\xBF\xBD\\u0001\"}");
}

// write_session_log answers the byte length of the log so far: 7 + 1 + 4 + 4 = 16 here. The answer
// comes from a thread other than the test's own.
TEST_F(Commands, SessionLogsAreWrittenReadBackAndClosedOffTheWindowThread) {
    test::TempDir dir;
    const auto window = std::this_thread::get_id();
    auto written = call(bridge_, "write_session_log",
                        {{"log", "display"},
                         {"folder", dir.path()},
                         {"name", "live.log"},
                         {"at", 0},
                         {"text", "# head\n\nabc\ndef\n"},
                         {"lines", 2}});
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.value, 16);
    EXPECT_NE(written.thread, window);

    // Reading one line backward from offset 16 yields the last line, "def\n", which spans bytes 12
    // to 16.
    auto read = call(bridge_, "read_session_log",
                     {{"log", "display"}, {"at", 16}, {"lines", 1}, {"direction", "backward"}});
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(envelope_text(Answer(read.value)), R"({"ok":{"start":12,"end":16,"text":"def\n"}})");

    // Closing writes the whole running log to folder/name and answers that path.
    auto closed = call(bridge_, "close_session_log",
                       {{"log", "display"}, {"folder", dir.path()}, {"name", "final.log"}});
    ASSERT_TRUE(closed.ok) << closed.error;
    EXPECT_EQ(closed.value, dir / "final.log");
    EXPECT_EQ(test::read_file(dir / "final.log"), "# head\n\nabc\ndef\n");
    auto removed = call(bridge_, "remove_session_log", {{"log", "chat"}});
    EXPECT_TRUE(removed.ok) << removed.error;

    // After remove_session_log, the check answers 0 for the chat log.
    auto checked = call(bridge_, "check_session_log", {{"log", "chat"}});
    ASSERT_TRUE(checked.ok) << checked.error;
    EXPECT_EQ(checked.value, 0);
}

// Save as writes where the operator chose in the host's own dialog, never
// where the page says: a path from the page is refused whatever it names,
// and nothing is written there; the dialog's choice gets the whole log, and
// the running file stays.
TEST(SessionLogSaveAs, WritesOnlyWhereTheHostsDialogChose) {
    test::TempDir home, dir;
    // HOME and XDG_DOCUMENTS_DIR point into the temporary home, so the dialog's default path lands
    // there, as the offered paths show.
    test::ScopedEnv home_env("HOME", home.path());
    test::ScopedEnv xdg("XDG_DOCUMENTS_DIR", home / "Documents");
    const auto window = std::this_thread::get_id();
    CommandBridge bridge;
    auto ends = add_program_commands(bridge, AppState::create());
    std::vector<std::string> offered;
    std::vector<nlohmann::json> offered_labels;
    std::optional<std::string> choice;
    // The dialog hook records the default path and labels it is offered, then answers at once with
    // whatever choice holds; nullopt means cancelled.
    ends.set_save_dialog([&](const std::string& default_path, const nlohmann::json& labels, auto chosen) {
        offered.push_back(default_path);
        offered_labels.push_back(labels);
        chosen(choice);
    });
    const std::string running = dir / "live.log";
    ASSERT_TRUE(call(bridge, "write_session_log",
                     {{"log", "display"},
                      {"folder", dir.path()},
                      {"name", "live.log"},
                      {"at", 0},
                      {"text", "# head\n\none\n"},
                      {"lines", 1}})
                    .ok);
    // The link points at a file that does not exist yet; the exists check below shows nothing was
    // created through it.
    fs::create_symlink(home / "target.txt", dir / "link.log");
    // Every path is refused with the same text, whatever it names: the running log, a file outside
    // the folder, a link, a path with "..", or a relative path.
    const std::vector<std::string> paths = {
        running,        home / ".bashrc", dir / "link.log", dir / "sub/../escaped.log",
        "relative.log", "/tmp/../x.log",
    };
    for (const auto& path : paths) {
        auto refused =
            call(bridge, "save_session_log_as",
                 {{"log", "display"}, {"path", path}, {"name", "a.log"}, {"at", 12}, {"text", "x\n"}});
        EXPECT_FALSE(refused.ok) << path;
        EXPECT_EQ(
            refused.error,
            "invalid args `path` for command `save_session_log_as`: the file is chosen in the host's save "
            "dialog")
            << path;
    }
    // The name must be a plain file name; "../a.log" is refused before any dialog is offered.
    auto named = call(bridge, "save_session_log_as",
                      {{"log", "display"}, {"name", "../a.log"}, {"at", 12}, {"text", "x\n"}});
    EXPECT_EQ(named.error, "SessionLog.save_as|IllegalArgument|file name \"../a.log\" is not a plain name");
    // All of the refusals above are answered without offering a dialog and without writing any
    // file.
    EXPECT_TRUE(offered.empty()) << "no dialog for a refused call";
    EXPECT_FALSE(fs::exists(home / ".bashrc"));
    EXPECT_FALSE(fs::exists(home / "target.txt"));
    EXPECT_FALSE(fs::exists(dir / "escaped.log"));
    EXPECT_FALSE(fs::exists("relative.log"));
    EXPECT_EQ(test::read_file(running), "# head\n\none\n");

    // Cancelled: null, nothing written, the log still open.
    auto cancelled = call(bridge, "save_session_log_as",
                          {{"log", "display"}, {"name", "a.log"}, {"at", 12}, {"text", "x\n"}});
    ASSERT_TRUE(cancelled.ok) << cancelled.error;
    EXPECT_TRUE(cancelled.value.is_null());
    choice = dir / "chosen.log";
    // The chosen file gets the running log's content followed by the text, so it holds the whole
    // log while the running file is left as it was. replace_label is not text, so it is left out
    // of the labels the dialog receives.
    auto saved = call(bridge, "save_session_log_as",
                      {{"log", "display"},
                       {"name", "log_2_display.log"},
                       {"at", 12},
                       {"text", "two\n# end\n"},
                       {"accept_label", "保存"},
                       {"cancel_label", "キャンセル"},
                       {"replace_label", 7}});
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.value, dir / "chosen.log");
    EXPECT_NE(saved.thread, window);
    EXPECT_EQ(test::read_file(dir / "chosen.log"), "# head\n\none\ntwo\n# end\n");
    EXPECT_EQ(test::read_file(running), "# head\n\none\n");
    // Each default path is the documents folder joined with the name the page sent.
    EXPECT_EQ(offered,
              (std::vector<std::string>{home / "Documents/a.log", home / "Documents/log_2_display.log"}));
    // The buttons as the page names them in the window's language; a label
    // that is no text is left to GTK.
    EXPECT_EQ(offered_labels.back(),
              (nlohmann::json{{"accept_label", "保存"}, {"cancel_label", "キャンセル"}}));
}

// get_log_directory answers XDG_CONFIG_HOME joined with "tavuro2". enumerate_fonts answers a
// non-empty array of strings, so the machine running the test needs at least one font.
TEST_F(Commands, LogFolderAndFontsAnswerWithPlainValues) {
    test::TempDir home;
    test::ScopedEnv xdg("XDG_CONFIG_HOME", home.path());
    auto folder = call(bridge_, "get_log_directory", json::object());
    ASSERT_TRUE(folder.ok);
    EXPECT_EQ(folder.value, home.path() + "/tavuro2");

    auto fonts = call(bridge_, "enumerate_fonts", json::object());
    ASSERT_TRUE(fonts.ok) << fonts.error;
    ASSERT_TRUE(fonts.value.is_array());
    EXPECT_FALSE(fonts.value.empty());
    for (const auto& name : fonts.value) EXPECT_TRUE(name.is_string());
}

// A large file is read and decoded while the window goes on answering.
TEST_F(Commands, FileLoadsAnswerFromAThreadOtherThanTheWindows) {
    test::TempDir dir;
    test::write_file(dir / "a.txt", "caption");
    auto loaded = call(bridge_, "load_text_file", {{"path", dir / "a.txt"}});
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // Compared with the test's own thread, which is the one that called dispatch.
    EXPECT_NE(loaded.thread, std::this_thread::get_id());
}

// Both calls are dispatched before waiting. The test relies on the worker answering in dispatch
// order, which makes got[0] the set_zoom_api answer. Even an argument refusal is answered from the
// worker, so decoding happens there too.
TEST_F(Commands, ZoomCommandsAnswerFromTheWorkerThread) {
    Recorder r;
    bridge_.dispatch("set_zoom_api", {{"uri", 7}}, r.reply());
    bridge_.dispatch("send_zoom_caption", {{"message", 7}}, r.reply());
    auto got = r.wait(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].error,
              "invalid args `uri` for command `set_zoom_api`: invalid type: integer `7`, expected a string");
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
    EXPECT_NE(got[1].thread, std::this_thread::get_id());
}

// A gate a test opens by hand; waits are bounded.
class Gate {
public:
    // open_ is set under the lock before notifying, so a wait that starts later still sees the
    // gate open.
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns false if 60 seconds pass with the gate still shut, so a test that asserts on it
    // fails instead of hanging.
    bool wait() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A Zoom exchange may hang for its 30 s: it holds up neither the window
// thread nor the reading of a file.
TEST(Bridge, AWorkerCallHoldsUpNeitherWindowThreadCallsNorFileReads) {
    CommandBridge bridge;
    Gate started, release;
    // slow blocks its worker until release opens. Waiting on started makes sure slow is running
    // before the other two calls go out.
    bridge.add(
        "slow",
        [&](const Call&) -> Answer {
            started.open();
            release.wait();
            return nlohmann::ordered_json("slow done");
        },
        RunOn::Worker);
    // With no RunOn given, quick is answered on the thread that dispatches it.
    bridge.add("quick", [](const Call&) -> Answer { return nlohmann::ordered_json("quick done"); });
    bridge.add(
        "read", [](const Call&) -> Answer { return nlohmann::ordered_json("read done"); }, RunOn::FileWorker);

    Recorder slow;
    bridge.dispatch("slow", json::object(), slow.reply());
    ASSERT_TRUE(started.wait());
    // Answered while "slow" still runs.
    EXPECT_EQ(call(bridge, "quick", json::object()).value, "quick done");
    EXPECT_EQ(call(bridge, "read", json::object()).value, "read done");
    // Opened only after both other calls have been answered: if quick or read had to wait for
    // slow's thread, call would time out before reaching this line.
    release.open();
    auto got = slow.wait(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, "slow done");
}

// Each dispatch gets exactly one answer. An exception becomes "name failed: what()". A second
// reply from a deferred handler is dropped, since a second answer would make the size check fail.
// A Reply that is never called still yields "name was not answered".
TEST(Bridge, AnswersEveryCallExactlyOnce) {
    CommandBridge bridge;
    bridge.add("throws", [](const Call&) -> Answer { throw std::runtime_error("boom"); });
    bridge.add_deferred("twice", [](const Call&, Reply reply) {
        reply(nlohmann::ordered_json(1));
        reply(nlohmann::ordered_json(2));
    });
    bridge.add_deferred("never", [](const Call&, Reply) {});
    bridge.add("args",
               [](const Call& call) -> Answer { return nlohmann::ordered_json(call.args().is_object()); });
    // refuse blocks one exact name and refuse_prefix blocks every name that starts with the
    // prefix; fs.removeX matches neither, so it falls through to "not found".
    bridge.refuse("fs.remove");
    bridge.refuse_prefix("notification.");

    struct Row {
        const char* name;
        json args;
        std::optional<nlohmann::ordered_json> value;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"throws", json::object(), std::nullopt, "throws failed: boom"},
        {"twice", json::object(), nlohmann::ordered_json(1), ""},
        {"never", json::object(), std::nullopt, "never was not answered"},
        {"args", json::array(), nlohmann::ordered_json(true), ""},  // a non-object counts as no arguments
        {"fs.remove", json::object(), std::nullopt, "fs.remove not allowed"},
        {"notification.send", json::object(), std::nullopt, "notification.send not allowed"},
        {"fs.removeX", json::object(), std::nullopt, "command fs.removeX not found"},
    };
    for (const auto& row : rows) {
        Recorder r;
        bridge.dispatch(row.name, row.args, r.reply());
        auto got = r.wait(1);
        ASSERT_EQ(got.size(), 1u) << row.name;
        if (row.value) {
            EXPECT_TRUE(got[0].ok) << row.name;
            EXPECT_EQ(got[0].value, *row.value) << row.name;
        } else {
            EXPECT_EQ(got[0].error, row.error) << row.name;
        }
    }
}

// One handler under several names, on either thread: each refusal names the
// command that was called.
TEST(Bridge, ArgumentRefusalsNameTheCommandTheTableHoldsTheHandlerUnder) {
    CommandBridge bridge;
    auto needs_text = [](const Call& call) -> Answer {
        // call.arg reports only the reason. The bridge adds the "invalid args ... for command"
        // prefix with the name the call came in under, whether the handler ran on the dispatching
        // thread, on the worker, or deferred.
        auto text = call.arg<std::string>("text");
        if (!text) return make_error(text.error());
        return nlohmann::ordered_json(text.value());
    };
    bridge.add("first", needs_text);
    bridge.add("second", needs_text, RunOn::Worker);
    bridge.add_deferred("third", [&](const Call& call, Reply reply) { reply(needs_text(call)); });
    for (const char* name : {"first", "second", "third"}) {
        Recorder r;
        bridge.dispatch(name, json{{"text", 7}}, r.reply());
        auto got = r.wait(1);
        ASSERT_EQ(got.size(), 1u) << name;
        EXPECT_EQ(got[0].error, "invalid args `text` for command `" + std::string(name) +
                                    "`: invalid type: integer `7`, expected a string")
            << name;
    }
}

// A second registration of a name keeps the first and is reported, so the
// start-up stops instead of serving whichever came last.
TEST(Bridge, ANameRegisteredTwiceKeepsTheFirstAndFailsTheTableCheck) {
    auto answering = [](const char* text) {
        return [text](const Call&) -> Answer { return nlohmann::ordered_json(text); };
    };
    struct Row {
        const char* what;
        std::function<void(CommandBridge&)> fill;
        std::string error;  // empty: the table is sound
    };
    // check_table reports every fault it finds, joined by "; ". Refusing the same name twice also
    // counts as registered twice, and a refused prefix clashes with any served name under it.
    const std::vector<Row> rows = {
        {"each name once",
         [&](CommandBridge& b) {
             b.add("cmd", answering("first"));
             b.add("other", answering("other"));
             b.refuse("fs.remove");
             b.refuse_prefix("notification.");
         },
         ""},
        {"added twice",
         [&](CommandBridge& b) {
             b.add("cmd", answering("first"));
             b.add("cmd", answering("second"), RunOn::Worker);
         },
         "command table: cmd is registered twice"},
        {"added, then deferred",
         [&](CommandBridge& b) {
             b.add("cmd", answering("first"));
             b.add_deferred("cmd", [](const Call&, Reply reply) { reply(nlohmann::ordered_json("second")); });
         },
         "command table: cmd is registered twice"},
        {"served and refused",
         [&](CommandBridge& b) {
             b.refuse("cmd");
             b.add("cmd", answering("first"));
         },
         "command table: cmd is both served and refused"},
        {"served under a refused prefix, and two faults at once",
         [&](CommandBridge& b) {
             b.add("cmd", answering("first"));
             b.add("notification.send", answering("sent"));
             b.refuse_prefix("notification.");
             b.refuse("fs.remove");
             b.refuse("fs.remove");
         },
         "command table: fs.remove is registered twice; notification.send is both served and refused"},
    };
    for (const auto& row : rows) {
        CommandBridge bridge;
        row.fill(bridge);
        auto checked = bridge.check_table();
        if (row.error.empty()) {
            EXPECT_TRUE(checked.ok()) << row.what << ": " << (checked.ok() ? "" : checked.error());
        } else {
            ASSERT_FALSE(checked.ok()) << row.what;
            EXPECT_EQ(checked.error(), row.error) << row.what;
        }
        // Every row serves cmd first with "first". Dispatch always reaches that first
        // registration, even where cmd was refused before being added.
        EXPECT_EQ(call(bridge, "cmd", json::object()).value, "first") << row.what;
    }
}

// The headless part of the program's table, as the start-up fills it.
TEST(Bridge, TheProgramsCommandsAndServicesEachHaveOneName) {
    test::TempDir dir;
    CommandBridge bridge;
    add_program_commands(bridge, AppState::create());
    // add_headless_services is built on a FileScope over the temporary folder. The table check
    // confirms that no service name collides with a program command or a refusal.
    add_headless_services(bridge,
                          ServiceContext{filesystem::FileScope(dir.path(), dir.path()), {}, "WebKitGTK"});
    auto checked = bridge.check_table();
    EXPECT_TRUE(checked.ok()) << (checked.ok() ? "" : checked.error());
}

}  // namespace
