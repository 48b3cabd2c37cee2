#include "support/net_tls_server.hpp"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "net/ipv4_address.hpp"

namespace tavuro::test {
namespace {

// The context is kept as void* and cast back here wherever OpenSSL needs it.
SSL_CTX* context(void* p) {
    return static_cast<SSL_CTX*>(p);
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A CA and a server certificate for 127.0.0.1 signed by it.
bool make_certificates(const TempDir& dir) {
    // P-256 keys; -nodes writes them unencrypted so the server can load them without a passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    write_file(dir / "server.ext",
               "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage="
               "serverAuth\n");
    // Three steps in order, stopping at the first failure. First a self-signed CA allowed to sign
    // certificates, then a key and signing request for the server, then the CA signs that request
    // with the extension file.
    return run("openssl req -x509" + ec + " -keyout " + (dir / "ca.key") + " -out " + (dir / "ca.pem") +
               " -days 2 -subj '/CN=tavuro test CA' -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign,cRLSign") &&
           run("openssl req" + ec + " -keyout " + (dir / "server.key") + " -out " + (dir / "server.csr") +
               " -subj /CN=127.0.0.1") &&
           run("openssl x509 -req -in " + (dir / "server.csr") + " -CA " + (dir / "ca.pem") + " -CAkey " +
               (dir / "ca.key") + " -CAcreateserial -days 2 -extfile " + (dir / "server.ext") + " -out " +
               (dir / "server.pem"));
}

// Reads what the client sends until the head and the Content-Length body are in.
bool read_request(SSL* ssl, NetTlsServer::Request& request) {
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    for (;;) {
        // The head is parsed once, when the blank line first appears in the received data.
        if (head_end == std::string::npos) {
            head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                request.head = data.substr(0, head_end);
                auto line_end = request.head.find("\r\n");
                auto first = request.head.substr(0, line_end);
                // The method runs up to the first space, and the target lies between the first and
                // last spaces. "GET /a b HTTP/1.1" gives the target "/a b".
                auto sp1 = first.find(' '), sp2 = first.rfind(' ');
                request.method = first.substr(0, sp1);
                request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
                // Each pass starts just after a CRLF, so the request line is skipped. Lines are
                // lowercased so Content-Length matches in any case. stoul skips the space left
                // after the colon.
                for (std::size_t at = 0; (at = request.head.find("\r\n", at)) != std::string::npos;) {
                    at += 2;
                    std::string line = request.head.substr(at, request.head.find("\r\n", at) - at);
                    for (auto& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    if (line.starts_with("content-length:")) length = std::stoul(line.substr(15));
                }
            }
        }
        // Done once the head, its 4-byte blank line and length body bytes are in. Without
        // Content-Length, length is 0. Bytes beyond the body are ignored.
        if (head_end != std::string::npos && data.size() >= head_end + 4 + length) {
            request.body = data.substr(head_end + 4, length);
            return true;
        }
        int n = SSL_read(ssl, buf, sizeof buf);
        // A close or error before the request is complete gives false, and the request is not
        // recorded.
        if (n <= 0) return false;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

// Chunk sizes are written in lowercase hex without a prefix; 16384 becomes "4000".
std::string to_hex(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

}  // namespace

std::unique_ptr<NetTlsServer> NetTlsServer::start(Handler handler, std::string& why_not) {
    // An answer written after the client gave up would raise SIGPIPE and end the whole test program;
    // the write's failure is all the server needs to see.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<NetTlsServer> server(new NetTlsServer());
    if (!make_certificates(server->dir_)) {
        why_not = "openssl could not make the test certificates";
        return nullptr;
    }
    server->ca_file_ = server->dir_ / "ca.pem";
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    server->ssl_context_ = ctx;
    if (ctx == nullptr ||
        SSL_CTX_use_certificate_file(ctx, (server->dir_ / "server.pem").c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, (server->dir_ / "server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
        why_not = "the test certificate could not be loaded";
        return nullptr;
    }
    server->handler_ = std::move(handler);
    // The port is bound as 0 and read back with getsockname to learn the port the kernel chose.
    server->listen_fd_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr = net::make_sockaddr(INADDR_LOOPBACK, 0);
    socklen_t len = sizeof addr;
    if (::bind(server->listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(server->listen_fd_.get(), 16) != 0 ||
        ::getsockname(server->listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        why_not = "no port for the test HTTPS server";
        return nullptr;
    }
    server->port_ = ntohs(addr.sin_port);
    int fds[2];
    if (::pipe(fds) != 0) {
        why_not = "no pipe";
        return nullptr;
    }
    server->stop_pipe_read_ = UniqueFd(fds[0]);
    server->stop_pipe_write_ = UniqueFd(fds[1]);
    // The thread holds a raw pointer. The destructor joins it before any member is destroyed.
    server->acceptor_ = std::thread([s = server.get()] { s->accept_loop(); });
    return server;
}

NetTlsServer::~NetTlsServer() {
    // The pipe is never read, so after this write it stays readable, and every later poll on it
    // returns at once.
    stopping_ = true;
    if (stop_pipe_write_.valid()) {
        char c = 0;
        (void)!::write(stop_pipe_write_.get(), &c, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    // Safe to walk without the lock only because the acceptor, the only thread that appends, has
    // already been joined.
    for (auto& worker : workers_) worker.join();
    if (ssl_context_ != nullptr) SSL_CTX_free(context(ssl_context_));
}

std::vector<NetTlsServer::Request> NetTlsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t NetTlsServer::body_bytes_sent() const {
    std::lock_guard lock(mutex_);
    return body_bytes_sent_;
}

void NetTlsServer::accept_loop() {
    for (;;) {
        pollfd p[2] = {{listen_fd_.get(), POLLIN, 0}, {stop_pipe_read_.get(), POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        // The stop signal is checked before accept, so connections still queued at stop are not
        // served.
        if (p[1].revents != 0) return;
        int fd = ::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // One thread per connection, kept until the destructor joins them all.
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void NetTlsServer::send_answer(void* connection, const Response& response) {
    SSL* ssl = static_cast<SSL*>(connection);
    auto write = [&](std::string_view bytes) {
        return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    };
    // The body is followed by filler bytes of '7'. Body "ab" with filler 3 sends "ab777" with a
    // length of 5.
    const std::size_t length = response.body.size() + response.filler;
    // A reason phrase of the server's own: the client must use the standard one.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Server Says\r\n";
    head += response.chunked ? "Transfer-Encoding: chunked\r\n"
                             : "Content-Length: " + std::to_string(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!write(head)) return;
    // A drip sends 1-byte pieces with a wait of drip between them; otherwise pieces are 16384
    // bytes.
    const std::size_t piece = response.drip.count() > 0 ? 1 : 16384;
    const std::string sevens(piece, '7');
    std::size_t sent = 0;
    // Publishes a running count for the current answer. count(0) resets it at the start, so
    // answers running at the same time overwrite each other's value.
    auto count = [&](std::size_t n) {
        sent += n;
        std::lock_guard lock(mutex_);
        body_bytes_sent_ = sent;
    };
    count(0);
    for (std::size_t at = 0; at < length;) {
        if (response.drip.count() > 0) {
            pollfd p{stop_pipe_read_.get(), POLLIN, 0};
            // A timeout (0) continues the loop. A readable stop pipe or a poll error ends the
            // answer without the chunked terminator.
            if (::poll(&p, 1, static_cast<int>(response.drip.count())) != 0) return;  // the server stops
        }
        const std::size_t n = std::min(piece, length - at);
        // A piece can straddle the end of the body, so progress follows bytes.size(). With a
        // 20000-byte body: 16384 body bytes, then 3616 body bytes, then the filler.
        std::string_view bytes = at < response.body.size() ? std::string_view(response.body).substr(at, n)
                                                           : std::string_view(sevens).substr(0, n);
        // Each chunk is its hex size, CRLF, the data, and CRLF.
        std::string framed = response.chunked ? to_hex(bytes.size()) + "\r\n" + std::string(bytes) + "\r\n"
                                              : std::string(bytes);
        if (!write(framed)) return;
        at += bytes.size();
        count(bytes.size());
    }
    // The zero-size chunk ends a chunked body.
    if (response.chunked) write("0\r\n\r\n");
}

void NetTlsServer::serve(int raw_fd) {
    UniqueFd fd(raw_fd);
    SSL* ssl = SSL_new(context(ssl_context_));
    SSL_set_fd(ssl, fd.get());
    Request request;
    // A failed handshake or incomplete request records nothing and never calls the handler.
    if (SSL_accept(ssl) == 1 && read_request(ssl, request)) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        Response response = handler_(request);
        if (response.hang_up) {
            // Sends the TLS close notice with no HTTP answer at all.
            SSL_shutdown(ssl);
        } else if (response.stall) {
            // Until the client closes or the server stops (bounded).
            pollfd p[2] = {{fd.get(), POLLIN, 0}, {stop_pipe_read_.get(), POLLIN, 0}};
            ::poll(p, 2, 60000);
        } else {
            send_answer(ssl, response);
            SSL_shutdown(ssl);
        }
    }
    SSL_free(ssl);
}

}  // namespace tavuro::test
