/*
 * Sets up and feeds the host log. init_log finds the folder under the configuration home, shifts
 * the numbered files, opens file 0 and publishes one Logger through an atomic pointer. From then
 * on every log call formats a timestamped line and writes it to that file and to the terminal.
 * Before that, log still hands lines to a test observer but writes nothing. Folder lookups and
 * setup failures print straight to standard output, because the logger may not exist yet.
 */
#include "mylog/log_manager.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/error_kind.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace tavuro::mylog {
namespace {

constexpr std::string_view PREFERENCE_PATH_MISSING = "Preference path list not found.";
constexpr std::string_view EMITTED_WITHOUT_EXPLICIT = " emitted without explicit ";

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    // A value that matches no case is named ERROR.
    return "ERROR";
}

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Error:
            return "\x1b[31m";
        case Level::Warn:
            return "\x1b[33m";
        case Level::Info:
            return "\x1b[32m";
        // Debug and trace share blue.
        default:
            return "\x1b[34m";
    }
}

// The thread's number: 1 for the first thread that logs, then counting up.
unsigned thread_number() {
    static std::atomic<unsigned> next{1};
    // This is set on a thread's first call, and only debug lines make that call, so the numbers
    // count threads in the order of their first debug line.
    thread_local unsigned number = next.fetch_add(1);
    return number;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A write interrupted by a signal is retried, and after a short write the loop continues
        // with the unwritten rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a line that cannot be written is dropped
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void print_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing makes each status line appear at once and ahead of the logger's later direct writes
    // to the same descriptor.
    std::fflush(stdout);
}

// The installed logger: the terminal and log file 0, each written a whole
// line at a time under its own lock.
class Logger {
public:
    Logger(UniqueFd fd, long utc_offset_seconds)
        : fd_(std::move(fd)),
          offset_(utc_offset_seconds),
          colour_out_(::isatty(STDOUT_FILENO) == 1),
          colour_err_(::isatty(STDERR_FILENO) == 1) {}
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void write(Level level, std::string_view target, std::string_view message) {
        std::string stamp = timestamp();
        // Debug lines add the thread number and target, as in "[DEBUG] (3)
        // tavuro2::mylog::log_manager: text"; other levels read like "[INFO] text".
        std::string head_tail =
            level == Level::Debug ? " (" + std::to_string(thread_number()) + ") " + std::string(target) + ": "
                                  : " ";
        std::string plain = stamp + " [" + std::string(level_name(level)) + "]" + head_tail;
        plain.append(message);
        plain += '\n';
        {
            std::lock_guard lock(file_mutex_);
            // The file always receives the plain line, without colour codes.
            write_all(fd_.get(), plain);
        }
        int term = level == Level::Error ? STDERR_FILENO : STDOUT_FILENO;
        bool colour = level == Level::Error ? colour_err_ : colour_out_;
        std::string shown = plain;
        // Colour is used only when the chosen stream was a terminal at construction. Error lines
        // go to standard error and the rest to standard output.
        if (colour) {
            shown = stamp + " [" + std::string(level_colour(level)) + std::string(level_name(level)) +
                    "\x1b[0m]" + head_tail;
            shown.append(message);
            shown += '\n';
        }
        std::lock_guard lock(terminal_mutex_);
        // Flushing the stdio buffer first keeps text already printed through it ahead of this
        // direct write.
        std::fflush(term == STDOUT_FILENO ? stdout : stderr);
        write_all(term, shown);
    }

private:
    std::string timestamp() const {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Adding the fixed offset and formatting as UTC gives local wall time: with an offset of
        // 3600, 12:00:00 UTC prints as 13:00:00.
        time_t shifted = now.tv_sec + offset_;
        std::tm parts{};
        ::gmtime_r(&shifted, &parts);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                      static_cast<int>(now.tv_nsec / 1000000));
        return buf;
    }

    UniqueFd fd_;
    long offset_;  // taken once at start: a later change of the zone does not move the times
    bool colour_out_;
    bool colour_err_;
    std::mutex file_mutex_;
    std::mutex terminal_mutex_;
};

std::mutex install_mutex;
// This is stored with release after construction and loaded with acquire in log, so a thread that
// sees the pointer sees a complete Logger. It stays null until init_log succeeds.
std::atomic<Logger*> installed{nullptr};

std::mutex observer_mutex;
std::shared_ptr<const LogObserver> observer;

long local_utc_offset() {
    time_t now = ::time(nullptr);
    std::tm parts{};
    // When the local time cannot be found, the offset is 0 and times are written as UTC.
    if (::localtime_r(&now, &parts) == nullptr) return 0;
    return parts.tm_gmtoff;
}

// The roaming application-data folder, the way desktop Linux names it.
std::optional<std::string> config_home() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Each source is used only when it is an absolute path; a relative one falls through to the
    // next source.
    if (xdg && xdg[0] == '/') return std::string(xdg);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config";
    passwd entry{};
    passwd* found = nullptr;
    char buf[4096];
    // No folder results when there is no passwd entry or when the entry does not fit the buffer.
    if (::getpwuid_r(::getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return std::string(found->pw_dir) + "/.config";
    }
    return std::nullopt;
}

