#include "net/http_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error_kind.hpp"
#include "base/utf8.hpp"
#include "mylog/log_manager.hpp"
#include "net/ipv4_address.hpp"

namespace tavuro::net {
namespace {

// The newest document, kept as its whole answer: each connection holds the
// answer it is writing, and an update replaces it without a copy.
struct JsonStore {
    std::mutex mutex;
    std::shared_ptr<const std::string> answer;
    std::int64_t count = -1;
};

}  // namespace

struct SimpleHttpServer::Shared {
    std::atomic<bool> stop{false};
    // An eventfd, written by a stop so that the listener ends at once, also
    // while every place is taken and the wake-up connection waits unaccepted.
    UniqueFd wake;
    JsonStore store;
};

namespace {

using mylog::TARGET_HTTP_SERVER;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRequestBufferSize = 1500;
// Pause after a failed accept or poll, so that a lasting failure (no
// descriptors or memory left) cannot turn the listener into a loop that
// floods the log.
constexpr auto kAcceptErrorPause = std::chrono::milliseconds(50);

constexpr std::string_view kNotFoundAnswer = "HTTP/1.1 404 Not Found\r\n\r\nNot found";
constexpr std::string_view kPageHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
constexpr std::string_view kJsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

std::string accept_error_text(int errnum) {
    return "TcpListener receive error (" + std::string(error_kind_name(errnum)) + ") [" +
           os_error_message(errnum) + "]";
}

// Decodes one code point of valid UTF-8 at `i` and advances `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    Utf8Reader reader(s, i);
    char32_t cp = reader.next().value_or(0xFFFD);
    i = reader.position();
    return cp;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The first two tokens of valid UTF-8 text split at runs of white space.
std::array<std::string_view, 2> first_two_tokens(std::string_view text) {
    std::array<std::string_view, 2> tokens{};
    std::size_t found = 0, i = 0;
    while (i < text.size() && found < tokens.size()) {
        std::size_t start = i;
        char32_t c = next_code_point(text, i);
        if (is_white_space(c)) continue;
        std::size_t end = i;
        while (i < text.size()) {
            std::size_t before = i;
            if (is_white_space(next_code_point(text, i))) {
                i = before;
                break;
            }
            end = i;
        }
        tokens[found++] = text.substr(start, end - start);
    }
    return tokens;
}

bool is_get(std::string_view method) {
    if (method.size() != 3) return false;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(method[0]) == 'G' && upper(method[1]) == 'E' && upper(method[2]) == 'T';
}

using Answer = std::shared_ptr<const std::string>;

// The answer to one request (the whole buffer read, zeros included: they
// stay attached to the last token), or null for none.
Answer answer_for(const std::string& request, const Answer& page, const Answer& not_found, JsonStore& store) {
    if (!is_valid_utf8(request)) return nullptr;
    auto tokens = first_two_tokens(request);
    if (!is_get(tokens[0])) return nullptr;
    if (tokens[1] == "/") return page;
    if (tokens[1] == "/j") {
        std::lock_guard lock(store.mutex);
        return store.answer;
    }
    return not_found;
}

// One accepted connection: waiting for its request until `deadline`, then
// writing its answer until a new deadline.
struct Connection {
    UniqueFd fd;
    Clock::time_point deadline;
    Answer answer;  // null while the request is awaited
    std::size_t sent = 0;
};

// Serves every connection from one thread: it waits in poll() for the
// listening socket, the wake-up and each connection, so no connection can
// hold up another, and it never blocks on a client.
class Listener {
public:
    Listener(int listen_fd, const std::string& html, std::shared_ptr<SimpleHttpServer::Shared> shared,
             SimpleHttpServer::Options options)
        : listen_fd_(listen_fd),
          page_(std::make_shared<const std::string>(std::string(kPageHead) + html)),
          not_found_(std::make_shared<const std::string>(kNotFoundAnswer)),
          shared_(std::move(shared)),
          options_(options) {}

