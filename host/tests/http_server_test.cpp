#include "net/http_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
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
using tavuro::test::head_of_size;
using tavuro::test::http_exchange;
using tavuro::test::NetLogCapture;
using tavuro::test::NetTcpClient;

const std::string kPage = "<!doctype html><p>字幕</p>";
const std::string kPageAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + kPage;
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\n\r\nNot found";

// 127.0.0.0/8 is all this machine's: each number is a reader of its own.
constexpr std::uint32_t loopback(std::uint32_t n) {
    return 0x7F000000u | n;
}

std::string json_answer(const std::string& json) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + json;
}

using std::chrono::milliseconds;
using std::chrono::minutes;
using Clock = std::chrono::steady_clock;

// Bounds far beyond any wait of a test: only what the test is about closes a connection.
SimpleHttpServer::Options patient(SimpleHttpServer::Options options = {}) {
    options.head_timeout = minutes(10);
    options.full_head_timeout = minutes(10);
    options.answer_timeout = minutes(10);
    return options;
}

// A server started on a free port. A head that never ends is answered
// after a short bound; the answers' bound leaves a loaded machine's client
// all the time it needs.
class RunningServer : public testing::Test {
protected:
    void SetUp() override {
        port = free_tcp_port();
        ASSERT_TRUE(server.start(kPage, port, 3, R"({"n":3})"));
    }
    SimpleHttpServer server{{.head_timeout = milliseconds(300), .answer_timeout = minutes(1)}};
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
        {"character cut where the request stops", "GET / HTTP/1.1\r\nX: \xE5\xAD", ""},
        {"request line without a version", "GET /j\r\n", json_answer(R"({"n":3})")},
    };
    for (const auto& c : cases) {
        auto answer = http_exchange(port, c.request);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(*answer, c.answer) << c.name;
    }
}

// The head is read until its empty line, however the network cuts it up
// and however long the pieces take on their way.
TEST(HttpServer, ReadsARequestThatArrivesInPieces) {
    SimpleHttpServer server{patient()};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 3, R"({"n":3})"));
    const std::vector<std::vector<std::string>> cases = {
        {"GET /", "j HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"GET /j HTTP/1.1\r\nHost: x\r\n", "\r\n"},
        {"GET /j HTTP/1.1\r\n\r", "\n"},
        {"G", "ET /j HTTP/1.1\r", "\nHost: x\r\nAccept: */*\r\n\r\n"},
    };
    for (const auto& pieces : cases) {
        NetTcpClient client(port);
        for (const auto& piece : pieces) {
            client.send_bytes(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a segment of its own
        }
        EXPECT_EQ(client.read_to_close(), json_answer(R"({"n":3})")) << pieces[0];
    }
}

// Long heads (a phone's cookies and client hints) and a body after the head
// get their whole answer and an orderly close, never a reset that could cut
// the answer short on its way; a head beyond 8 KiB gets 431.
TEST_F(RunningServer, AnswersLongRequestsWithoutAReset) {
    const std::string too_large =
        "HTTP/1.1 431 Request Header Fields Too Large\r\n\r\nRequest header fields too large";
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"1,600-byte head", head_of_size(1600), json_answer(R"({"n":3})")},
        {"8 KiB head", head_of_size(8192), json_answer(R"({"n":3})")},
        {"body after the head", "GET /j HTTP/1.1\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'b'),
         json_answer(R"({"n":3})")},
        {"9 KiB head", head_of_size(9 * 1024), too_large},
        {"9 KiB without a line end", "GET /j " + std::string(9 * 1024, 'x'), too_large},
        {"9 KiB of another method", "POST /j " + std::string(9 * 1024, 'x'), ""},
    };
    for (const auto& c : cases) {
        NetTcpClient client(port);
        client.send_bytes(c.request);
        EXPECT_EQ(client.read_to_close(), c.answer) << c.name;
        if (!c.answer.empty()) {
            EXPECT_FALSE(client.was_reset()) << c.name;
        }
    }
}

