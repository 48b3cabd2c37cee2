#include "filesystem/file_scope.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <system_error>
#include <variant>
#include <vector>

#include "base/error_kind.hpp"

namespace tavuro::filesystem {
namespace {

namespace fs = std::filesystem;
using Entry = FileScope::Entry;
using Parts = std::deque<std::string>;

constexpr int MAX_LINKS = 40;  // as the kernel allows on one path

// Why a step did not give its value: refused (outside the scope) or errno.
struct Failure {
    int err = 0;  // 0: refused
};
constexpr Failure REFUSED{0};

template <class T>
using Step = std::variant<T, Failure>;

template <class T>
bool failed(const Step<T>& step) {
    return std::holds_alternative<Failure>(step);
}

std::string refusal(std::string_view service) {
    return std::string(service) + " not allowed: path outside the file scope";
}

Error error_of(std::string_view service, Failure failure) {
    return make_error(failure.err == 0 ? refusal(service) : os_error_text(service, failure.err));
}

// The components of a path, "" and "." left out ("/a/./b/" → a, b).
Parts split(std::string_view path) {
    Parts parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string join(const Parts& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
    return path.empty() ? "." : path;
}

// One of the two folders, by the path it was given and by its real path
// (links followed), either of which an absolute path may name it by.
struct Folder {
    std::string given;
    Parts given_parts;
    Parts real_parts;
};

std::vector<Folder> folders_of(const std::string& document_dir, const std::string& resource_dir) {
    std::vector<Folder> folders;
    for (const std::string* dir : {&document_dir, &resource_dir}) {
        if (dir->empty()) continue;
        std::error_code ec;
        const std::string absolute = fs::absolute(*dir, ec).string();
        if (ec) continue;
        Folder folder{absolute, split(absolute), {}};
        if (char* real = ::realpath(absolute.c_str(), nullptr)) {
            folder.real_parts = split(real);
            std::free(real);
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

// A place to resolve from: a folder and the path below it.
struct Start {
    std::size_t folder = 0;
    Parts rest;
};

bool starts_with(const Parts& parts, const Parts& prefix) {
    return prefix.size() <= parts.size() && std::equal(prefix.begin(), prefix.end(), parts.begin());
}

// The folder an absolute path lies in, by its components as written; the
// outermost one when one folder holds the other.
std::optional<Start> start_of(const std::vector<Folder>& folders, const Parts& absolute) {
    std::optional<Start> best;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        for (const Parts* prefix : {&folders[i].given_parts, &folders[i].real_parts}) {
            if (prefix->empty()) continue;
            if (!starts_with(absolute, *prefix) || (best && prefix->size() >= best_length)) continue;
            best = Start{
                i, Parts(absolute.begin() + static_cast<std::ptrdiff_t>(prefix->size()), absolute.end())};
            best_length = prefix->size();
        }
    }
    return best;
}

Step<UniqueFd> open_folder(const Folder& folder) {
    UniqueFd fd(::open(folder.given.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return Failure{errno};
    return fd;
}

// openat2 beneath the folder; ENOSYS once seen is remembered.
int open_beneath(int folder, const std::string& path, int flags) {
    static std::atomic<bool> missing{false};
    if (missing.load(std::memory_order_relaxed)) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) missing.store(true, std::memory_order_relaxed);
    return static_cast<int>(fd);
}

// What openat2 leaves to the walk: an absolute link or a ".." above the
// folder (EXDEV), or no openat2 at all (ENOSYS; EPERM from a sandbox that
// filters system calls it does not know).
bool walk_decides(int err) {
    return err == EXDEV || err == ENOSYS || err == EPERM;
}

// Resolves a path component by component from a folder's descriptor:
// every component opened with O_PATH | O_NOFOLLOW relative to the one
// before, every link read and its target resolved in its place, ".." taken
// back along the folders opened. A link to an absolute path, or a ".." out
// of the folder, goes on only when it lands in one of the two folders.
class Walk {
public:
    Walk(const std::vector<Folder>& folders, bool make_parents)
        : folders_(folders), make_parents_(make_parents) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    Step<Entry> run(Start start) {
        if (auto entered = enter(start); failed(entered)) return std::get<Failure>(entered);
        while (!todo_.empty()) {
            std::string part = std::move(todo_.front());
            todo_.pop_front();
            if (part == "..") {
                if (auto up = climb(); failed(up)) return std::get<Failure>(up);
                continue;
            }
            struct stat st {};
            if (::fstatat(top(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) return Failure{errno};
                if (todo_.empty()) return Entry{dup_top(), part, false};
                if (!make_parents_) return Failure{ENOENT};
                if (::mkdirat(top(), part.c_str(), 0777) == 0) {
                    made_.emplace_back(dup_top(), part);
                } else if (errno != EEXIST) {
                    return Failure{errno};
                }
                todo_.push_front(part);  // looked at again, now that it exists
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                if (auto followed = follow(part); failed(followed)) return std::get<Failure>(followed);
                continue;
            }
            if (todo_.empty()) return Entry{dup_top(), part, true};
            if (!S_ISDIR(st.st_mode)) return Failure{ENOTDIR};
            UniqueFd next(::openat(top(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) return Failure{errno};
            stack_.push_back(std::move(next));
        }
        return Entry{dup_top(), ".", true};
    }

    // Removes the folders this walk made, the deepest first.
    void undo() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::unlinkat(it->first.get(), it->second.c_str(), AT_REMOVEDIR);
        made_.clear();
    }

private:
    int top() const { return stack_.back().get(); }
    UniqueFd dup_top() const { return UniqueFd(::fcntl(top(), F_DUPFD_CLOEXEC, 0)); }

    Step<bool> enter(Start start) {
        auto fd = open_folder(folders_[start.folder]);
        if (failed(fd)) return std::get<Failure>(fd);
        stack_.clear();
        stack_.push_back(std::move(std::get<UniqueFd>(fd)));
        folder_ = start.folder;
        for (auto it = start.rest.rbegin(); it != start.rest.rend(); ++it) todo_.push_front(std::move(*it));
        return true;
    }

    // Lands the absolute path made of these components and what is left to
    // do in one of the folders, or refuses.
    Step<bool> enter_absolute(Parts absolute) {
        for (auto& part : todo_) absolute.push_back(std::move(part));
        todo_.clear();
        // Matched as written: a ".." before the folder's own components
        // ("/home/u/x/../Documents") lands nowhere.
        auto start = start_of(folders_, absolute);
        if (!start) return REFUSED;
        return enter(std::move(*start));
    }

    Step<bool> climb() {
        if (stack_.size() > 1) {
            stack_.pop_back();
            return true;
        }
        Parts above = folders_[folder_].real_parts;
        if (above.empty()) return REFUSED;
        above.pop_back();
        return enter_absolute(std::move(above));
    }

    Step<bool> follow(const std::string& link) {
        if (++links_ > MAX_LINKS) return Failure{ELOOP};
        char buffer[PATH_MAX];
        ssize_t n = ::readlinkat(top(), link.c_str(), buffer, sizeof buffer);
        if (n < 0) return Failure{errno};
        if (static_cast<std::size_t>(n) == sizeof buffer) return Failure{ENAMETOOLONG};
        const std::string_view target(buffer, static_cast<std::size_t>(n));
        if (target.empty()) return Failure{ENOENT};
        Parts parts = split(target);
        if (target.front() == '/') return enter_absolute(std::move(parts));
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo_.push_front(std::move(*it));
        return true;
    }

    const std::vector<Folder>& folders_;
    const bool make_parents_;
    std::vector<UniqueFd> stack_;
    std::size_t folder_ = 0;
    Parts todo_;
    int links_ = 0;
    std::vector<std::pair<UniqueFd, std::string>> made_;
};

// Where resolution begins for the path as the page gave it.
Step<Start> begin(const std::vector<Folder>& folders, const std::string& document_dir,
                  const std::string& resource_dir, std::string_view path, FileScope::Base base) {
    if (path.find('\0') != std::string_view::npos) return REFUSED;
    fs::path joined(path);
    if (base == FileScope::Base::Document) joined = fs::path(document_dir) / joined;
    if (base == FileScope::Base::Resource) joined = fs::path(resource_dir) / joined;
    std::error_code ec;
    const fs::path absolute = fs::absolute(joined, ec);
    if (ec) return REFUSED;
    auto start = start_of(folders, split(absolute.string()));
    if (!start) return REFUSED;
    return std::move(*start);
}

}  // namespace

FileScope::FileScope(std::string document_dir, std::string resource_dir, Resolver resolver)
    : document_dir_(std::move(document_dir)), resource_dir_(std::move(resource_dir)), resolver_(resolver) {}

std::optional<FileScope::Base> FileScope::parse_base(std::string_view name) {
    if (name == "document") return Base::Document;
    if (name == "resource") return Base::Resource;
    return std::nullopt;
}

Result<UniqueFd> FileScope::open(std::string_view service, std::string_view path, Base base,
                                 int flags) const {
    const auto folders = folders_of(document_dir_, resource_dir_);
    auto start = begin(folders, document_dir_, resource_dir_, path, base);
    if (failed(start)) return error_of(service, std::get<Failure>(start));
    const Start& from = std::get<Start>(start);
    if (resolver_ == Resolver::Kernel) {
        auto folder = open_folder(folders[from.folder]);
        if (failed(folder)) return error_of(service, std::get<Failure>(folder));
        UniqueFd fd(open_beneath(std::get<UniqueFd>(folder).get(), join(from.rest, from.rest.size()), flags));
        if (fd.valid()) return fd;
        if (!walk_decides(errno)) return error_of(service, Failure{errno});
    }
    Walk walk(folders, false);
    auto entry = walk.run(from);
    if (failed(entry)) return error_of(service, std::get<Failure>(entry));
    const Entry& found = std::get<Entry>(entry);
    if (!found.exists) return error_of(service, Failure{ENOENT});
    UniqueFd fd(::openat(found.folder.get(), found.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return error_of(service, Failure{errno});
    return fd;
}

Result<bool> FileScope::exists(std::string_view service, std::string_view path, Base base) const {
    auto opened = open(service, path, base, O_PATH);
    if (!opened && opened.error() == refusal(service)) return make_error(opened.error());
    return opened.ok();
}

Result<FileScope::Entry> FileScope::locate(std::string_view service, std::string_view path, Base base) const {
    const auto folders = folders_of(document_dir_, resource_dir_);
    auto start = begin(folders, document_dir_, resource_dir_, path, base);
    if (failed(start)) return error_of(service, std::get<Failure>(start));
    const Start& from = std::get<Start>(start);
    if (resolver_ == Resolver::Kernel && !from.rest.empty() && from.rest.back() != "..") {
        auto folder = open_folder(folders[from.folder]);
        if (failed(folder)) return error_of(service, std::get<Failure>(folder));
        const std::string& name = from.rest.back();
        UniqueFd parent(open_beneath(std::get<UniqueFd>(folder).get(), join(from.rest, from.rest.size() - 1),
                                     O_PATH | O_DIRECTORY));
        if (parent.valid()) {
            struct stat st {};
            if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISLNK(st.st_mode)) return Entry{std::move(parent), name, true};
                // A link as the last component: the walk follows it.
            } else if (errno == ENOENT) {
                return Entry{std::move(parent), name, false};
            } else {
                return error_of(service, Failure{errno});
            }
        } else if (!walk_decides(errno)) {
            return error_of(service, Failure{errno});
        }
    }
    Walk walk(folders, false);
    auto entry = walk.run(from);
    if (failed(entry)) return error_of(service, std::get<Failure>(entry));
    return std::move(std::get<Entry>(entry));
}

Result<void> FileScope::make_folder(std::string_view service, std::string_view path, Base base,
                                    bool parents) const {
    auto make = [&](const Entry& entry) -> Result<void> {
        if (entry.exists) {
            struct stat st {};
            const bool folder =
                ::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode);
            if (parents && folder) return success();
            return error_of(service, Failure{EEXIST});
        }
        if (::mkdirat(entry.folder.get(), entry.name.c_str(), 0777) != 0)
            return error_of(service, Failure{errno});
        return success();
    };
    auto located = locate(service, path, base);
    if (located) return make(located.value());
    if (!parents || located.error() != os_error_text(service, ENOENT)) return make_error(located.error());

    // Folders are missing on the way: made one by one, each where the walk
    // stands, and taken away again if the path then leads nowhere allowed.
    const auto folders = folders_of(document_dir_, resource_dir_);
    auto start = begin(folders, document_dir_, resource_dir_, path, base);
    if (failed(start)) return error_of(service, std::get<Failure>(start));
    Start& from = std::get<Start>(start);
    std::error_code ec;
    fs::create_directories(folders[from.folder].given, ec);  // the scope's own folder, as configured
    Walk walk(folders, true);
    auto entry = walk.run(std::move(from));
    Result<void> made = failed(entry) ? Result<void>(error_of(service, std::get<Failure>(entry)))
                                      : make(std::get<Entry>(entry));
    if (!made) walk.undo();
    return made;
}

}  // namespace tavuro::filesystem
