#include "net/http_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error_kind.hpp"
#include "base/utf8.hpp"
#include "mylog/log_manager.hpp"
#include "mylog/repeat_limiter.hpp"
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

// A request head may hold this much, its empty line included: far beyond
// what a browser sends, cookies and client hints included.
constexpr std::size_t kHeadLimit = 8 * 1024;
// How long a connection must have waited without sending before a newcomer
// of another address may take its place: a request on its way over a slow
// Wi-Fi, or an answer on its way to its reader, is not cut off because a
// crowd connects at the same moment.
constexpr auto kIdleGrace = std::chrono::milliseconds(500);
// Pause after a failed accept or poll, so that a lasting failure (no
// descriptors or memory left) cannot turn the listener into a busy loop.
constexpr auto kAcceptErrorPause = std::chrono::milliseconds(50);
// Connections accepted in one pass, so that a crowd arriving at once does
// not keep the listener from the connections it holds.
constexpr int kAcceptsPerPass = 64;

constexpr std::string_view kNotFoundAnswer = "HTTP/1.1 404 Not Found\r\n\r\nNot found";
constexpr std::string_view kTooLargeAnswer =
    "HTTP/1.1 431 Request Header Fields Too Large\r\n\r\nRequest header fields too large";
constexpr std::string_view kPageHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
constexpr std::string_view kJsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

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

