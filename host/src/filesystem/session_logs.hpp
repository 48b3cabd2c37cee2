#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace tavuro::filesystem {

// The display log and the chat log of the running session, kept on disk as
// they grow so that a crash or a power cut loses at most what the page had
// not yet handed over. Each log is one UTF-8 file that the page writes
// through, piece by piece: a piece replaces everything from its offset on,
// since the end of the display log changes when a caption is taken back or
// filled in. Every piece is on the disk (fdatasync) before its call returns.
//
// Where a file goes: into the folder the page names (the setting
// misc_log_path) or, when that is empty or cannot be written, into the
// program's folder "tavuro2" under Documents, made when a file first needs
// it. A name that is taken gets "-2", "-3", ... before its ".log", so that
// two programs logging into one folder never overwrite each other.
//
// A failure is logged (warning, target "tavuro2") once: further failures of
// the same log stay quiet until it is written again, which is logged too, so
// a full disk costs the log two lines however long it lasts.
//
// Each log also knows how many of its lines are not on disk: those of the
// last write that failed, until one succeeds, and, while its file is gone,
// all of them. They are what the program loses when it ends without the
// page's shut-down.
//
// A file that is gone (its folder removed or renamed, another file under
// its name) is noticed at the next write, check or close: a new file where
// it was (the folder made again) or else under Documents takes everything
// the old one held, which the still open descriptor reads; one warning
// says so. Until a new file can be made, the log's pieces go on into the
// old descriptor, so that nothing is lost for a later try or for Save as,
// and every write fails.
//
// Not thread-safe: the program calls it from one thread; only
// unwritten_lines may be asked from any other.
class SessionLogs {
public:
    enum class Kind { Display, Chat };
    enum class Direction { Forward, Backward };

    // "display" or "chat".
    static std::optional<Kind> parse_kind(std::string_view name);
    // A file's name without a folder: what the page may name a log.
    static bool is_plain_name(const std::string& name);
    // "forward" or "backward".
    static std::optional<Direction> parse_direction(std::string_view name);

    // A run of whole lines of a file: the bytes [start, end) as text.
    struct Chunk {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::string text;
    };

    // At most this much text is read at once; a line longer than that is
    // cut at a character's edge.
    static constexpr std::int64_t READ_LIMIT = 1 << 20;

    explicit SessionLogs(std::string documents_dir);
    SessionLogs(const SessionLogs&) = delete;
    SessionLogs& operator=(const SessionLogs&) = delete;

    // Cuts the log's file at byte `at` (an offset past its end counts as
    // its end) and writes `text` there; gives the file's new size. A write
    // that fails leaves the file cut at `at`, without a part of `text`. The
    // first write creates the file `name` (a plain name, no folder); a
    // `folder` other than the one named before moves the file there (and
    // the file stays where it is when it cannot be moved). `lines` is how
    // many lines of the log the text holds (the heading not counted): when
    // the write fails, they are the log's lines not on disk. Error texts:
    // "SessionLog.write|IllegalArgument|offset {at} is negative",
    // "SessionLog.write|IllegalArgument|file name \"{name}\" is not a plain name",
    // "File::create|{kind}|{os message}", "fs::create_dir|{kind}|{os message}",
    // "file.set_len|{kind}|{os message}", "file.write_all|{kind}|{os message}",
    // "file.sync_data|{kind}|{os message}"; for a file gone and not made
    // anew, the failure to make it ("fs::create_dir|...", "File::create|...").
    Result<std::int64_t> write(Kind kind, std::string_view folder, const std::string& name, std::int64_t at,
                               std::string_view text, std::int64_t lines);

    // Up to `lines` whole lines (each ending in "\n", the file's last one
    // also without) after `at` (Forward) or before it (Backward), at most
    // READ_LIMIT bytes; an offset past the end counts as the end. Error
    // texts: "SessionLog.read|IllegalArgument|offset {at} is negative",
    // "SessionLog.read|IllegalArgument|line count {lines} is not positive",
    // "SessionLog.read|NotFound|no {display|chat} log is written",
    // "file.read_at|{kind}|{os message}".
    Result<Chunk> read(Kind kind, std::int64_t at, std::int64_t lines, Direction direction) const;

