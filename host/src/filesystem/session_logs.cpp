/*
 * Keeps the display and chat session logs on disk while the page writes them, each kind in its own
 * Log reached through log(kind): an open file, its folder's descriptor and path, its name, the
 * folder that was asked for, and counts of lines not on disk. write opens the file on the first
 * call, and on later calls first checks that the path still names the file (remaking it from the
 * open descriptor if not) and moves it when the asked folder changes, then cuts the file at the
 * offset and writes the piece. read pages through the file by lines in either direction; close
 * gives the file its final name, remove deletes it, save_as copies it to a chosen path and let_go
 * forgets both logs. A failure is logged once and the failing flag stays set until a success
 * clears it.
 */
#include "filesystem/session_logs.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/error_kind.hpp"
#include "filesystem/files.hpp"
#include "mylog/log_manager.hpp"

namespace tavuro::filesystem {
namespace {

// The subfolder under Documents that is used when no folder is given or the given one cannot be
// used.
constexpr const char* DOCUMENTS_FOLDER = "tavuro2";
// Names tried for one file before giving up: "x.log", "x-2.log", ...
constexpr int NAME_ATTEMPTS = 100;

// Only Display gives "display"; any other kind gives "chat".
const char* kind_name(SessionLogs::Kind kind) {
    return kind == SessionLogs::Kind::Display ? "display" : "chat";
}

// One trailing "/" or "\" is dropped, as the page joins a folder and a
// name; "/" itself stays.
std::string folder_text(std::string_view folder) {
    // "/a/b/" becomes "/a/b"; only one separator is dropped, so "/a//" becomes "/a/".
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
    return std::string(folder);
}

// The n-th name tried for `name`: the name itself, then "-n" before its
// extension.
std::string nth_name(const std::string& name, int n) {
    // nth_name("x.log", 3) is "x-3.log", nth_name("notes", 3) is "notes-3"; ".hidden" has its dot
    // at 0 and gives ".hidden-3"; "a.b.c" gives "a.b-3.c", since the last dot counts.
    if (n == 1) return name;
    const auto dot = name.rfind('.');
    const std::string suffix = "-" + std::to_string(n);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

bool same_folder(int a, int b) {
    struct stat sa {
    }, sb{};
    // Compared by device and inode, so two descriptors for one folder reached by different paths
    // count as the same.
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result<UniqueFd> open_folder(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return make_error(os_error_text("File::create", errno));
    return fd;
}

// A new file in the folder under the first free name; the name it got.
Result<std::pair<UniqueFd, std::string>> create_free(int folder, const std::string& name) {
    // O_EXCL makes each try atomic: a taken name fails with EEXIST and the next number is tried,
    // and O_NOFOLLOW keeps a link by that name from being opened. Any other error, or EEXIST on
    // the 100th name, ends the search with that error.
    for (int n = 1;; ++n) {
        std::string candidate = nth_name(name, n);
        UniqueFd fd(
            ::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.valid()) return std::pair(std::move(fd), std::move(candidate));
        if (errno != EEXIST || n == NAME_ATTEMPTS) return make_error(os_error_text("File::create", errno));
    }
}

Result<void> write_all_at(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        // pwrite at an explicit offset leaves the file position alone; short writes loop on, EINTR
        // retries, and a zero-byte write counts as EIO so the loop cannot spin.
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(os_error_text("file.write_all", errno));
        if (n == 0) return make_error(os_error_text("file.write_all", EIO));
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
    return success();
}

Result<std::string> read_at(int fd, off_t at, std::size_t count) {
    // The buffer is sized for count bytes; when the file ends sooner, pread returns 0, the loop
    // stops and the result is cut to what was read.
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::pread(fd, bytes.data() + got, count - got, at + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(os_error_text("file.read_at", errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// `origin` names the step in the error text, so the message matches the operation the caller was
// on.
Result<std::int64_t> size_of(int fd, std::string_view origin) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return make_error(os_error_text(origin, errno));
    return static_cast<std::int64_t>(st.st_size);
}

bool is_continuation(char c) {
    // A UTF-8 continuation byte has the form 10xxxxxx.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Renames the entry without replacing one that exists: EEXIST when the name
// is taken.
int rename_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only EINVAL, taken as the flag being unsupported, leads to the test below; any other failure
    // returns -1 with errno as renameat2 set it.
    if (errno != EINVAL) return -1;
    // A file system without RENAME_NOREPLACE: test first, then rename.
    if (::faccessat(to_dir, to.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    // renameat itself replaces a target silently, so the test above is what yields EEXIST on such
    // a file system.
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str());
}

// The lines of a text as the page counts them: each line break ends one,
// and a last line without one counts too.
std::int64_t count_lines(std::string_view text) {
    // "a\nb" counts 2 lines, "a\nb\n" also 2, and "" counts 0.
    const auto breaks = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
    return text.empty() || text.back() == '\n' ? breaks : breaks + 1;
}

// Whether the open file is still the one its path names. A folder removed
// (by a clean-up, a sync client, a mistaken rm) leaves it unlinked, a
// folder renamed takes it elsewhere, a folder made anew holds another file
// or none: every write would still succeed, into a file nobody finds.
bool reachable(int file, const std::string& path) {
    struct stat by_fd {
    }, by_name{};
    // A link count of 0 means the file has been unlinked while the descriptor keeps it open.
    if (::fstat(file, &by_fd) != 0 || by_fd.st_nlink == 0) return false;
    // lstat, so a symbolic link at the path does not count as the file; the match is by device and
    // inode.
    return ::lstat(path.c_str(), &by_name) == 0 && by_name.st_dev == by_fd.st_dev &&
           by_name.st_ino == by_fd.st_ino;
}

}  // namespace

bool SessionLogs::is_plain_name(const std::string& name) {
    // A plain name is a single path component, so it can only name an entry inside the chosen
    // folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<SessionLogs::Kind> SessionLogs::parse_kind(std::string_view name) {
    if (name == "display") return Kind::Display;
    if (name == "chat") return Kind::Chat;
    return std::nullopt;
}

std::optional<SessionLogs::Direction> SessionLogs::parse_direction(std::string_view name) {
    if (name == "forward") return Direction::Forward;
    if (name == "backward") return Direction::Backward;
    return std::nullopt;
}

SessionLogs::SessionLogs(std::string documents_dir) : documents_dir_(std::move(documents_dir)) {}

// The path is rebuilt from the folder path and the current name, so it follows every move and
// remake.
std::optional<std::string> SessionLogs::path(Kind kind) const {
    const auto& open = log(kind).open;
    if (!open) return std::nullopt;
    return open->folder_path + "/" + open->name;
}

std::string SessionLogs::program_folder() const {
    return documents_dir_ + "/" + DOCUMENTS_FOLDER;
}

Result<SessionLogs::Place> SessionLogs::documents_place() const {
    const std::string path = program_folder();
    // Documents and then its subfolder are made, one level each; an existing folder is fine, but a
    // missing parent of Documents fails here.
    for (const std::string& folder : {documents_dir_, path}) {
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return make_error(os_error_text("fs::create_dir", errno));
    }
    auto fd = open_folder(path);
    if (!fd) return make_error(fd.error());
    return Place{std::move(fd).value(), path};
}

Result<SessionLogs::Place> SessionLogs::place_for(std::string_view folder) const {
    // An empty folder means the program's folder under Documents.
    if (folder.empty()) return documents_place();
    std::string path = folder_text(folder);
    auto fd = open_folder(path);
    if (!fd) return make_error(fd.error());
    return Place{std::move(fd).value(), std::move(path)};
}

Result<void> SessionLogs::create(Kind kind, std::string_view folder, const std::string& name) {
    Log& l = log(kind);
    // Takes the place's folder by value and creates the file under the first free name there; the
    // Log is set only once the file exists.
    auto attempt = [&](Result<Place> place) -> Result<void> {
        if (!place) return make_error(place.error());
        auto file = create_free(place.value().folder.get(), name);
        if (!file) return make_error(file.error());
        // The last field holds the asked folder, not the place used, so a file that fell back to
        // Documents is not moved again on every later write that asks for the same folder.
        l.open = Open{std::move(file.value().first), std::move(place.value().folder), place.value().path,
                      std::move(file.value().second), folder_text(folder)};
        return success();
    };
    auto made = attempt(place_for(folder));
    if (!made && !folder.empty()) {
        // The page's own fall-back for a folder that cannot be written.
        if (!l.failing) mylog::warn(mylog::TARGET_APP, made.error());
        made = attempt(documents_place());
    }
    if (made) {
        mylog::info(mylog::TARGET_APP,
                    std::string("The ") + kind_name(kind) + " log is written as it grows to " + *path(kind));
    }
    return made;
}

// Moves the file to the first free nth name in the place. In the same folder, reaching the current
// name stops with nothing done: with the current name "x-2.log", an asked "x.log" and "x.log"
// taken, n = 2 yields "x-2.log" and returns.
Result<void> SessionLogs::move(Open& open, Place place, const std::string& name) {
    const bool same = same_folder(open.folder.get(), place.folder.get());
    for (int n = 1;; ++n) {
        std::string candidate = nth_name(name, n);
        if (same && candidate == open.name) return success();
        if (rename_noreplace(open.folder.get(), open.name, place.folder.get(), candidate) == 0) {
            // Makes the new name itself durable; nothing to report if it cannot be.
            ::fsync(place.folder.get());
            open.folder = std::move(place.folder);
            open.folder_path = std::move(place.path);
            open.name = std::move(candidate);
            return success();
        }
        // EEXIST tries the next name up to NAME_ATTEMPTS; EEXIST on the last try, like any other
        // error except EXDEV, is returned.
        if (errno == EEXIST && n < NAME_ATTEMPTS) continue;
        if (errno != EXDEV) return make_error(os_error_text("fs::rename", errno));
        break;
    }
    // Another file system: a copy under a free name, then the old file goes.
    auto copy = create_free(place.folder.get(), name);
    if (!copy) return make_error(copy.error());
    auto size = size_of(open.file.get(), "file.read_at");
    if (!size) return make_error(size.error());
    auto bytes = read_at(open.file.get(), 0, static_cast<std::size_t>(size.value()));
    if (!bytes) return make_error(bytes.error());
    auto written = write_all_at(copy.value().first.get(), bytes.value(), 0);
    if (written && ::fdatasync(copy.value().first.get()) != 0)
        written = make_error(os_error_text("file.sync_data", errno));
    if (!written) {
        ::unlinkat(place.folder.get(), copy.value().second.c_str(), 0);
        return written;
    }
    ::fsync(place.folder.get());
    ::unlinkat(open.folder.get(), open.name.c_str(), 0);
    open.file = std::move(copy.value().first);
    open.folder = std::move(place.folder);
    open.folder_path = std::move(place.path);
    open.name = std::move(copy.value().second);
    return success();
}

void SessionLogs::relocate(Kind kind, std::string_view folder, const std::string& name) {
    Log& l = log(kind);
    // Precondition: a file is open; l.open is dereferenced without a check.
    Open& open = *l.open;
    // The asked folder is recorded before the move, so a move that fails is not tried again on
    // each later write asking for the same folder.
    open.asked_folder = folder_text(folder);
    const std::string before = *path(kind);
    auto moved = [&](Result<Place> place) -> Result<void> {
        if (!place) return make_error(place.error());
        // Callers pass the file's current name, so it keeps that name in the new folder, numbered
        // when the name is taken there.
        return move(open, std::move(place).value(), name);
    };
    auto outcome = moved(place_for(folder));
    if (!outcome && !folder.empty()) {
        if (!l.failing) mylog::warn(mylog::TARGET_APP, outcome.error());
        outcome = moved(documents_place());
    }
    if (!outcome) {
        if (!l.failing) mylog::warn(mylog::TARGET_APP, outcome.error());
    } else if (*path(kind) != before) {
        mylog::info(mylog::TARGET_APP,
                    std::string("The ") + kind_name(kind) + " log moved to " + *path(kind));
    }
}

Result<SessionLogs::Place> SessionLogs::where_it_was(const std::string& folder_path) const {
    // The program's folder is recreated with Documents above it.
    if (folder_path == program_folder()) return documents_place();
    // The folder the operator chose, made again (one level) when it went.
    if (::mkdir(folder_path.c_str(), 0777) != 0 && errno != EEXIST)
        return make_error(os_error_text("fs::create_dir", errno));
    auto fd = open_folder(folder_path);
    if (!fd) return make_error(fd.error());
    return Place{std::move(fd).value(), folder_path};
}

// Precondition: a file is open. The log's bytes come from the old descriptor, which still reads
// even after the entry is unlinked, and go into a new file under the old name (numbered if taken);
// the Log's fields change only after the data is synced, so a failure keeps the old descriptor for
// a later try.
Result<void> SessionLogs::remake(Kind kind) {
    Log& l = log(kind);
    Open& open = *l.open;
    auto attempt = [&](Result<Place> place) -> Result<void> {
        if (!place) return make_error(place.error());
        // The old descriptor still holds every byte of the log.
        auto size = size_of(open.file.get(), "file.read_at");
        if (!size) return make_error(size.error());
        auto bytes = read_at(open.file.get(), 0, static_cast<std::size_t>(size.value()));
        if (!bytes) return make_error(bytes.error());
        auto made = create_free(place.value().folder.get(), open.name);
        if (!made) return make_error(made.error());
        auto written = write_all_at(made.value().first.get(), bytes.value(), 0);
        if (written && ::fdatasync(made.value().first.get()) != 0)
            written = make_error(os_error_text("file.sync_data", errno));
        if (!written) {
            ::unlinkat(place.value().folder.get(), made.value().second.c_str(), 0);
            return written;
        }
        ::fsync(place.value().folder.get());
        const std::string gone = *path(kind);
        open.file = std::move(made.value().first);
        open.folder = std::move(place.value().folder);
        open.folder_path = std::move(place.value().path);
        open.name = std::move(made.value().second);
        mylog::warn(mylog::TARGET_APP, std::string("The ") + kind_name(kind) + " log's file " + gone +
                                           " is gone; everything so far is written anew to " + *path(kind));
        return success();
    };
    auto made = attempt(where_it_was(open.folder_path));
    // No second try when the first place already was the program's folder.
    if (!made && open.folder_path != program_folder()) made = attempt(documents_place());
    return made;
}

Result<void> SessionLogs::keep_reachable(Kind kind) {
    Open& open = *log(kind).open;
    if (reachable(open.file.get(), open.folder_path + "/" + open.name)) return success();
    return remake(kind);
}

std::int64_t SessionLogs::lines_in_file(Kind kind) const {
    const Open& open = *log(kind).open;
    auto size = size_of(open.file.get(), "file.read_at");
    if (!size) return 0;
    auto bytes = read_at(open.file.get(), 0, static_cast<std::size_t>(size.value()));
    if (!bytes) return 0;
    // The heading lines counted at creation are left out: 12 lines in the file with 2 extra gives
    // 10; a failed size or read counts 0.
    return std::max<std::int64_t>(0, count_lines(bytes.value()) - open.extra_lines);
}

void SessionLogs::count_unwritten(Kind kind, bool file_lost) {
    Log& l = log(kind);
    // Unwritten lines are those of the last failed piece, plus, when the file is lost, every line
    // the file holds, since none of it can be found on disk.
    l.unwritten = l.pending + (file_lost && l.open ? lines_in_file(kind) : 0);
}

void SessionLogs::note_failure(Kind kind, const std::string& text) {
    Log& l = log(kind);
    // The warning is logged only on the change into failing; further failures stay quiet until
    // note sees a success.
    if (!l.failing) mylog::warn(mylog::TARGET_APP, text);
    l.failing = true;
}

void SessionLogs::note(Kind kind, const Result<void>& outcome) {
    Log& l = log(kind);
    if (!outcome) {
        note_failure(kind, outcome.error());
    } else if (l.failing) {
        l.failing = false;
        mylog::info(mylog::TARGET_APP, std::string("The ") + kind_name(kind) + " log is written again.");
    }
}

// Returns the offset just past the written piece, which the page passes as `at` next time.
Result<std::int64_t> SessionLogs::write(Kind kind, std::string_view folder, const std::string& name,
                                        std::int64_t at, std::string_view text, std::int64_t lines) {
    if (at < 0)
        return make_error("SessionLog.write|IllegalArgument|offset " + std::to_string(at) + " is negative");
    if (lines < 0)
        return make_error("SessionLog.write|IllegalArgument|line count " + std::to_string(lines) +
                          " is negative");
    if (!is_plain_name(name))
        return make_error("SessionLog.write|IllegalArgument|file name \"" + name + "\" is not a plain name");
    Log& l = log(kind);
    Result<void> ready = success();
    // Where the file is gone and no new one can be made, the piece still
    // goes into the old one, which then holds the whole log for a later
    // try or for Save as; the write fails, since nothing of it is on disk.
    Result<void> kept = success();
    const bool created = !l.open;
    // The first write creates the file; later ones check that the path still reaches it and move
    // it if the asked folder changed.
    if (created) {
        ready = create(kind, folder, name);
    } else {
        kept = keep_reachable(kind);
        // A failed relocation is logged but does not fail the write; the file stays where it was.
        if (kept && folder_text(folder) != l.open->asked_folder) relocate(kind, folder, l.open->name);
    }
    if (!ready) {
        note(kind, ready);
        // Nothing is open, so only this piece's lines count as unwritten.
        l.pending = lines;
        count_unwritten(kind, false);
        return make_error(ready.error());
    }
    // The file's lines that are not the log's own (the heading).
    if (created) l.open->extra_lines = std::max<std::int64_t>(0, count_lines(text) - lines);
    const int fd = l.open->file.get();
    auto size = size_of(fd, "file.set_len");
    Result<void> outcome = success();
    std::int64_t from = 0;
    if (!size) {
        outcome = make_error(size.error());
    } else {
        // Never a hole of zeros: an offset past the end writes at the end.
        from = std::min(at, size.value());
        if (::ftruncate(fd, from) != 0) outcome = make_error(os_error_text("file.set_len", errno));
    }
    if (outcome) outcome = write_all_at(fd, text, from);
    // fdatasync puts the data on disk before success and its offset are reported.
    if (outcome && ::fdatasync(fd) != 0) outcome = make_error(os_error_text("file.sync_data", errno));
    // A piece that did not fit leaves no half of itself (a cut caption, a
    // broken character): the file ends where the piece was to begin.
    if (!outcome && size && ::ftruncate(fd, from) != 0) {
        // Not even that: the write's error is the one told, and the next
        // write cuts the file there before it writes.
    }
    // A write carries everything the file lacks, so its outcome alone says
    // what of the page's text is not on disk.
    l.pending = outcome ? 0 : lines;
    // A lost file takes precedence: the piece went only into the old descriptor, so the whole log
    // counts as unwritten.
    if (!kept) {
        note_failure(kind, kept.error());
        count_unwritten(kind, true);
        return make_error(kept.error());
    }
    note(kind, outcome);
    count_unwritten(kind, false);
    if (!outcome) return make_error(outcome.error());
    // from 500 with 40 bytes of text returns 540.
    return from + static_cast<std::int64_t>(text.size());
}

Result<std::int64_t> SessionLogs::check(Kind kind) {
    Log& l = log(kind);
    // With no file open, the last count is returned without touching the disk.
    if (!l.open) return l.unwritten.load();
    auto kept = keep_reachable(kind);
    if (!kept) {
        note_failure(kind, kept.error());
        count_unwritten(kind, true);
    } else {
        // The failing state is cleared only when no piece is pending; otherwise the last failed
        // piece would be reported as written.
        if (l.pending == 0) note(kind, kept);
        count_unwritten(kind, false);
    }
    return l.unwritten.load();
}

Result<SessionLogs::Chunk> SessionLogs::read(Kind kind, std::int64_t at, std::int64_t lines,
                                             Direction direction) const {
    if (at < 0)
        return make_error("SessionLog.read|IllegalArgument|offset " + std::to_string(at) + " is negative");
    if (lines < 1)
        return make_error("SessionLog.read|IllegalArgument|line count " + std::to_string(lines) +
                          " is not positive");
    const Log& l = log(kind);
    if (!l.open)
        return make_error(std::string("SessionLog.read|NotFound|no ") + kind_name(kind) + " log is written");
    const int fd = l.open->file.get();
    auto size = size_of(fd, "file.read_at");
    if (!size) return make_error(size.error());
    // An offset past the end is read from the end.
    const std::int64_t pos = std::min(at, size.value());

    if (direction == Direction::Forward) {
        // At most READ_LIMIT bytes are read, fewer near the end of the file.
        const std::int64_t count = std::min(READ_LIMIT, size.value() - pos);
        auto bytes = read_at(fd, pos, static_cast<std::size_t>(count));
        if (!bytes) return make_error(bytes.error());
        std::string& b = bytes.value();
        std::size_t end = 0;
        // Each step moves past one newline; the scan stops after `lines` lines or at the buffer's
        // end, whichever comes first.
        for (std::int64_t left = lines; end < b.size() && left > 0; --left) {
            auto nl = b.find('\n', end);
            end = nl == std::string::npos ? b.size() : nl + 1;
        }
        // A cut short of a line's end keeps whole characters.
        if (end == b.size() && pos + count < size.value()) {
            while (end > 0 && is_continuation(b[end - 1])) --end;
            // After the continuation bytes, the lead byte (11xxxxxx) before them is dropped too.
            if (end > 0 && (static_cast<unsigned char>(b[end - 1]) & 0xC0) == 0xC0) --end;
        }
        b.resize(end);
        // The chunk's end offset is where the next forward read starts.
        return Chunk{pos, pos + static_cast<std::int64_t>(end), std::move(b)};
    }

    // The backward window holds at most READ_LIMIT bytes and ends at pos.
    const std::int64_t first = std::max<std::int64_t>(0, pos - READ_LIMIT);
    auto bytes = read_at(fd, first, static_cast<std::size_t>(pos - first));
    if (!bytes) return make_error(bytes.error());
    std::string& b = bytes.value();
    // Each step takes the line that ends just before `start`.
    std::size_t start = b.size();
    for (std::int64_t left = lines; start > 0 && left > 0; --left) {
        // Searching from start - 2 skips the newline that ends the previous line: for "a\nbc\n"
        // with start 5, the search from 3 finds 1, so start becomes 2 and the chunk is "bc\n".
        auto nl = start >= 2 ? b.rfind('\n', start - 2) : std::string::npos;
        start = nl == std::string::npos ? 0 : nl + 1;
    }
    // A window that starts inside the file drops leading continuation bytes, so the chunk starts
    // at a character, though maybe not at a line's start.
    if (start == 0 && first > 0) {
        while (start < b.size() && is_continuation(b[start])) ++start;
    }
    // The chunk's start offset is where the next backward read continues.
    return Chunk{first + static_cast<std::int64_t>(start), pos, b.substr(start)};
}

Result<std::string> SessionLogs::close(Kind kind, std::string_view folder, const std::string& name) {
    if (!is_plain_name(name))
        return make_error("SessionLog.close|IllegalArgument|file name \"" + name + "\" is not a plain name");
    Log& l = log(kind);
    if (!l.open)
        return make_error(std::string("SessionLog.close|NotFound|no ") + kind_name(kind) + " log is written");
    // A file that is gone is made anew before it takes its final name.
    Result<void> renamed = keep_reachable(kind);
    // A failed relocation only logs; the final rename then takes place in whatever folder the file
    // is in.
    if (renamed && folder_text(folder) != l.open->asked_folder) relocate(kind, folder, l.open->name);
    Open& open = *l.open;
    // A second descriptor for the same folder, since move takes the Place's descriptor while
    // open.folder is still needed as the rename's source.
    UniqueFd here(::openat(open.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (renamed && here.valid()) {
        renamed = move(open, Place{std::move(here), open.folder_path}, name);
    } else if (renamed) {
        // errno here is the one left by the failed openat.
        renamed = make_error(os_error_text("fs::rename", errno));
    }
    std::string final_path = *path(kind);
    // The file is forgotten even when the rename failed; it stays on disk under its last name.
    l.open.reset();
    // What the page closes without, it has told.
    l.pending = 0;
    l.unwritten = 0;
    if (!renamed) {
        note_failure(kind, renamed.error());
        return make_error(renamed.error());
    }
    return final_path;
}

Result<void> SessionLogs::remove(Kind kind) {
    Log& l = log(kind);
    l.pending = 0;
    l.unwritten = 0;
    if (!l.open) return success();
    // Moved out first, so the Log is cleared even when unlinking fails; an entry already gone
    // counts as removed.
    Open open = std::move(*l.open);
    l.open.reset();
    if (::unlinkat(open.folder.get(), open.name.c_str(), 0) != 0 && errno != ENOENT)
        return make_error(os_error_text("fs::remove_file", errno));
    return success();
}

Result<std::string> SessionLogs::save_as(Kind kind, const std::string& path, std::int64_t at,
                                         std::string_view text) {
    if (at < 0)
        return make_error("SessionLog.save_as|IllegalArgument|offset " + std::to_string(at) + " is negative");
    const std::filesystem::path target(path);
    // The path must be absolute and end in a file name; "/a/b/" has none.
    if (!target.is_absolute() || !target.has_filename())
        return make_error("SessionLog.save_as|IllegalArgument|path \"" + path +
                          "\" is not a file's full path");
    Log& l = log(kind);
    std::string content;
    if (l.open) {
        const int fd = l.open->file.get();
        auto size = size_of(fd, "file.read_at");
        if (!size) return make_error(size.error());
        // Only the first `at` bytes of the running file are kept, then the page's text follows: a
        // file of 900 bytes with at = 600 saves 600 bytes plus the text.
        auto bytes = read_at(fd, 0, static_cast<std::size_t>(std::min(at, size.value())));
        if (!bytes) return make_error(bytes.error());
        content = std::move(bytes).value();
    } else if (at > 0) {
        return make_error(std::string("SessionLog.save_as|NotFound|no ") + kind_name(kind) +
                          " log is written");
    }
    content.append(text);
    // The entry itself is replaced: a link by that name is not followed
    // into another file.
    UniqueFd parent(::open(target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return make_error(os_error_text("File::create", errno));
    // replace_file_at writes a temporary file and renames it over the name, so the target ends up
    // as either the old file or the new one.
    auto saved = replace_file_at(parent, target.filename().string(), content);
    if (!saved) return make_error(saved.error());
    // The running file stays as it stood: only the operator removes a log.
    if (l.open) {
        mylog::info(mylog::TARGET_APP,
                    std::string("The ") + kind_name(kind) + " log stays as it stood: " + *this->path(kind));
        // The running file is no longer followed; the next write starts a new one.
        l.open.reset();
    }
    l.failing = false;
    l.pending = 0;
    l.unwritten = 0;
    mylog::info(mylog::TARGET_APP, std::string("The ") + kind_name(kind) + " log is saved as " + path);
    return path;
}

void SessionLogs::report_unwritten(std::string_view why) const {
    for (Kind kind : {Kind::Display, Kind::Chat}) {
        const std::int64_t lines = unwritten_lines(kind);
        // Kinds with nothing unwritten are skipped, so a full success logs nothing.
        if (lines == 0) continue;
        mylog::error(mylog::TARGET_APP, std::string("The ") + kind_name(kind) +
                                            " log lost lines that could not be written: " +
                                            std::to_string(lines) + " (" + std::string(why) + ").");
    }
}

// Reports unwritten lines, then forgets both logs without deleting their files.
void SessionLogs::let_go(std::string_view why) {
    report_unwritten(why);
    for (Kind kind : {Kind::Display, Kind::Chat}) {
        Log& l = log(kind);
        if (l.open) {
            mylog::info(mylog::TARGET_APP,
                        std::string("The ") + kind_name(kind) + " log stays as it stood: " + *path(kind));
        }
        l.open.reset();
        l.failing = false;
        l.pending = 0;
        l.unwritten = 0;
    }
}

}  // namespace tavuro::filesystem
