#include "net/http_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/net_tcp_client.hpp"

namespace {

using tavuro::net::asks_with_get;
using tavuro::net::kHeadLimit;
using tavuro::net::RequestHead;
using tavuro::net::Target;
using tavuro::net::target_of;
using tavuro::test::head_of_size;

// What each request asks for, by what came of it: the method in any case of
// letters, the target byte for byte, white space as Unicode has it.
TEST(HttpRequest, TargetOfEachRequestShape) {
    struct Case {
        const char* name;
        std::string head;
        Target target;
    };
    const Case cases[] = {
        {"page", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", Target::Page},
        {"document", "GET /j HTTP/1.1\r\n\r\n", Target::Document},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", Target::Page},
        {"mixed-case method", "Get /j HTTP/1.1\r\n\r\n", Target::Document},
        {"leading white space", "\r\n\t GET  / HTTP/1.1\r\n\r\n", Target::Page},
        {"ideographic space separates", "GET\u3000/\u3000HTTP/1.1\r\n\r\n", Target::Page},
        {"next line separates", "GET\u0085/j\u0085HTTP/1.1\r\n\r\n", Target::Document},
        {"request line without a version", "GET /j\r\n", Target::Document},
        {"query", "GET /j?x=1 HTTP/1.1\r\n\r\n", Target::NotFound},
        {"case of target", "GET /J HTTP/1.1\r\n\r\n", Target::NotFound},
        {"other file", "GET /index.html HTTP/1.1\r\n\r\n", Target::NotFound},
        {"escaped slash", "GET %2F HTTP/1.1\r\n\r\n", Target::NotFound},
        {"no line end: a zero sticks to the target", "GET /", Target::NotFound},
        {"a zero sticks to a lone method", "GET", Target::None},
        {"zero is no white space", std::string("GET\0/ HTTP/1.1\r\n\r\n", 19), Target::None},
        {"no target at all", "GET" + std::string(1497, ' '), Target::NotFound},
        {"POST", "POST / HTTP/1.1\r\n\r\n", Target::None},
        {"HEAD", "HEAD / HTTP/1.1\r\n\r\n", Target::None},
        {"GETS", "GETS / HTTP/1.1\r\n\r\n", Target::None},
        {"nothing", "", Target::None},
        {"not UTF-8", "GET / HTTP/1.1\r\nX: \xFF\r\n\r\n", Target::None},
        {"encoded surrogate", "GET / HTTP/1.1\r\nX: \xED\xA0\x80\r\n\r\n", Target::None},
        {"character cut where the request stops", "GET / HTTP/1.1\r\nX: \xE5\xAD", Target::None},
    };
    for (const auto& c : cases) EXPECT_EQ(target_of(c.head), c.target) << c.name;
}

// A head is complete at its empty line, however the network cuts it up, and
// not a byte earlier; what follows it is not part of it.
TEST(HttpRequest, HeadEndsAtItsEmptyLine) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool complete;     // after the last piece, and not before it
        std::string text;  // the head, or all that came
    };
    const std::string whole = "GET /j HTTP/1.1\r\nHost: x\r\n\r\n";
    const Case cases[] = {
        {"at once", {whole}, true, whole},
        {"line feeds alone", {"GET /j HTTP/1.1\nHost: x\n\n"}, true, "GET /j HTTP/1.1\nHost: x\n\n"},
        {"a body after it", {whole + "body"}, true, whole},
        {"empty lines before the request line", {"\r\n\r\n" + whole}, true, "\r\n\r\n" + whole},
        {"no version: the request line alone", {"GET /j\r\nHost: x\r\n"}, true, "GET /j\r\n"},
        {"cut in the target", {"GET /", "j HTTP/1.1\r\nHost: x\r\n", "\r\n"}, true, whole},
        {"cut between its two line ends", {"GET /j HTTP/1.1\r\nHost: x\r\n", "\r\n"}, true, whole},
        {"cut inside the empty line", {"GET /j HTTP/1.1\r\nHost: x\r\n\r", "\n"}, true, whole},
        {"a byte at a time",
         [&] {
             std::vector<std::string> bytes;
             for (char ch : whole) bytes.emplace_back(1, ch);
             return bytes;
         }(),
         true, whole},
        {"only empty lines", {"\r\n\r\n"}, false, "\r\n\r\n"},
        {"no empty line yet", {"GET /j HTTP/1.1\r\n"}, false, "GET /j HTTP/1.1\r\n"},
        {"a blank line is not empty", {"GET /j HTTP/1.1\r\n \r\n"}, false, "GET /j HTTP/1.1\r\n \r\n"},
    };
    for (const auto& c : cases) {
        RequestHead head;
        bool complete = false;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            complete = head.add(c.pieces[i]);
            if (i + 1 < c.pieces.size()) {
                ASSERT_FALSE(complete) << c.name << ": complete at piece " << i;
            }
        }
        EXPECT_EQ(complete, c.complete) << c.name;
        EXPECT_EQ(head.text(), c.text) << c.name;
    }
}

// 8 KiB with its empty line is the most a head may hold; what is read for a
// head stops one byte beyond, which tells a head too large.
TEST(HttpRequest, HeadLimit) {
    struct Case {
        const char* name;
        std::string bytes;
        bool complete;
        bool too_large;
    };
    const Case cases[] = {
        {"just the limit", head_of_size(kHeadLimit), true, false},
        {"a byte over", head_of_size(kHeadLimit + 1), true, true},
        {"the limit without its end", "GET /j " + std::string(kHeadLimit - 7, 'x'), false, false},
        {"a byte over without its end", "GET /j " + std::string(kHeadLimit - 6, 'x'), false, true},
    };
    for (const auto& c : cases) {
        RequestHead head;
        EXPECT_EQ(head.room(), kHeadLimit + 1) << c.name;
        EXPECT_EQ(head.add(c.bytes), c.complete) << c.name;
        EXPECT_EQ(head.too_large(), c.too_large) << c.name;
        EXPECT_EQ(head.room(), kHeadLimit + 1 - std::min(c.bytes.size(), kHeadLimit + 1)) << c.name;
    }
    // Too large is answered only to a GET; anything else is closed unanswered.
    EXPECT_TRUE(asks_with_get("get /j " + std::string(kHeadLimit, 'x')));
    EXPECT_FALSE(asks_with_get("POST /j " + std::string(kHeadLimit, 'x')));
}

}  // namespace
