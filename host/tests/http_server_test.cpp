#include "net/http_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error_kind.hpp"
#include "net/ipv4_address.hpp"
#include "net/net_commands.hpp"
#include "net/net_state.hpp"
#include "support/net_log_capture.hpp"
#include "support/net_tcp_client.hpp"

namespace {

using tavuro::mylog::Level;
using tavuro::net::SimpleHttpServer;
using tavuro::test::free_tcp_port;
using tavuro::test::http_exchange;
using tavuro::test::NetLogCapture;
using tavuro::test::NetTcpClient;

const std::string kPage = "<!doctype html><p>字幕</p>";
const std::string kPageAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + kPage;
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\n\r\nNot found";

std::string json_answer(const std::string& json) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + json;
}

// A server with a short connection bound, started on a free port.
class RunningServer : public testing::Test {
protected:
    void SetUp() override {
        port = free_tcp_port();
        ASSERT_TRUE(server.start(kPage, port, 3, R"({"n":3})"));
    }
    SimpleHttpServer server{SimpleHttpServer::Options{std::chrono::milliseconds(300)}};
    std::uint16_t port = 0;
};

TEST(HttpServerPorts, RefusesZeroAndTheMessagingPorts) {
    for (std::uint16_t port : {0, 6633, 6640, 6644, 6711, 7000, 7835, 7910}) {
        SimpleHttpServer server;
        auto started = server.start("x", port, 0, "{}");
        ASSERT_FALSE(started) << port;
        EXPECT_EQ(started.error(),
                  "SimpleHttpServer.start|IllegalArgument|port " + std::to_string(port) +
                      " cannot be assigned. (you cannot assign zero, 6633-6644 and 6711-7910)");
        EXPECT_FALSE(server.running());
    }
    for (std::uint16_t port : {1, 80, 6632, 6645, 6710, 7911, 65535}) {
        EXPECT_FALSE(SimpleHttpServer::port_refused(port)) << port;
    }
}

TEST_F(RunningServer, AnswersEachRequestToTheByte) {
    struct Case {
        const char* name;
        std::string request;
        std::string answer;  // "" = closed without an answer
    };
    const std::string cut_utf8 = "GET / HTTP/1.1\r\nX: " + std::string(1500 - 19 - 2, 'a') + "\xE5\xAD\x97";
    const Case cases[] = {
        {"page", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", kPageAnswer},
        {"document", "GET /j HTTP/1.1\r\n\r\n", json_answer(R"({"n":3})")},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", kPageAnswer},
        {"mixed-case method", "Get /j HTTP/1.1\r\n\r\n", json_answer(R"({"n":3})")},
        {"leading white space", "\r\n\t GET  / HTTP/1.1\r\n\r\n", kPageAnswer},
        {"ideographic space separates", "GET\u3000/\u3000HTTP/1.1\r\n\r\n", kPageAnswer},
        {"query", "GET /j?x=1 HTTP/1.1\r\n\r\n", kNotFound},
        {"case of target", "GET /J HTTP/1.1\r\n\r\n", kNotFound},
        {"other file", "GET /index.html HTTP/1.1\r\n\r\n", kNotFound},
        {"escaped slash", "GET %2F HTTP/1.1\r\n\r\n", kNotFound},
        {"no line end: zeros stick to the target", "GET /", kNotFound},
        {"zeros stick to a lone method", "GET", ""},
        {"no target at all", "GET" + std::string(1497, ' '), kNotFound},
        {"POST", "POST / HTTP/1.1\r\n\r\n", ""},
        {"HEAD", "HEAD / HTTP/1.1\r\n\r\n", ""},
        {"GETS", "GETS / HTTP/1.1\r\n\r\n", ""},
        {"not UTF-8", "GET / HTTP/1.1\r\nX: \xFF\r\n\r\n", ""},
        {"character cut at byte 1500", cut_utf8, ""},
    };
    ASSERT_EQ(cut_utf8.size(), 1501u);
    for (const auto& c : cases) {
        auto answer = http_exchange(port, c.request);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(*answer, c.answer) << c.name;
    }
}

TEST_F(RunningServer, KeepsTheDocumentWithTheHighestCount) {
    struct Step {
        std::int64_t count;
        std::string json;
        std::string served;
    };
    const Step steps[] = {
        {3, "same count", R"({"n":3})"},  {2, "smaller", R"({"n":3})"},
        {-5, "negative", R"({"n":3})"},   {4, "four", "four"},
        {9007199254740991, "big", "big"}, {9007199254740990, "lower again", "big"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(server.update(step.count, step.json));
        EXPECT_EQ(http_exchange(port, "GET /j\r\n\r\n"), json_answer(step.served)) << step.json;
    }
}

TEST(HttpServer, FirstUpdateReplacesTheInitialDocument) {
    SimpleHttpServer server;
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, -1, "offered at -1"));
    EXPECT_EQ(http_exchange(port, "GET /j\r\n"), json_answer(""));
    ASSERT_TRUE(server.update(0, "zero"));
    EXPECT_EQ(http_exchange(port, "GET /j\r\n"), json_answer("zero"));
}

