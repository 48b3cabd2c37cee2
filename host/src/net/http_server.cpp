#include "net/http_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/error_kind.hpp"
#include "base/utf8.hpp"
#include "mylog/log_manager.hpp"
#include "net/ipv4_address.hpp"

namespace tavuro::net {
namespace {

using mylog::TARGET_HTTP_SERVER;

constexpr std::size_t kRequestBufferSize = 1500;
// Pause after a failed accept, so that a lasting failure (no descriptors
// left) cannot turn the listener into a loop that floods the log.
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
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return s[i++] & 0x7F;
    int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t cp = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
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

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Writes all bytes and closes the connection (it is dropped on every path).
// A client that takes the answer too slowly is given up at the deadline.
Result<void> respond(UniqueFd connection, std::string_view bytes,
                     std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (done > 0 && std::chrono::steady_clock::now() >= deadline) {
            return make_error(os_error_text("SimpleHttpServer.respond", ETIMEDOUT));
        }
        ssize_t n = ::send(connection.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(os_error_text("SimpleHttpServer.respond", errno));
        }
        if (n == 0) return make_error("SimpleHttpServer.respond|WriteZero|failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return success();
}

std::string compose_answer(std::string_view target, const std::string& html,
                           SimpleHttpServer::JsonStore& store) {
    if (target == "/") return std::string(kPageHead) + html;
    if (target == "/j") {
        std::lock_guard lock(store.mutex);
        return std::string(kJsonHead) + store.json;
    }
    return std::string(kNotFoundAnswer);
}

void serve_connection(UniqueFd connection, const std::string& html, SimpleHttpServer::JsonStore& store,
                      std::chrono::milliseconds timeout) {
    set_timeouts(connection.get(), timeout);
    std::string buffer(kRequestBufferSize, '\0');
    ssize_t n;
    do {
        n = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return;
    // The whole buffer counts, zeros included: they stay attached to the last token.
    if (!is_valid_utf8(buffer)) return;
    auto tokens = first_two_tokens(buffer);
    if (!is_get(tokens[0])) return;
    auto answer = compose_answer(tokens[1], html, store);
    auto result = respond(std::move(connection), answer, std::chrono::steady_clock::now() + timeout);
    if (!result) mylog::info(TARGET_HTTP_SERVER, "SimpleHttpServer respond : " + result.error());
}

void http_listener_loop(int listen_fd, std::string html, std::shared_ptr<std::atomic<bool>> stop_flag,
                        std::shared_ptr<SimpleHttpServer::JsonStore> store,
                        std::chrono::milliseconds timeout) {
    for (;;) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (stop_flag->load()) break;
            if (err == EINTR) continue;
            mylog::info(TARGET_HTTP_SERVER, accept_error_text(err));
            std::this_thread::sleep_for(kAcceptErrorPause);
            continue;
        }
        UniqueFd connection(fd);
        if (stop_flag->load()) {
            mylog::info(TARGET_HTTP_SERVER, "http-server : received stop-order");
            break;
        }
        serve_connection(std::move(connection), html, *store, timeout);
    }
    mylog::info(TARGET_HTTP_SERVER, "TcpListener receiving thread finished.");
}

}  // namespace

SimpleHttpServer::SimpleHttpServer() : SimpleHttpServer(Options{}) {}

SimpleHttpServer::SimpleHttpServer(Options options)
    : options_(options),
      stop_flag_(std::make_shared<std::atomic<bool>>(false)),
      store_(std::make_shared<JsonStore>()) {}

SimpleHttpServer::~SimpleHttpServer() {
    if (!running()) return;
    if (!stop()) {
        // The wake-up connection failed: wake the accept by shutting the
        // listening socket down; the listener leaves on the set stop flag.
        ::shutdown(listen_fd_.get(), SHUT_RDWR);
        listener_.join();
    }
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
    {
        std::lock_guard lock(html_mutex_);
        html_ = html;
    }
    if (auto updated = update(count, json); !updated) {
        mylog::warn(TARGET_HTTP_SERVER, updated.error());
        return updated;
    }

    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return make_error(os_error_text("SimpleHttpServer.start(bind)", errno));
    int one = 1;
    // Lets a restart bind the port while connections of the last run linger in TIME_WAIT.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = make_sockaddr(INADDR_ANY, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 128) != 0) {
        return make_error(os_error_text("SimpleHttpServer.start(bind)", errno));
    }

    try {
        listener_ =
            std::thread(http_listener_loop, fd.get(), html, stop_flag_, store_, options_.connection_timeout);
    } catch (const std::system_error& e) {
        return make_error(os_error_text("SimpleHttpServer.start(spawn)", e.code().value()));
    }
    listen_fd_ = std::move(fd);
    port_ = port;
    mylog::info(TARGET_HTTP_SERVER, "TcpListener thread running");
    return success();
}

Result<void> SimpleHttpServer::update(std::int64_t count, const std::string& json) {
    std::lock_guard lock(store_->mutex);
    if (store_->count < count) {
        store_->json = json;
        store_->count = count;
    }
    return success();
}

Result<void> SimpleHttpServer::stop() {
    if (!running()) return success();
    stop_flag_->store(true);
    {
        UniqueFd wake(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!wake.valid()) return make_error(os_error_text("SimpleHttpServer,stop", errno));
        sockaddr_in addr = make_sockaddr(INADDR_LOOPBACK, port_);
        if (::connect(wake.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            return make_error(os_error_text("SimpleHttpServer,stop", errno));
        }
    }
    listener_.join();
    listen_fd_.reset();
    stop_flag_->store(false);
    return success();
}

}  // namespace tavuro::net