// The first three tokens of UTF-8 text split at runs of white space.
std::array<std::string_view, 3> first_tokens(std::string_view text) {
    std::array<std::string_view, 3> tokens{};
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

// A request head as it arrives: the request line, then header lines up to
// an empty one. Empty lines before the request line are skipped; a request
// line without a version ends the head by itself, as an HTTP/0.9 request
// does. Each arrival is searched only where the last one left off.
class RequestHead {
public:
    // Adds what arrived; true once the head is complete.
    bool add(std::string_view bytes) {
        text_.append(bytes);
        if (!request_line_ended_) {
            std::size_t start = text_.find_first_not_of("\r\n");
            if (start == std::string::npos) return false;
            std::size_t lf = text_.find('\n', std::max(start, searched_));
            if (lf == std::string::npos) {
                searched_ = text_.size();
                return false;
            }
            request_line_ended_ = true;
            searched_ = lf;
            if (first_tokens(std::string_view(text_).substr(start, lf - start))[2].empty()) {
                end_ = lf + 1;
                return true;
            }
        }
        // An empty line is a line feed followed by another, with or without a carriage return between.
        for (std::size_t lf = text_.find('\n', searched_); lf != std::string::npos;
             lf = text_.find('\n', lf + 1)) {
            searched_ = lf;
            std::size_t next = lf + 1;
            if (next < text_.size() && text_[next] == '\r') ++next;
            if (next >= text_.size()) return false;
            if (text_[next] == '\n') {
                end_ = next + 1;
                return true;
            }
        }
        searched_ = text_.size();
        return false;
    }

    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    // The head up to its empty line; all that came while it is not complete.
    std::string_view text() const { return std::string_view(text_).substr(0, end_); }

private:
    std::string text_;
    std::size_t end_ = std::string::npos;
    std::size_t searched_ = 0;
    bool request_line_ended_ = false;
};

using Answer = std::shared_ptr<const std::string>;

// The answer to a request head, or null for none. A head that stops without
// a line end ends in a zero: its last token, cut short, then matches no
// method or target.
Answer answer_for(std::string_view head, const Answer& page, const Answer& not_found, JsonStore& store) {
    std::string text(head);
    text += '\0';
    if (!is_valid_utf8(text)) return nullptr;
    auto tokens = first_tokens(text);
    if (!is_get(tokens[0])) return nullptr;
    if (tokens[1] == "/") return page;
    if (tokens[1] == "/j") {
        std::lock_guard lock(store.mutex);
        return store.answer;
    }
    return not_found;
}

// One accepted connection: it sends its request head, takes its answer,
// then is read until it closes its side, so that the close never meets
// unread bytes, which would reset the connection and could cut the answer
// short on its way. Each stage has its own deadline.
struct Connection {
    enum class Stage { Request, Answer, Drain };

    UniqueFd fd;
    std::uint32_t peer = 0;
    Clock::time_point since;  // the start of its stage
    Clock::time_point deadline;
    Stage stage = Stage::Request;
    RequestHead head;
    Answer answer;
    std::size_t sent = 0;

    // Waits without sending since `since`: it has sent nothing yet, or has
    // had its whole answer. Such a one is closed when a newcomer needs its place.
    bool idle() const { return (stage == Stage::Request && head.empty()) || stage == Stage::Drain; }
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
          too_large_(std::make_shared<const std::string>(kTooLargeAnswer)),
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
        const bool accepting = now >= accept_paused_until_ && has_place(now);
        std::vector<pollfd> fds;
        fds.push_back({shared_->wake.get(), POLLIN, 0});
        fds.push_back({accepting ? listen_fd_ : -1, POLLIN, 0});
        for (const auto& c : connections_)
            fds.push_back(
                {c.fd.get(), static_cast<short>(c.stage == Connection::Stage::Answer ? POLLOUT : POLLIN), 0});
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

    // A free place, or an idle connection that may give up its own.
    bool has_place(Clock::time_point now) const {
        return connections_.size() < options_.max_connections || longest_idle(now, kIdleGrace, nullptr);
    }

    // The connection that has waited longest without sending, for at least
    // `grace`, from `peer` when given.
    std::optional<std::size_t> longest_idle(Clock::time_point now, Clock::duration grace,
                                            const std::uint32_t* peer) const {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            const auto& c = connections_[i];
            if (!c.idle() || now - c.since < grace || (peer && c.peer != *peer)) continue;
            if (!found || c.since < connections_[*found].since) found = i;
        }
        return found;
    }

    int timeout_ms(Clock::time_point now, bool accepting) const {
        auto next = Clock::time_point::max();
        for (const auto& c : connections_) {
            next = std::min(next, c.deadline);
            // When every place is taken, the first idle one that may make room.
            if (!accepting && c.idle()) next = std::min(next, c.since + kIdleGrace);
        }
        if (accept_paused_until_ > now) next = std::min(next, accept_paused_until_);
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
        for (int i = 0; i < kAcceptsPerPass; ++i) {
            const auto now = Clock::now();
            if (!has_place(now)) return true;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            UniqueFd fd(::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &length,
                                  SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd.valid()) {
                int err = errno;
                if (shared_->stop.load()) return stop_order();
                if (err == EAGAIN || err == EINTR || err == ECONNABORTED) return true;
                mylog::log_repeating(mylog::Level::Info, TARGET_HTTP_SERVER, accept_error_text(err), "",
                                     [&] { return accept_error_text(err); });
                accept_paused_until_ = now + kAcceptErrorPause;
                return true;
            }
            if (shared_->stop.load()) return stop_order();

            const std::uint32_t peer = address_of(from);
            const auto of_peer = std::count_if(connections_.begin(), connections_.end(),
                                               [&](const Connection& c) { return c.peer == peer; });
            if (static_cast<std::size_t>(of_peer) >= options_.max_per_address) {
                auto idle = longest_idle(now, Clock::duration::zero(), &peer);
                if (!idle) {
                    log_refused(peer);
                    continue;  // closed unanswered
                }
                connections_.erase(connections_.begin() + *idle);
            } else if (connections_.size() >= options_.max_connections) {
                connections_.erase(connections_.begin() + *longest_idle(now, kIdleGrace, nullptr));
            }
            Connection c;
            c.fd = std::move(fd);
            c.peer = peer;
            c.since = now;
            c.deadline = now + options_.connection_timeout;
            // Its request has mostly come with it: read at once, it is not taken for idle by the next
            // newcomer.
            if (serve(c, POLLIN)) connections_.push_back(std::move(c));
        }
        return true;
    }

    static std::string accept_error_text(int errnum) {
        return "TcpListener receive error (" + std::string(error_kind_name(errnum)) + ") [" +
               os_error_message(errnum) + "]";
    }

    void log_refused(std::uint32_t peer) const {
        std::string kind = "http-server : connection closed unanswered, " +
                           std::to_string(options_.max_per_address) + " of its address under way";
        mylog::log_repeating(mylog::Level::Info, TARGET_HTTP_SERVER, kind, ipv4_text(peer),
                             [&] { return kind + " (" + ipv4_text(peer) + ")"; });
    }

    // Moves the connection on as far as it can; false when it is done.
    bool serve(Connection& c, short revents) {
        const auto now = Clock::now();
        switch (c.stage) {
            case Connection::Stage::Request:
                return read_request(c, revents, now);
            case Connection::Stage::Answer:
                return write_answer(c, now);
            case Connection::Stage::Drain:
                return drain(c, revents, now);
        }
        return false;
    }

    bool read_request(Connection& c, short revents, Clock::time_point now) {
        if (revents == 0) {
            if (now < c.deadline) return true;  // the request may still come
            // Out of time: what came is the request, and nothing is none.
            return !c.head.empty() &&
                   answer(c, answer_for(c.head.text(), page_, not_found_, shared_->store), now);
        }
        char buffer[kHeadLimit + 1];
        ssize_t n = ::recv(c.fd.get(), buffer, kHeadLimit + 1 - c.head.size(), 0);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        const bool complete = c.head.add(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (c.head.text().size() > kHeadLimit)
            return is_get(first_tokens(c.head.text())[0]) && answer(c, too_large_, now);
        if (!complete && n > 0) return true;  // more to come, unless the client has closed its side
        if (c.head.empty()) return false;
        return answer(c, answer_for(c.head.text(), page_, not_found_, shared_->store), now);
    }

    // Starts writing the answer; false for none, which closes the connection unanswered.
    bool answer(Connection& c, Answer a, Clock::time_point now) {
        if (!a) return false;
        c.answer = std::move(a);
        c.stage = Connection::Stage::Answer;
        c.deadline = now + options_.connection_timeout;
        return write_answer(c, now);
    }

    bool write_answer(Connection& c, Clock::time_point now) {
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
                return failed(c, ETIMEDOUT);
            }
            if (n == 0) {
                log_failure(c, "SimpleHttpServer.respond|WriteZero|failed to write whole buffer");
                return false;
            }
            return failed(c, errno);
        }
        // All written: the end of the answer, then whatever the client still sends until it closes.
        c.answer.reset();
        if (::shutdown(c.fd.get(), SHUT_WR) != 0) return false;
        c.stage = Connection::Stage::Drain;
        c.since = now;
        c.deadline = now + options_.connection_timeout;
        return true;
    }

    bool drain(Connection& c, short revents, Clock::time_point now) {
        if (revents == 0) return now < c.deadline;
        char buffer[16 * 1024];
        ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        return n > 0 && now < c.deadline;
    }

    bool failed(const Connection& c, int err) {
        log_failure(c, os_error_text("SimpleHttpServer.respond", err));
        return false;
    }

    // Readers that keep failing (a storm of resets) give one line a second each.
    static void log_failure(const Connection& c, const std::string& text) {
        std::string line = "SimpleHttpServer respond : " + text;
        mylog::log_repeating(mylog::Level::Info, TARGET_HTTP_SERVER, line, ipv4_text(c.peer),
                             [&] { return line; });
    }

    const int listen_fd_;  // owned by the server
    const Answer page_;
    const Answer not_found_;
    const Answer too_large_;
    std::shared_ptr<SimpleHttpServer::Shared> shared_;
    const SimpleHttpServer::Options options_;
    std::vector<Connection> connections_;
    Clock::time_point accept_paused_until_{};
};

// The longest accept queue the system allows: a room of phones reconnecting
// at once after a Wi-Fi drop would overflow a short one, and each handshake
// dropped costs its phone a retry a second later.
int listen_backlog() {
    std::ifstream file("/proc/sys/net/core/somaxconn");
    int n = 0;
    if (file >> n && n > 0) return n;
    return SOMAXCONN;
}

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
        ::listen(fd.get(), listen_backlog()) != 0) {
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