TEST_F(RunningServer, SecondStartLeavesTheRunningServer) {
    NetLogCapture log;
    auto again = server.start("other page", free_tcp_port(), 10, "other");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "SimpleHttpServer.start|ServerInUse|Server is already running");
    EXPECT_TRUE(log.has(Level::Warn, again.error()));
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(http_exchange(port, "GET /\r\n"), kPageAnswer);
    EXPECT_EQ(http_exchange(port, "GET /j\r\n"), json_answer(R"({"n":3})"));
}

TEST(HttpServer, RestartsOnAnotherPortWithTheNewPage) {
    NetLogCapture log;
    SimpleHttpServer server;
    EXPECT_TRUE(server.stop());  // not running: nothing to do
    auto first = free_tcp_port();
    ASSERT_TRUE(server.start("first", first, 7, "seven"));
    EXPECT_TRUE(log.has(Level::Info, "TcpListener thread running"));
    ASSERT_TRUE(server.stop());
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(log.has(Level::Info, "http-server : received stop-order"));
    EXPECT_TRUE(log.has(Level::Info, "TcpListener receiving thread finished."));
    EXPECT_FALSE(NetTcpClient(first).connected());

    auto second = free_tcp_port();
    ASSERT_TRUE(server.start("second", second, 5, "five"));
    EXPECT_EQ(http_exchange(second, "GET / HTTP/1.1\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\nsecond");
    EXPECT_EQ(http_exchange(second, "GET /j HTTP/1.1\r\n"), json_answer("seven"));
    ASSERT_TRUE(server.stop());
    // The same port again at once, although the last connections linger in TIME_WAIT.
    ASSERT_TRUE(server.start("third", second, 0, ""));
    EXPECT_EQ(http_exchange(second, "GET /j\r\n"), json_answer("seven"));
}

TEST(HttpServer, TakenPortIsABindFailure) {
    auto port = free_tcp_port();
    tavuro::UniqueFd other(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr = tavuro::net::make_sockaddr(INADDR_ANY, port);
    ASSERT_EQ(::bind(other.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(other.get(), 1), 0);

    SimpleHttpServer server;
    auto started = server.start("x", port, 0, "{}");
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("SimpleHttpServer.start(bind)|AddrInUse|Address already in use"))
        << started.error();
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(server.stop());
}

// Readers on phones leave half-open connections behind: however many are
// open, every other reader is answered while they wait, and a stop neither
// waits for them nor leaves them open. Their bound here is far beyond any
// wait of the test, so only serving them side by side can pass.
TEST(HttpServer, IdleConnectionsDelayNoReaderAndNoStop) {
    NetLogCapture log;
    SimpleHttpServer server{SimpleHttpServer::Options{std::chrono::minutes(10)}};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    std::vector<std::unique_ptr<NetTcpClient>> idle;
    for (int i = 0; i < 10; ++i) idle.push_back(std::make_unique<NetTcpClient>(port));
    const std::pair<const char*, std::string> exchanges[] = {
        {"GET /j HTTP/1.1\r\n\r\n", json_answer("one")},
        {"GET / HTTP/1.1\r\n\r\n", kPageAnswer},
        {"GET /x\r\n", kNotFound},
    };
    for (const auto& [request, answer] : exchanges)
        EXPECT_EQ(http_exchange(port, request), answer) << request;

    auto stopped = std::async(std::launch::async, [&] { return server.stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "stop waits for the idle connections";
    EXPECT_TRUE(stopped.get());
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(log.has(Level::Info, "http-server : received stop-order"));
    for (auto& client : idle) EXPECT_EQ(client->read_to_close(), "");  // closed unanswered
}

// At most `max_connections` are served at once: the next connection waits,
// unaccepted, until one of them is done.
TEST(HttpServer, ServesABoundedNumberOfConnectionsAtOnce) {
    SimpleHttpServer server{SimpleHttpServer::Options{std::chrono::minutes(10), 3}};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    std::vector<std::unique_ptr<NetTcpClient>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<NetTcpClient>(port));
    NetTcpClient waiting(port);
    waiting.send_bytes("GET /j\r\n\r\n");
    EXPECT_EQ(waiting.read_some(300), std::nullopt) << "answered beyond the bound";
    idle[1].reset();  // its reader leaves: the place is free
    EXPECT_EQ(waiting.read_to_close(), json_answer("one"));
    EXPECT_TRUE(server.stop());
}

// A client that stops reading a large answer, or vanishes in the middle of
// it, costs the listener at most its bound.
TEST(HttpServer, ClientThatStopsReadingOrVanishesCannotHoldTheListener) {
    NetLogCapture log;
    SimpleHttpServer server{SimpleHttpServer::Options{std::chrono::milliseconds(300)}};
    auto port = free_tcp_port();
    const std::string big_page(16 * 1024 * 1024, 'p');
    ASSERT_TRUE(server.start(big_page, port, 1, "small"));

    NetTcpClient stalled(port);
    stalled.send_bytes("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(http_exchange(port, "GET /j\r\n"), json_answer("small"));
    EXPECT_TRUE(log.wait_for(Level::Info, "SimpleHttpServer respond : " +
                                              tavuro::os_error_text("SimpleHttpServer.respond", ETIMEDOUT)));

    {
        NetTcpClient vanishing(port);
        vanishing.send_bytes("GET / HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(vanishing.read_some());  // the answer is under way
        vanishing.reset_connection();
    }
    EXPECT_EQ(http_exchange(port, "GET /j\r\n"), json_answer("small"));
    EXPECT_TRUE(server.stop());
}

TEST(HttpServerCommands, LogTheirLinesAndPassResultsOn) {
    NetLogCapture log;
    tavuro::net::NetState net;
    auto port = free_tcp_port();
    ASSERT_TRUE(tavuro::net::start_http_server(net, kPage, port, 1, "one"));
    EXPECT_TRUE(log.has(Level::Info, "start_http_server/"));
    ASSERT_TRUE(tavuro::net::update_http_content(net, 2, "two"));
    EXPECT_EQ(http_exchange(port, "GET /j\r\n"), json_answer("two"));
    auto again = tavuro::net::start_http_server(net, kPage, port, 3, "three");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "SimpleHttpServer.start|ServerInUse|Server is already running");
    ASSERT_TRUE(tavuro::net::stop_http_server(net));
    EXPECT_TRUE(log.has(Level::Info, "stop_http_server/"));
    EXPECT_FALSE(net.http_server.running());
}

}  // namespace