    // Gives the log's file its final name `name` in `folder` (moving it
    // there as write does) and closes it; gives its path. Error texts:
    // "SessionLog.close|NotFound|no {display|chat} log is written", the
    // name's refusal, "fs::rename|{kind}|{os message}".
    Result<std::string> close(Kind kind, std::string_view folder, const std::string& name);

    // Makes sure the log's file is still where its path says, making it
    // anew when it is gone and can be; gives the log's lines not on disk
    // (0 when the file holds everything handed over).
    Result<std::int64_t> check(Kind kind);

    // Removes the log's file, if there is one, and closes it. Error text:
    // "fs::remove_file|{kind}|{os message}".
    Result<void> remove(Kind kind);

    // The whole log as its file would have held it, at `path` (a full path,
    // as the operator chose it in the host's save dialog): the file's first
    // `at` bytes (none without a file), then `text`, written to a temporary
    // file and renamed over the entry (an existing file is replaced, the
    // dialog has asked; a link by that name is replaced, not followed).
    // The running file stays as it stood, and the log is closed. Gives the
    // path. Error texts:
    // "SessionLog.save_as|IllegalArgument|offset {at} is negative",
    // "SessionLog.save_as|IllegalArgument|path \"{path}\" is not a file's full path",
    // "SessionLog.save_as|NotFound|no {display|chat} log is written" (an
    // offset past 0 without a file), "file.read_at|{kind}|{os message}",
    // "File::create|{kind}|{os message}", "file.write_all|{kind}|{os message}".
    Result<std::string> save_as(Kind kind, const std::string& path, std::int64_t at, std::string_view text);

    // The page that wrote the logs has ended: each file is left as it
    // stands (its running name, no closing line) for a new page to start
    // files of its own rather than cut these. Each log's lines not on disk
    // are logged as lost, "{n} lines of the {display|chat} log could not be
    // written and are lost ({why})", and where the file stays.
    void let_go(std::string_view why);

    // Logs each log's lines not on disk as let_go does, for an exit without
    // the page's shut-down. May be called from any thread.
    void report_unwritten(std::string_view why) const;

    // The log's lines not on disk; any thread.
    std::int64_t unwritten_lines(Kind kind) const { return log(kind).unwritten.load(); }

    // The path of the log's file; nullopt while there is none.
    std::optional<std::string> path(Kind kind) const;

private:
    struct Open {
        UniqueFd file;
        UniqueFd folder;          // the folder that holds it (O_RDONLY | O_DIRECTORY)
        std::string folder_path;  // as it was named, for the log and path()
        std::string name;
        std::string asked_folder;      // the folder the page named last
        std::int64_t extra_lines = 0;  // the file's lines that are not the log's (its heading)
    };
    struct Place {
        UniqueFd folder;
        std::string path;
    };
    struct Log {
        std::optional<Open> open;
        bool failing = false;      // a failure has been logged and nothing written since
        std::int64_t pending = 0;  // the lines of the last write, when it failed
        std::atomic<std::int64_t> unwritten{0};
    };

    Log& log(Kind kind) { return logs_[static_cast<std::size_t>(kind)]; }
    const Log& log(Kind kind) const { return logs_[static_cast<std::size_t>(kind)]; }

    Result<Place> place_for(std::string_view folder) const;
    // Documents/tavuro2, where a log goes when no folder is chosen.
    std::string program_folder() const;
    Result<Place> documents_place() const;
    Result<void> create(Kind kind, std::string_view folder, const std::string& name);
    Result<void> move(Open& open, Place place, const std::string& name);
    Result<Place> where_it_was(const std::string& folder_path) const;
    Result<void> remake(Kind kind);
    Result<void> keep_reachable(Kind kind);
    std::int64_t lines_in_file(Kind kind) const;
    void count_unwritten(Kind kind, bool file_lost);
    void relocate(Kind kind, std::string_view folder, const std::string& name);
    void note(Kind kind, const Result<void>& outcome);
    void note_failure(Kind kind, const std::string& text);

    std::string documents_dir_;
    std::array<Log, 2> logs_;
};

}  // namespace tavuro::filesystem