    void run() {
        while (pass()) {
        }
        mylog::info(TARGET_HTTP_SERVER, "TcpListener receiving thread finished.");
    }

private:
    // One wait and what it found; false once the stop order has come.
    bool pass() {
        const auto now = Clock::now();
        const bool accepting = connections_.size() < options_.max_connections && now >= accept_paused_until_;
        std::vector<pollfd> fds;
        fds.push_back({shared_->wake.get(), POLLIN, 0});
        fds.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
        for (const auto& c : connections_)
            fds.push_back({c.fd.get(), static_cast<short>(c.answer ? POLLOUT : POLLIN), 0});
        if (::poll(fds.data(), fds.size(), timeout_ms(now, accepting)) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(kAcceptErrorPause);  // out of memory: no loop at full speed
            return true;
        }
        if (fds[0].revents != 0) return stop_order();

        // Connections first, from the back, so that erasing keeps the indexes ahead valid.
        for (std::size_t i = connections_.size(); i-- > 0;) {
            if (!serve(connections_[i], fds[i + 2].revents)) connections_.erase(connections_.begin() + i);
        }
        if (accepting && fds[1].revents != 0) return accept_waiting();
        return true;
    }

    int timeout_ms(Clock::time_point now, bool accepting) const {
        auto next = Clock::time_point::max();
        for (const auto& c : connections_) next = std::min(next, c.deadline);
        if (!accepting && connections_.size() < options_.max_connections)
            next = std::min(next, accept_paused_until_);
        if (next == Clock::time_point::max()) return -1;
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        return static_cast<int>(std::clamp<long long>(wait, 0, 60000));
    }

    bool stop_order() {
        mylog::info(TARGET_HTTP_SERVER, "http-server : received stop-order");
        return false;
    }

    // Accepts the connections that wait, as far as there are places; false
    // when one is the stop order's.
    bool accept_waiting() {
        while (connections_.size() < options_.max_connections) {
            UniqueFd fd(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd.valid()) {
                int err = errno;
                if (shared_->stop.load()) return stop_order();
                if (err == EAGAIN || err == EINTR || err == ECONNABORTED) return true;
                mylog::info(TARGET_HTTP_SERVER, accept_error_text(err));
                accept_paused_until_ = Clock::now() + kAcceptErrorPause;
                return true;
            }
            if (shared_->stop.load()) return stop_order();
            connections_.push_back({std::move(fd), Clock::now() + options_.connection_timeout, nullptr, 0});
        }
        return true;
    }

    // Reads the request or writes on; false when the connection is done.
    bool serve(Connection& c, short revents) {
        const auto now = Clock::now();
        if (!c.answer) {
            if (revents == 0) return now < c.deadline;  // the request may still come
            std::string request(kRequestBufferSize, '\0');
            ssize_t n = ::recv(c.fd.get(), request.data(), request.size(), 0);
            if (n < 0) return errno == EINTR || errno == EAGAIN;
            c.answer = answer_for(request, page_, not_found_, shared_->store);
            if (!c.answer) return false;  // closed without an answer
            c.deadline = now + options_.connection_timeout;
        }
        while (c.sent < c.answer->size()) {
            ssize_t n =
                ::send(c.fd.get(), c.answer->data() + c.sent, c.answer->size() - c.sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                if (now < c.deadline) return true;  // the client takes it slowly: on at its next poll
                return failed(ETIMEDOUT);
            }
            if (n == 0) {
                mylog::info(TARGET_HTTP_SERVER,
                            "SimpleHttpServer respond : SimpleHttpServer.respond|WriteZero|failed to write "
                            "whole buffer");
                return false;
            }
            return failed(errno);
        }
        return false;  // all written: closed
    }

    bool failed(int err) {
        mylog::info(TARGET_HTTP_SERVER,
                    "SimpleHttpServer respond : " + os_error_text("SimpleHttpServer.respond", err));
        return false;
    }