// Readers that reset their connections right after the request, as fast as
// they can: the failed answers are summarised once a second per reader, so
// the log grows by a few lines a second, not one line per connection.
TEST(HttpServer, AStormOfResetsLogsAFewLinesASecond) {
    NetLogCapture log;
    SimpleHttpServer server;
    auto port = free_tcp_port();
    ASSERT_TRUE(
        server.start(std::string(1 << 20, 'p'), port, 1, "one"));  // an answer too big to be sent at once
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) {
        NetTcpClient client(port, loopback(2));
        client.send_bytes("GET / HTTP/1.1\r\n\r\n");
        client.reset_connection();
    }
    const std::string prefix = "SimpleHttpServer respond : ";
    ASSERT_TRUE(log.wait_until([&](const auto& lines) {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
            return l.message.starts_with(prefix) &&
                   l.message.find(" more like it from 127.0.0.2 in the last ") != std::string::npos;
        });
    })) << "no summary of the failed answers";
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto lines = log.starting_with(prefix).size();
    // Per kind of failure (reset, broken pipe): its first line, then a summary a second.
    EXPECT_LE(static_cast<double>(lines), 2 * (seconds + 3)) << lines << " lines in " << seconds << " s";
    EXPECT_TRUE(server.stop());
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
    EXPECT_EQ(http_exchange(second, "GET / HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\nsecond");
    EXPECT_EQ(http_exchange(second, "GET /j HTTP/1.1\r\n\r\n"), json_answer("seven"));
    ASSERT_TRUE(server.stop());
    // The same port again at once, although the last connections linger in TIME_WAIT.
    ASSERT_TRUE(server.start("third", second, 0, ""));
    EXPECT_EQ(http_exchange(second, "GET /j\r\n"), json_answer("seven"));
}

