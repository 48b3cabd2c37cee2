#include "filesystem/files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/error_kind.hpp"
#include "base/unique_fd.hpp"
#include "filesystem/encoding.hpp"

namespace tavuro::filesystem {
namespace {

constexpr std::size_t DETECTION_WINDOW = 1000;

const char* const LABEL_NOT_FOUND = "Encoding::for_label|InvalidData|Encoding not found.";
const char* const CANNOT_DETECT = "detect_encoding|InvalidData|Cannot detect encoding!";

bool in(unsigned char b, unsigned char lo, unsigned char hi) {
    return b >= lo && b <= hi;
}

bool looks_like_utf16le(std::string_view bytes) {
    const std::size_t limit = std::min(bytes.size() - 1, DETECTION_WINDOW);
    for (std::size_t i = 0; i < limit; i += 2) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if ((in(b, 0x09, 0x0D) || in(b, 0x20, 0x7E)) && bytes[i + 1] == '\0') return true;
    }
    return false;
}

bool looks_like_utf8(std::string_view bytes) {
    const std::size_t n = bytes.size();
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto continuation = [&](std::size_t from, std::size_t count) {
        for (std::size_t k = from; k < from + count; ++k) {
            if (!in(b(k), 0x80, 0xBF)) return false;
        }
        return true;
    };
    std::size_t i = 0;
    while (i < n && i < DETECTION_WINDOW) {
        if (b(i) < 0x80) {
            i += 1;
        } else if (in(b(i), 0xC2, 0xDF) && i + 1 < n && continuation(i + 1, 1)) {
            i += 2;
        } else if (in(b(i), 0xE0, 0xEF) && i + 2 < n && continuation(i + 1, 2)) {
            i += 3;
        } else if (in(b(i), 0xF0, 0xF4) && i + 3 < n && continuation(i + 1, 3)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool looks_like_shift_jis(std::string_view bytes) {
    const std::size_t n = bytes.size();
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < n && i < DETECTION_WINDOW) {
        if (b(i) < 0x80 || in(b(i), 0xA1, 0xDF)) {
            i += 1;
        } else if (i + 1 < n && (in(b(i), 0x81, 0x9F) || in(b(i), 0xE0, 0xFC)) &&
                   (in(b(i + 1), 0x40, 0x7E) || in(b(i + 1), 0x80, 0xFC))) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// Closes the descriptor and, until released, removes the temporary file
// from its folder.
class TempFile {
public:
    TempFile(UniqueFd fd, int folder, std::string name)
        : fd_(std::move(fd)), folder_(folder), name_(std::move(name)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.reset();
        if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
    }
    int fd() const { return fd_.get(); }
    const std::string& name() const { return name_; }
    int close() { return fd_.close(); }
    void release() { name_.clear(); }

private:
    UniqueFd fd_;
    int folder_;
    std::string name_;
};

// The start of `name` for the temporary file's name, short enough that the
// whole of it fits the folder's longest name, cut where a character begins.
std::string temp_stem(int folder, const std::string& name, std::size_t added) {
    long longest = ::fpathconf(folder, _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    const std::size_t room = static_cast<std::size_t>(longest) > added ? longest - added : 0;
    std::size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep);
}

// A new, empty temporary file beside `name` in the folder, readable and
// writable by its owner only until its mode is set; and its name.
Result<std::pair<UniqueFd, std::string>> create_temp(int folder, const std::string& name) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::size_t RANDOM_CHARACTERS = 6;
    static constexpr std::string_view SUFFIX = ".tmp-";
    const std::string stem = temp_stem(folder, name, 1 + SUFFIX.size() + RANDOM_CHARACTERS);
    for (int attempt = 0;; ++attempt) {
        unsigned char random[RANDOM_CHARACTERS];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return make_error(os_error_text("File::create", errno));
        }
        std::string temp = "." + stem + std::string(SUFFIX);
        for (unsigned char r : random) temp += digits[r % (sizeof digits - 1)];
        UniqueFd fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid()) return std::pair(std::move(fd), std::move(temp));
        if (errno != EEXIST || attempt == 100) return make_error(os_error_text("File::create", errno));
    }
}

// Where the bytes really go: a symbolic link is followed, so the file it
// names is replaced and the link stays.
std::string write_target(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) return resolved.string();
    }
    return path;
}

// The process's umask, read without changing it (umask() itself would, for
// a moment, for every thread).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