Result<void> fail(const std::string& text) {
    print_stdout(text + "\n");
    return make_error(text);
}

}  // namespace

void log(Level level, std::string_view target, std::string_view message) {
    if (level == Level::Trace) return;
    {
        std::shared_ptr<const LogObserver> seen;
        {
            std::lock_guard lock(observer_mutex);
            // Calling a copy outside the lock lets the observer itself log without deadlocking.
            // The copy also keeps the observer alive if it is replaced in the meantime.
            seen = observer;
        }
        if (seen) (*seen)(level, target, message);
    }
    // Without an installed logger, the line reaches only the observer.
    if (Logger* logger = installed.load(std::memory_order_acquire)) logger->write(level, target, message);
}

Result<std::string> get_log_directory() {
    auto base = config_home();
    // A folder name that is not valid UTF-8 is reported as not found.
    if (!base || !is_valid_utf8(*base)) {
        print_stdout("get_log_directory (failed) : " + std::string(PREFERENCE_PATH_MISSING) + "\n");
        return make_error(std::string(PREFERENCE_PATH_MISSING));
    }
    std::string folder = (std::filesystem::path(*base) / "tavuro2").string();
    print_stdout("get_log_directory (success) : " + folder + "\n");
    return folder;
}

std::string log_file_path(std::string_view folder, int n) {
    return (std::filesystem::path(folder) / ("tavuro2_" + std::to_string(n) + ".log")).string();
}

void rotate_log_files(std::string_view folder) {
    // Counting down moves each file only after its successor has moved on. With files 0, 1 and 2,
    // n = 3 renames 2 to 3, then 1 becomes 2 and 0 becomes 1, leaving file 0 free.
    for (int n = 9; n >= 1; --n) {
        std::error_code ec;
        std::string older = log_file_path(folder, n - 1);
        // A file that is missing, or whose existence cannot be checked, is skipped.
        if (!std::filesystem::exists(older, ec) || ec) continue;
        std::string newer = log_file_path(folder, n);
        if (std::filesystem::exists(newer, ec) && !ec) std::filesystem::remove(newer, ec);
        std::filesystem::rename(older, newer, ec);
    }
}

Result<void> init_log() {
    auto folder = get_log_directory();
    if (!folder) {
        print_stdout("init_log (failed) : " + folder.error() + "\n");
        return make_error(folder.error());
    }
    std::error_code ec;
    // This also succeeds when the folder already exists.
    std::filesystem::create_directories(folder.value(), ec);
    if (ec) {
        std::string text = "Error in assuring log directory. message:" + os_error_message(ec.value());
        print_stdout(text + "\n");
        print_stdout("init_log (failed) : " + text + "\n");
        return make_error(text);
    }

    // The lock is held through rotation and installation, so two concurrent calls cannot both
    // rotate the files and open file 0.
    std::lock_guard lock(install_mutex);
    // Checked before rotating: the running logger's file 0 must not be renamed.
    if (installed.load()) {
        return fail(
            "Error in log-init. message:attempted to set a logger after the logging system was already "
            "initialized");
    }
    rotate_log_files(folder.value());
    std::string path = log_file_path(folder.value(), 0);
    // If rotation could not move file 0, new lines are appended to it. The descriptor closes on
    // exec in child processes, and the mode is subject to the umask.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid())
        return fail("Error in opening log file (" + path + "). message:" + os_error_message(errno));
    installed.store(new Logger(std::move(fd), local_utc_offset()),
                    std::memory_order_release);  // lives until exit
    // This is logged after installation, so it reaches both the terminal and the file.
    debug(TARGET_LOG, "Application begins.");
    return success();
}

void add_log(const LogEntry& entry) {
    switch (entry.level) {
        case 0:
            log(Level::Trace, TARGET_LOG, entry.message);
            return;
        case 1:
            log(Level::Debug, TARGET_LOG, entry.message);
            return;
        case 2:
            log(Level::Info, TARGET_LOG, entry.message);
            return;
        case 3:
            // The match is on a substring anywhere in the message.
            if (entry.message.find(EMITTED_WITHOUT_EXPLICIT) != std::string::npos) return;
            log(Level::Warn, TARGET_LOG, entry.message);
            return;
        case 4:
            log(Level::Error, TARGET_LOG, entry.message);
            return;
        default:
            // For example, level 7 with message "x" logs "[Illegal Level (7)] x" as an error.
            log(Level::Error, TARGET_LOG,
                "[Illegal Level (" + std::to_string(entry.level) + ")] " + entry.message);
            return;
    }
}

void set_log_observer_for_test(LogObserver fn) {
    std::lock_guard lock(observer_mutex);
    // An empty function stores null, which log treats as no observer.
    observer = fn ? std::make_shared<const LogObserver>(std::move(fn)) : nullptr;
}

}  // namespace tavuro::mylog