// A desktop session gives a program 1024 descriptors at first; the places
// need more, which the hard limit allows.
TEST(HttpServer, RaisesTheDescriptorLimitForItsPlaces) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max <= 2048) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit lowered{1024, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    SimpleHttpServer server;
    ASSERT_TRUE(server.start(kPage, free_tcp_port(), 1, "one"));
    rlimit after{};
    ::getrlimit(RLIMIT_NOFILE, &after);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_GT(server.places(), 1024u);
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
    SimpleHttpServer server{patient()};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    std::vector<std::unique_ptr<NetTcpClient>> idle;
    for (int i = 0; i < 10; ++i) idle.push_back(std::make_unique<NetTcpClient>(port, loopback(10 + i)));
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

// A hall of phones behind one router: every connection comes from the same
// address, and each sends its request a moment after it is made. While
// there are places, one address has as many as any number of addresses.
TEST(HttpServer, PhonesBehindOneAddressAreServedAsFromAddressesOfTheirOwn) {
    SimpleHttpServer server{patient()};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    std::vector<std::unique_ptr<NetTcpClient>> phones;
    for (int i = 0; i < 300; ++i) phones.push_back(std::make_unique<NetTcpClient>(port, loopback(7)));
    std::this_thread::sleep_for(milliseconds(100));
    for (auto& phone : phones) phone->send_bytes("GET /j HTTP/1.1\r\n\r\n");
    int answered = 0;
    for (auto& phone : phones) answered += phone->read_to_close() == json_answer("one");
    EXPECT_EQ(answered, 300);
}

// A head sent a byte at a time holds its place no longer than a quick one:
// its bound runs from the connection's start, not from its last byte, and
// what came by then is taken as the request.
TEST(HttpServer, AHeadHasOneBoundForAllOfIt) {
    SimpleHttpServer server{{.head_timeout = milliseconds(500)}};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    NetTcpClient slow(port, loopback(2));
    const std::string head = "GET /j HTTP/1.1\r\nX-Slow: " + std::string(200, 'x') + "\r\n\r\n";
    std::optional<std::string> first;
    std::size_t sent = 0;
    while (sent < head.size() && !first) {
        slow.send_bytes(head.substr(sent++, 1));
        first = slow.read_some(50);  // paces the bytes at one every 50 ms or more
    }
    ASSERT_TRUE(first) << "no answer before the whole head was sent";
    EXPECT_LT(sent, head.size());
    EXPECT_EQ(*first + slow.read_to_close().value_or("?"), json_answer("one"));
}

// On a crowded Wi-Fi a head may come seconds after its connection (TCP
// resends after 1, 2, 4 s): while there are places, it is still answered.
TEST(HttpServer, AHeadThatComesSecondsLateIsAnswered) {
    SimpleHttpServer server;  // as the program runs it
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    struct Case {
        const char* name;
        std::string at_once;
        std::string late;
    };
    const Case cases[] = {
        {"nothing before", "", "GET /j HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"part of it before", "GET /j HTTP/1.1\r\n", "Host: x\r\n\r\n"},
    };
    std::vector<std::unique_ptr<NetTcpClient>> phones;
    for (const auto& c : cases) {
        phones.push_back(std::make_unique<NetTcpClient>(port, loopback(2)));
        if (!c.at_once.empty()) phones.back()->send_bytes(c.at_once);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (std::size_t i = 0; i < phones.size(); ++i) phones[i]->send_bytes(cases[i].late);
    for (std::size_t i = 0; i < phones.size(); ++i)
        EXPECT_EQ(phones[i]->read_to_close(), json_answer("one")) << cases[i].name;
}

// Only while every place is taken does a head have the shorter bound: then
// a silent connection is closed and what came of a head is taken as the
// request, until a place is free. With a place to spare, both wait.
TEST(HttpServerFull, SlowHeadsGiveUpTheirPlacesOnlyWhenPlacesRunShort) {
    const auto short_bound = milliseconds(300);
    for (const std::size_t places : {2, 3}) {
        const bool full = places == 2;
        // No connection is taken for idle: only the bound of the heads frees places.
        auto options = patient({.max_connections = places, .idle_grace = minutes(10)});
        options.full_head_timeout = short_bound;
        SimpleHttpServer server{options};
        auto port = free_tcp_port();
        ASSERT_TRUE(server.start(kPage, port, 1, "one"));
        NetTcpClient partial(port, loopback(2));
        partial.send_bytes("GET /j HTTP/1.1\r\n");
        NetTcpClient silent(port, loopback(3));
        if (full) {
            // The oldest first, as far as it frees a place; the next when a newcomer has taken that.
            EXPECT_EQ(silent.read_to_close(), "");
            EXPECT_EQ(http_exchange(port, "GET /j\r\n"), json_answer("one")) << "a newcomer";
            EXPECT_EQ(partial.read_to_close(), json_answer("one"));
        } else {
            EXPECT_FALSE(partial.closed_by_server(static_cast<int>(4 * short_bound.count())));
            EXPECT_FALSE(silent.closed_by_server());
            partial.send_bytes("\r\n");
            silent.send_bytes("GET / HTTP/1.1\r\n\r\n");
            EXPECT_EQ(partial.read_to_close(), json_answer("one"));
            EXPECT_EQ(silent.read_to_close(), kPageAnswer);
        }
    }
}

// A connection that has sent nothing yet is not taken for idle before its
// grace is over, with every place taken: the newcomer waits for it, and a
// request that comes within the grace is answered.
TEST(HttpServerFull, ASilentConnectionKeepsItsPlaceForTheGrace) {
    const auto grace = milliseconds(800);
    struct Case {
        const char* name;
        bool asks_within_grace;
    };
    for (const auto& c : {Case{"silent throughout", false}, Case{"asks within the grace", true}}) {
        SimpleHttpServer server{patient({.max_connections = 1, .idle_grace = grace})};
        auto port = free_tcp_port();
        ASSERT_TRUE(server.start(kPage, port, 1, "one"));
        const auto made = Clock::now();
        NetTcpClient first(port, loopback(2));
        NetTcpClient newcomer(port, loopback(3));
        newcomer.send_bytes("GET /j HTTP/1.1\r\n\r\n");
        if (c.asks_within_grace) {
            std::this_thread::sleep_for(grace / 2);
            first.send_bytes("GET /j HTTP/1.1\r\n\r\n");
            EXPECT_EQ(first.read_to_close(), json_answer("one")) << c.name;
        }
        EXPECT_EQ(newcomer.read_to_close(), json_answer("one")) << c.name;
        if (!c.asks_within_grace) {
            EXPECT_GE(Clock::now() - made, grace) << c.name;
            EXPECT_EQ(first.read_to_close(), "") << c.name;  // closed unanswered
        }
    }
}

// With every place taken, what costs least to close makes room first: a
// connection that has had its whole answer (it is with the system), then a
// half-sent head, then one silent beyond the grace, then an answer that its
// client has stopped taking for the grace; connections within their grace
// keep their places.
TEST(HttpServerFull, MakesRoomWithWhatCostsLeastFirst) {
    const auto grace = milliseconds(1500);
    SimpleHttpServer server{patient({.max_connections = 4, .idle_grace = grace})};
    auto port = free_tcp_port();
    const std::string big_page(16 * 1024 * 1024, 'p');  // more than the system holds on its way
    ASSERT_TRUE(server.start(big_page, port, 1, "one"));
    const auto from = loopback(2);
    NetTcpClient stalled(port, from);
    stalled.send_bytes("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(stalled.read_some());  // its answer under way, and then no more taken
    NetTcpClient silent(port, from);
    NetTcpClient partial(port, from);
    partial.send_bytes("GET /j HTTP/1.1\r\n");
    NetTcpClient answered(port, from);
    answered.send_bytes("GET /j HTTP/1.1\r\n\r\n");
    ASSERT_EQ(answered.read_some(), json_answer("one"));  // all of it; the server waits for its close
    std::this_thread::sleep_for(grace + milliseconds(300));

    std::vector<std::unique_ptr<NetTcpClient>> newcomers;
    auto newcomer = [&] { newcomers.push_back(std::make_unique<NetTcpClient>(port, from)); };
    newcomer();
    EXPECT_TRUE(answered.refuses_bytes(10000)) << "the answered one";
    EXPECT_FALSE(partial.closed_by_server(100));
    newcomer();
    EXPECT_TRUE(partial.closed_by_server(10000)) << "the half-sent head";
    EXPECT_FALSE(silent.closed_by_server(100));
    newcomer();
    EXPECT_TRUE(silent.closed_by_server(10000)) << "the silent one";
    newcomer();
    // The stalled answer ends with what the system held of it on its way.
    auto rest = stalled.read_to_close();
    ASSERT_TRUE(rest) << "the stalled answer";
    EXPECT_LT(rest->size(), big_page.size());
    // The four newcomers are within their grace: the next waits for them.
    NetTcpClient waiting(port, loopback(3));
    waiting.send_bytes("GET /j HTTP/1.1\r\n\r\n");
    for (auto& n : newcomers) EXPECT_FALSE(n->closed_by_server()) << "a newcomer within its grace";
    EXPECT_EQ(waiting.read_to_close(), json_answer("one"));
}

// Addresses make room for each other only when every place is taken: the
// one that holds the most gives up its connections first, and a newcomer of
// the address that holds the most takes its own's place or, when none of
// its own can give it up, is closed unanswered.
TEST(HttpServerFull, TheAddressHoldingTheMostMakesRoom) {
    NetLogCapture log;
    const auto grace = milliseconds(1500);
    SimpleHttpServer server{patient({.max_connections = 4, .idle_grace = grace})};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    const auto a = loopback(2), b = loopback(3), c = loopback(4);
    std::vector<std::unique_ptr<NetTcpClient>> of_a;
    for (int i = 0; i < 3; ++i) of_a.push_back(std::make_unique<NetTcpClient>(port, a));
    NetTcpClient of_b(port, b);
    std::this_thread::sleep_for(grace + milliseconds(300));  // all four beyond the grace

    NetTcpClient first_of_c(port, c);
    EXPECT_TRUE(of_a[0]->closed_by_server(10000)) << "A holds 3";
    NetTcpClient second_of_c(port, c);
    EXPECT_TRUE(of_a[1]->closed_by_server(10000)) << "A holds 2";
    // Now C holds the most, and neither of its own is beyond its grace.
    NetTcpClient third_of_c(port, c);
    EXPECT_TRUE(third_of_c.closed_by_server(10000)) << "C's third";
    EXPECT_FALSE(of_a[2]->closed_by_server(100));
    EXPECT_FALSE(of_b.closed_by_server());
    EXPECT_FALSE(first_of_c.closed_by_server());
    EXPECT_TRUE(log.has(Level::Info,
                        "http-server : all 4 places taken: a connection of 127.0.0.2 that had "
                        "sent nothing closed to make room for one of 127.0.0.4"));
}

// A storm of newcomers at a full server: the log says so at once, then
// once a period with the counts, not once a connection.
TEST(HttpServerFull, AStormIsSummedUpInAFewLines) {
    NetLogCapture log;
    SimpleHttpServer server{patient(
        {.max_connections = 2, .idle_grace = milliseconds(0), .full_log_period = milliseconds(1000)})};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    const auto start = Clock::now();
    constexpr int kStorm = 2000;
    std::vector<std::unique_ptr<NetTcpClient>> storm;
    for (int i = 0; i < kStorm; ++i)
        storm.push_back(std::make_unique<NetTcpClient>(port, loopback(2 + i % 4)));
    // Every connection but the last two made room for the next.
    const std::string head = "http-server : all 2 places taken";
    auto made_room = [&](const std::vector<NetLogCapture::Line>& lines) {
        long n = 0;
        for (const auto& l : lines) {
            if (!l.message.starts_with(head)) continue;
            if (l.message.find("closed to make room for one of") != std::string::npos) ++n;
            auto more = l.message.find(" seconds: ") != std::string::npos ? l.message.find(" seconds: ")
                                                                          : l.message.find(" second: ");
            if (more == std::string::npos) continue;
            std::string digits;
            for (char ch : l.message.substr(l.message.find(": ", more) + 2)) {
                if (ch == ' ') break;
                if (ch != ',') digits += ch;
            }
            n += std::stol(digits);
        }
        return n;
    };
    ASSERT_TRUE(log.wait_until([&](const auto& lines) { return made_room(lines) == kStorm - 2; },
                               std::chrono::seconds(30)))
        << made_room(log.lines());
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto lines = log.starting_with(head).size();
    EXPECT_LE(static_cast<double>(lines), seconds + 2) << lines << " lines in " << seconds << " s";
    EXPECT_TRUE(server.stop());
}

// A room of phones reconnecting at once after a Wi-Fi drop: the listen
// backlog holds them all while the places are taken, instead of dropping
// the handshakes of all but the first 128 into the clients' 1 s retries.
TEST(HttpServer, ARoomConnectingAtOnceWaitsInTheBacklog) {
    // One place, held by a connection that is not taken for idle for the whole test.
    SimpleHttpServer server{patient({.max_connections = 1, .idle_grace = minutes(10)})};
    auto port = free_tcp_port();
    ASSERT_TRUE(server.start(kPage, port, 1, "one"));
    NetTcpClient holder(port, loopback(2));
    ASSERT_FALSE(holder.closed_by_server(200));

    constexpr int kRoom = 300;
    std::vector<tavuro::UniqueFd> room;
    for (int i = 0; i < kRoom; ++i) {
        room.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        sockaddr_in local = tavuro::net::make_sockaddr(loopback(256 + i), 0);
        sockaddr_in addr = tavuro::net::make_sockaddr(INADDR_LOOPBACK, port);
        ASSERT_EQ(::bind(room.back().get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        ::connect(room.back().get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    std::vector<pollfd> fds;
    for (auto& fd : room) fds.push_back({fd.get(), POLLOUT, 0});
    auto connected = [&] {
        ::poll(fds.data(), fds.size(), 0);
        return std::count_if(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents == POLLOUT; });
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connected() < kRoom && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(connected(), kRoom) << "handshakes dropped while the places were taken";

    const std::string request = "GET /j HTTP/1.1\r\n\r\n";
    for (auto& fd : room)
        ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    holder.send_bytes(request);
    EXPECT_EQ(holder.read_to_close(), json_answer("one"));
    int answered = 0;
    for (auto& fd : room) {
        pollfd p{fd.get(), POLLIN, 0};
        std::string got;
        char buf[512];
        while (::poll(&p, 1, 10000) > 0) {
            ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        answered += got == json_answer("one");
        fd.reset();  // as a browser closes once it has the answer
    }
    EXPECT_EQ(answered, kRoom);
    EXPECT_TRUE(server.stop());
}

// A client that stops reading a large answer, or vanishes in the middle of
// it, costs the listener at most its bound.
TEST(HttpServer, ClientThatStopsReadingOrVanishesCannotHoldTheListener) {
    NetLogCapture log;
    SimpleHttpServer server{{.answer_timeout = milliseconds(300)}};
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