    const int listen_fd_;  // owned by the server
    const Answer page_;
    const Answer not_found_;
    std::shared_ptr<SimpleHttpServer::Shared> shared_;
    const SimpleHttpServer::Options options_;
    std::vector<Connection> connections_;
    Clock::time_point accept_paused_until_{};
};

}  // namespace

SimpleHttpServer::SimpleHttpServer() : SimpleHttpServer(Options{}) {}

SimpleHttpServer::SimpleHttpServer(Options options) : options_(options), shared_(std::make_shared<Shared>()) {
    shared_->store.answer = std::make_shared<const std::string>(kJsonHead);
}

SimpleHttpServer::~SimpleHttpServer() {
    if (!running()) return;
    // Whether or not a wake-up connection could be made: the set flag and
    // the wake-up end the listener within one pass.
    shared_->stop.store(true);
    std::uint64_t one = 1;
    (void)!::write(shared_->wake.get(), &one, sizeof one);
    listener_.join();
}

bool SimpleHttpServer::port_refused(std::uint16_t port) {
    return port == 0 || (port >= 6633 && port <= 6644) || (port >= 6711 && port <= 7910);
}

Result<void> SimpleHttpServer::start(const std::string& html, std::uint16_t port, std::int64_t count,
                                     const std::string& json) {
    if (running()) {
        std::string text = "SimpleHttpServer.start|ServerInUse|Server is already running";
        mylog::warn(TARGET_HTTP_SERVER, text);
        return make_error(text);
    }
    if (port_refused(port)) {
        std::string text = "SimpleHttpServer.start|IllegalArgument|port " + std::to_string(port) +
                           " cannot be assigned. (you cannot assign zero, 6633-6644 and 6711-7910)";
        mylog::warn(TARGET_HTTP_SERVER, text);
        return make_error(text);
    }
    if (auto updated = update(count, json); !updated) {
        mylog::warn(TARGET_HTTP_SERVER, updated.error());
        return updated;
    }

    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return make_error(os_error_text("SimpleHttpServer.start(bind)", errno));
    int one = 1;
    // Lets a restart bind the port while connections of the last run linger in TIME_WAIT.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = make_sockaddr(INADDR_ANY, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 128) != 0) {
        return make_error(os_error_text("SimpleHttpServer.start(bind)", errno));
    }
    if (!shared_->wake.valid()) {
        shared_->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!shared_->wake.valid()) return make_error(os_error_text("SimpleHttpServer.start(spawn)", errno));
    }

    try {
        auto listener = std::make_shared<Listener>(fd.get(), html, shared_, options_);
        listener_ = std::thread([listener] { listener->run(); });
    } catch (const std::system_error& e) {
        return make_error(os_error_text("SimpleHttpServer.start(spawn)", e.code().value()));
    }
    listen_fd_ = std::move(fd);
    port_ = port;
    mylog::info(TARGET_HTTP_SERVER, "TcpListener thread running");
    return success();
}

Result<void> SimpleHttpServer::update(std::int64_t count, const std::string& json) {
    JsonStore& store = shared_->store;
    {
        std::lock_guard lock(store.mutex);
        if (store.count >= count) return success();
    }
    // Composed outside the lock, which a "/j" answer may be waiting for.
    auto answer = std::make_shared<const std::string>(std::string(kJsonHead) + json);
    std::lock_guard lock(store.mutex);
    if (store.count < count) {
        store.answer = std::move(answer);
        store.count = count;
    }
    return success();
}

Result<void> SimpleHttpServer::stop() {
    if (!running()) return success();
    shared_->stop.store(true);
    {
        UniqueFd wake(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!wake.valid()) return make_error(os_error_text("SimpleHttpServer,stop", errno));
        sockaddr_in addr = make_sockaddr(INADDR_LOOPBACK, port_);
        if (::connect(wake.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            return make_error(os_error_text("SimpleHttpServer,stop", errno));
        }
    }
    // The wake-up connection may wait unaccepted while every place is
    // taken; the eventfd reaches the listener in any case.
    std::uint64_t one = 1;
    (void)!::write(shared_->wake.get(), &one, sizeof one);
    listener_.join();
    listen_fd_.reset();
    std::uint64_t drained = 0;
    (void)!::read(shared_->wake.get(), &drained, sizeof drained);
    shared_->stop.store(false);
    return success();
}

}  // namespace tavuro::net