// "4 MiB", or the bytes when the limit is no whole number of MiB.
std::string size_text(std::size_t bytes) {
    constexpr std::size_t MIB = std::size_t{1} << 20;
    if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The whole content of a regular file of at most `max_bytes`. The open
// does not wait (for the writer of a pipe, say) and the kind is taken from
// the opened descriptor, so what is read is what was checked. The size is
// checked before the first read and counted again while reading, for
// files whose size says less than they give (those of /proc).
Result<std::string> read_text_file_bytes(const std::string& path, std::size_t max_bytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return make_error(os_error_text("File::open", errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return make_error(os_error_text("File::open", errno));
    if (S_ISDIR(st.st_mode)) return make_error(os_error_text("File::open", EISDIR));
    if (!S_ISREG(st.st_mode))
        return make_error("File::open|InvalidInput|Not a regular file (a pipe, a device or a socket)");
    const std::string too_large =
        "File.read_to_end|FileTooLarge|File too large for a text file: over " + size_text(max_bytes);
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return make_error(too_large);

    return read_all(fd, "File.read_to_end", max_bytes, too_large);
}

}  // namespace

Result<Detected> detect_encoding(std::string_view bytes) {
    const std::size_t n = bytes.size();
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (n == 0) return Detected{"utf-8", 0};
    if (n == 1) {
        if (b(0) < 0x80) return Detected{"utf-8", 0};
    } else {
        if (b(0) == 0xFF && b(1) == 0xFE) return Detected{"utf-16le", 2};
        if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return Detected{"utf-8", 3};
        if (looks_like_utf16le(bytes)) return Detected{"utf-16le", 0};
        if (looks_like_utf8(bytes)) return Detected{"utf-8", 0};
    }
    if (looks_like_shift_jis(bytes)) return Detected{"shift_jis", 0};
    return make_error(CANNOT_DETECT);
}

Result<FileInfo> load_text(const std::string& path, std::size_t max_bytes) {
    auto read = read_text_file_bytes(path, max_bytes);
    if (!read) return make_error(read.error());
    const std::string& bytes = read.value();

    auto detected = detect_encoding(bytes);
    if (!detected) return make_error(detected.error());
    const Encoding* encoding = encoding_for_label(detected.value().label);
    if (!encoding) return make_error(LABEL_NOT_FOUND);
    std::string_view body(bytes);
    body.remove_prefix(detected.value().skip);
    return FileInfo{path, detected.value().label, decode_replacing(*encoding, body)};
}

Result<void> save_text(const FileInfo& file) {
    const Encoding* encoding = encoding_for_label(file.encoding);
    if (!encoding) return make_error(LABEL_NOT_FOUND);
    auto bytes = encode_strict(*encoding, file.text);
    if (!bytes) return make_error("Encoding.encode|InvalidData|Encode failed");

    return replace_file(file.path, *bytes);
}

Result<void> replace_file(const std::string& path, std::string_view content) {
    const std::filesystem::path target(write_target(path));
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return make_error(os_error_text("File::create", errno));
    return replace_file_at(dir, target.filename().string(), content);
}

Result<void> replace_file_at(const UniqueFd& folder, const std::string& name, std::string_view content) {
    auto created = create_temp(folder.get(), name);
    if (!created) return make_error(created.error());
    TempFile temp(std::move(created.value().first), folder.get(), std::move(created.value().second));

    // The replacement keeps the permissions the old file had; a new file
    // gets the usual ones for the user's umask.
    struct stat old {};
    mode_t mode;
    if (::fstatat(folder.get(), name.c_str(), &old, 0) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode = 0666 & ~current_umask();
    }
    ::fchmod(temp.fd(), mode);

    std::string_view rest(content);
    while (!rest.empty()) {
        ssize_t n = ::write(temp.fd(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return make_error(os_error_text("file.write_all", errno));
        if (n == 0) return make_error(os_error_text("file.write_all", EIO));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(temp.fd()) != 0) return make_error(os_error_text("file.write_all", errno));
    if (temp.close() != 0) return make_error(os_error_text("file.write_all", errno));
    if (::renameat(folder.get(), temp.name().c_str(), folder.get(), name.c_str()) != 0)
        return make_error(os_error_text("File::create", errno));
    temp.release();

    UniqueFd dir(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Makes the rename itself durable; nothing to report if it cannot be.
    if (dir.valid()) ::fsync(dir.get());
    return success();
}

}  // namespace tavuro::filesystem
