#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.hpp"
#include "net/net_state.hpp"
#include "support/net_log_capture.hpp"
#include "support/net_tcp_client.hpp"
#include "support/net_tls_server.hpp"

namespace {

using tavuro::make_error;
using tavuro::Result;
using tavuro::mylog::Level;
using tavuro::net::parse_i32;
using tavuro::net::status_text;
using tavuro::net::strip_queries;
using tavuro::net::ZoomClient;
using tavuro::test::NetLogCapture;
using tavuro::test::NetTlsServer;
using Response = NetTlsServer::Response;

constexpr const char* kToken = "SECRET-t0ken.part";
constexpr const char* kTokenStart = "SECRET";
const std::string kQuery = std::string("?id=4711&signature=") + kToken;

ZoomClient::Options trusting(const NetTlsServer& server) {
    ZoomClient::Options options;
    options.ca_file = server.ca_file();
    options.no_proxy = "*";
    options.connect_timeout = std::chrono::seconds(5);
    options.total_timeout = std::chrono::seconds(5);
    return options;
}

// A caption service whose answers the test scripts; the GET answer can change.
class ZoomService : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server = NetTlsServer::start([this](const NetTlsServer::Request& r) { return answer(r); }, why);
        ASSERT_TRUE(server) << why;
        client = std::make_unique<ZoomClient>(trusting(*server));
        uri = server->base_url() + "/closedcaption" + kQuery;
    }
    Response answer(const NetTlsServer::Request& r) {
        std::lock_guard lock(mutex);
        if (r.method == "GET") return get_answer;
        if (post_script.empty()) return post_answer;
        Response next = post_script.front();
        post_script.pop_front();
        return next;
    }
    void answer_get(Response r) {
        std::lock_guard lock(mutex);
        get_answer = std::move(r);
    }
    void answer_post(Response r) {
        std::lock_guard lock(mutex);
        post_answer = std::move(r);
    }
    // Answers for the next posts, before post_answer again.
    void script_posts(std::vector<Response> answers) {
        std::lock_guard lock(mutex);
        post_script.assign(answers.begin(), answers.end());
    }
    std::vector<NetTlsServer::Request> posts() const {
        std::vector<NetTlsServer::Request> found;
        for (auto& r : server->requests())
            if (r.method == "POST") found.push_back(r);
        return found;
    }
    std::mutex mutex;
    Response get_answer{200, "42"};
    Response post_answer{200, "posted"};
    std::deque<Response> post_script;
    std::unique_ptr<NetTlsServer> server;
    std::unique_ptr<ZoomClient> client;
    std::string uri;
};

TEST(ZoomTexts, StatusParserAndQueryCutting) {
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(499), "499 (unknown)");
    EXPECT_EQ(status_text(302), "302 Found");

    struct Parse {
        std::string body;
        std::optional<std::int32_t> value;
        const char* reason;
    };
    const Parse parses[] = {
        {"42", 42, ""},
        {"+7", 7, ""},
        {"-0", 0, ""},
        {"-1", -1, ""},
        {"2147483647", 2147483647, ""},
        {"-2147483648", INT32_MIN, ""},
        {"0000000000000000042", 42, ""},
        {"", std::nullopt, "cannot parse integer from empty string"},
        {"42\n", std::nullopt, "invalid digit found in string"},
        {" 42", std::nullopt, "invalid digit found in string"},
        {"+", std::nullopt, "invalid digit found in string"},
        {"4 2", std::nullopt, "invalid digit found in string"},
        {"0x1A", std::nullopt, "invalid digit found in string"},
        {"2147483648", std::nullopt, "number too large to fit in target type"},
        {"99999999999999999999999", std::nullopt, "number too large to fit in target type"},
        {"-2147483649", std::nullopt, "number too small to fit in target type"},
        {"2147483648\n", std::nullopt, "number too large to fit in target type"},
        {"-99999999999 ", std::nullopt, "number too small to fit in target type"},
    };
    for (const auto& p : parses) {
        auto parsed = parse_i32(p.body);
        ASSERT_EQ(parsed.ok(), p.value.has_value()) << p.body;
        if (parsed) {
            EXPECT_EQ(parsed.value(), *p.value) << p.body;
        } else {
            EXPECT_EQ(parsed.error(), p.reason) << p.body;
        }
    }

    struct Cut {
        const char* text;
        const char* cut;
    };
    const Cut cuts[] = {
        {"https://h/closedcaption?token=abc", "https://h/closedcaption"},
        {"url (https://h/c?t=1&s=2): failed", "url (https://h/c): failed"},
        {"a https://h/?x b \"https://h/y?z\" c", "a https://h/ b \"https://h/y\" c"},
        {"no address here", "no address here"},
    };
    for (const auto& c : cuts) EXPECT_EQ(strip_queries(c.text), c.cut);
}

TEST_F(ZoomService, ReadsTheSequenceThenPostsWithTheNextNumber) {
    NetLogCapture log;
    auto seq = client->set_uri(uri);
    ASSERT_TRUE(seq) << seq.error();
    EXPECT_EQ(seq.value(), 42);
    EXPECT_EQ(client->uri(), uri);
    EXPECT_TRUE(log.has(Level::Info, "set_uri uri=" + server->base_url() + "/closedcaption"));
    EXPECT_TRUE(log.has(Level::Info, "set_uri lock success : seq=42"));

    const std::string caption = "first line\nsecond line 字幕\r\n";
    auto posted = client->send_message(caption);
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_EQ(posted.value(), "posted");
    ASSERT_TRUE(client->send_message("again"));

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/closedcaption/seq" + kQuery);
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/closedcaption" + kQuery + "&seq=43");
    EXPECT_EQ(requests[1].body, caption);
    EXPECT_EQ(requests[1].head.find("Content-Type"), std::string::npos) << requests[1].head;
    EXPECT_EQ(requests[1].head.find("Expect"), std::string::npos) << requests[1].head;
    EXPECT_EQ(requests[2].target, "/closedcaption" + kQuery + "&seq=44");
}

TEST_F(ZoomService, FailedSetKeepsTheLastAddressAndNumber) {
    ASSERT_TRUE(client->set_uri(uri));
    struct Case {
        Response get;
        std::string error;
        std::string logged_body = get.body;
    };
    const Case cases[] = {
        {{404, "nope"}, "404 Not Found"},
        {{499, "7"}, "499 (unknown)"},
        {{200, "42\n"}, "invalid digit found in string"},
        {{200, " 42"}, "invalid digit found in string"},
        {{200, ""}, "cannot parse integer from empty string"},
        {{200, std::string(199, 'x') + "字" + std::string(60000, 'x')},
         "invalid digit found in string",
         std::string(199, 'x') + "..."},
    };
    for (const auto& c : cases) {
        NetLogCapture log;
        answer_get(c.get);
        auto seq = client->set_uri(server->base_url() + "/other/closedcaption?x=1");
        ASSERT_FALSE(seq) << c.error;
        EXPECT_EQ(seq.error(), c.error);
        EXPECT_EQ(client->uri(), uri);
        EXPECT_EQ(client->seq(), 42);
        const bool parse_failure = c.get.status == 200;
        EXPECT_TRUE(log.has(Level::Error, parse_failure ? "set_uri lock failed (in parse response " +
                                                              c.logged_body + ") : " + c.error
                                                        : "set_uri lock failed (in HTTP GET) : " + c.error));
    }
    answer_get({202, "7"});  // any 2xx counts
    EXPECT_EQ(client->set_uri(uri).value(), 7);
}

TEST_F(ZoomService, SendBeforeAnyAddressIsRefusedAndSendsNothing) {
    NetLogCapture log;
    auto posted = client->send_message("hello");
    ASSERT_FALSE(posted);
    EXPECT_EQ(posted.error(), "URI not set");
    EXPECT_TRUE(log.has(Level::Warn, "(send_message) URI not set"));
    // A negative number from the service leaves the client refusing too.
    answer_get({200, "-1"});
    EXPECT_EQ(client->set_uri(uri).value(), -1);
    EXPECT_EQ(client->send_message("hello").error(), "URI not set");
    EXPECT_EQ(server->requests().size(), 1u);
}

// A refusal that coming again cannot change is reported at once, and the
// failed post has used up its number.
TEST_F(ZoomService, RefusedPostIsNotSentAgainAndUsesUpItsNumber) {
    ASSERT_TRUE(client->set_uri(uri));
    const Response refusals[] = {{400, "bad"}, {401, ""}, {403, ""}, {404, ""},
                                 {409, ""},    {413, ""}, {499, ""}};
    int seq = 42;
    for (const auto& refusal : refusals) {
        NetLogCapture log;
        answer_post(refusal);
        const std::size_t before = posts().size();
        auto failed = client->send_message("lost");
        ++seq;
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), status_text(refusal.status));
        EXPECT_TRUE(log.has(Level::Warn, "(send_message) failed in POST : " + status_text(refusal.status)));
        EXPECT_TRUE(log.starting_with("(send_message) POST failed, sending it again").empty());
        auto sent = posts();
        ASSERT_EQ(sent.size(), before + 1) << refusal.status;
        EXPECT_TRUE(sent.back().target.ends_with("&seq=" + std::to_string(seq)));
    }
    answer_post({201, "created"});
    EXPECT_EQ(client->send_message("kept").value(), "created");
    EXPECT_TRUE(posts().back().target.ends_with("&seq=" + std::to_string(seq + 1)));
}

// The address is read under the same time limit as the posts: one short
// enough for a stalled post can run out on a loaded machine before the
// service has answered. A failed read changes nothing, so it is read again.
bool set_uri_patiently(ZoomClient& zoom, const std::string& uri) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (zoom.set_uri(uri)) return true;
    }
    return false;
}

// The service asks for a post that failed in passing to come again with the
// same number: it gets the caption once, under one number, however often
// it had to be sent.
TEST_F(ZoomService, PassingFailureIsSentAgainWithTheSameNumberAndText) {
    struct Case {
        const char* name;
        std::vector<Response> failures;
        // Long enough for an answer on a loaded machine, short for a stall.
        std::chrono::milliseconds total_timeout = std::chrono::seconds(10);
    };
    const Case cases[] = {
        {"service unavailable", {{503, ""}}},
        {"too many requests", {{429, ""}}},
        {"request timeout", {{408, ""}}},
        {"two server errors", {{500, "oops"}, {502, ""}}},
        {"no answer", {Response{200, "", false, true}}},
        {"time-out", {Response{200, "", true}}, std::chrono::milliseconds(2000)},
    };
    const std::string caption = "line one\nline two 字幕\r\n";
    for (const auto& c : cases) {
        ZoomClient::Options options = trusting(*server);
        options.total_timeout = c.total_timeout;
        ZoomClient zoom(options);
        ASSERT_TRUE(set_uri_patiently(zoom, uri)) << c.name;
        const std::size_t before = posts().size();
        NetLogCapture log;
        script_posts(c.failures);
        auto posted = zoom.send_message(caption);
        ASSERT_TRUE(posted) << c.name << ": " << posted.error();
        EXPECT_EQ(posted.value(), "posted");
        auto sent = posts();
        ASSERT_EQ(sent.size(), before + c.failures.size() + 1) << c.name;
        for (std::size_t i = before; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].target, "/closedcaption" + kQuery + "&seq=43") << c.name;
            EXPECT_EQ(sent[i].body, caption) << c.name;
        }
        EXPECT_EQ(log.starting_with("(send_message) POST failed, sending it again in ").size(),
                  c.failures.size())
            << c.name;
        EXPECT_TRUE(log.starting_with("(send_message) failed in POST").empty()) << c.name;
        ASSERT_TRUE(zoom.send_message("next")) << c.name;
        EXPECT_TRUE(posts().back().target.ends_with("&seq=44")) << c.name;
    }
}

// A service that keeps failing or never answers holds up the captions after
// it for about the retry window, then the failure is reported as it was.
TEST_F(ZoomService, PersistentFailureEndsWithinTheRetryWindow) {
    struct Case {
        const char* name;
        Response answer;
        std::string error_part;
        // Long enough for an answer on a loaded machine, short for a hang.
        std::chrono::milliseconds total_timeout;
    };
    const Case cases[] = {
        {"server error", {503, ""}, "503 Service Unavailable", std::chrono::seconds(10)},
        {"hanging", Response{200, "", true}, "Timeout", std::chrono::milliseconds(300)},
    };
    for (const auto& c : cases) {
        ZoomClient::Options options = trusting(*server);
        options.total_timeout = c.total_timeout;
        options.retry_window = std::chrono::milliseconds(2000);
        options.shortest_attempt = std::chrono::milliseconds(300);
        ZoomClient zoom(options);
        ASSERT_TRUE(set_uri_patiently(zoom, uri)) << c.name;
        const std::size_t before = posts().size();
        NetLogCapture log;
        answer_post(c.answer);
        auto failed = zoom.send_message("lost");
        ASSERT_FALSE(failed) << c.name;
        EXPECT_NE(failed.error().find(c.error_part), std::string::npos) << c.name << ": " << failed.error();
        EXPECT_TRUE(log.has(Level::Warn, "(send_message) failed in POST : " + failed.error())) << c.name;
        // Pauses of at least 50, 100, 200, 400, 800 ms leave no room for a
        // seventh attempt in 2 s; pauses that did not double would.
        auto sent = posts();
        const std::size_t attempts = sent.size() - before;
        EXPECT_GE(attempts, 2u) << c.name;
        EXPECT_LE(attempts, 6u) << c.name;
        for (std::size_t i = before; i < sent.size(); ++i) EXPECT_TRUE(sent[i].target.ends_with("&seq=43"));
        // Each pause about twice the one before, all of them within the window.
        const auto again = log.starting_with("(send_message) POST failed, sending it again in ");
        EXPECT_EQ(again.size(), attempts - 1) << c.name;
        long first_pause = options.first_retry_pause.count(), paused = 0;
        for (std::size_t i = 0; i < again.size(); ++i) {
            const long wait = std::stol(again[i].message.substr(again[i].message.find(" in ") + 4));
            EXPECT_GE(wait, (first_pause << i) / 2) << c.name << ": " << again[i].message;
            EXPECT_LE(wait, (first_pause << i) * 3 / 2) << c.name << ": " << again[i].message;
            paused += wait;
        }
        EXPECT_LT(paused, options.retry_window.count()) << c.name;
        for (const auto& line : log.lines())
            EXPECT_EQ(line.message.find(kTokenStart), std::string::npos) << line.message;
        answer_post({200, "posted"});
        ASSERT_TRUE(zoom.send_message("next"));
        EXPECT_TRUE(posts().back().target.ends_with("&seq=44")) << c.name;
    }
}

// The end of the retry window decides whether an attempt is made, never what
// is reported: a retry goes only when the window leaves it a fair time, and
// one that still runs out of the window's time is no answer of the service,
// whose own last answer is the failure reported.
TEST_F(ZoomService, TheWindowsEndNeverHidesTheServicesAnswer) {
    const Response refused{503, ""};
    const Response stalled{200, "", true};
    struct Case {
        const char* name;
        std::vector<Response> answers;  // then `refused` again
        std::chrono::milliseconds shortest_attempt;
        std::size_t attempts;
    };
    const Case cases[] = {
        // The window is shorter than a fair attempt: no retry at all.
        {"no time for a retry", {refused}, std::chrono::milliseconds(5000), 1},
        // The retry stalls past the window's end (its own limit is 10 s).
        {"a retry cut short by the window", {refused, stalled}, std::chrono::milliseconds(300), 2},
    };
    for (const auto& c : cases) {
        ZoomClient::Options options = trusting(*server);
        options.total_timeout = std::chrono::seconds(10);
        options.retry_window = std::chrono::milliseconds(3000);
        options.shortest_attempt = c.shortest_attempt;
        ZoomClient zoom(options);
        ASSERT_TRUE(set_uri_patiently(zoom, uri)) << c.name;
        const std::size_t before = posts().size();
        answer_post(refused);
        script_posts(c.answers);
        NetLogCapture log;
        auto failed = zoom.send_message("lost");
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error(), "503 Service Unavailable") << c.name;
        EXPECT_TRUE(log.has(Level::Warn, "(send_message) failed in POST : 503 Service Unavailable"))
            << c.name;
        EXPECT_EQ(posts().size() - before, c.attempts) << c.name;
    }
}

// A caption service answers a few bytes. Whatever else comes back, and in
// whichever form, the client keeps at most kAnswerLimit bytes of it and stops
// reading at once: the service's writes get no further than the connection's
// buffers. Both exchanges, the sequence request and the caption post.
TEST_F(ZoomService, AnAnswerOverTheLimitFailsAtOnceAndIsNotReadFurther) {
    const std::size_t limit = ZoomClient::kAnswerLimit;
    const std::size_t huge = std::size_t{256} << 20;
    // Far below the huge answers, far above what loopback buffers hold.
    const std::size_t read_at_most = std::size_t{16} << 20;
    auto sevens = [](std::size_t n, bool chunked = false, int status = 200) {
        Response r{status, ""};
        r.filler = n;
        r.chunked = chunked;
        return r;
    };
    const std::string over = "larger than 64 KiB";
    struct Case {
        const char* name;
        Response answer;
        std::string get_error;   // after "error reading the answer for url (...): " when `over`
        std::string post_error;  // empty: posted
    };
    const Case cases[] = {
        {"just the limit", sevens(limit), "number too large to fit in target type", ""},
        {"just the limit, in chunks", sevens(limit, true), "number too large to fit in target type", ""},
        {"a byte over, with its length", sevens(limit + 1), over, over},
        {"a byte over, in chunks", sevens(limit + 1, true), over, over},
        {"256 MiB with its length", sevens(huge), over, over},
        {"256 MiB in chunks", sevens(huge, true), over, over},
        {"a refusal of 256 MiB", sevens(huge, false, 404), "404 Not Found", "404 Not Found"},
        {"a refusal of 256 MiB in chunks", sevens(huge, true, 403), "403 Forbidden", "403 Forbidden"},
    };
    const std::string seq_url = server->base_url() + "/closedcaption/seq";
    const std::string post_url = server->base_url() + "/closedcaption";
    auto expected = [&](const std::string& error, const std::string& url) {
        return error == over ? "error reading the answer for url (" + url + "): " + over : error;
    };
    ASSERT_TRUE(client->set_uri(uri));
    for (const auto& c : cases) {
        NetLogCapture log;
        answer_get(c.answer);
        const std::int32_t seq_before = client->seq();
        auto seq = client->set_uri(uri);
        ASSERT_FALSE(seq) << c.name;
        EXPECT_EQ(seq.error(), expected(c.get_error, seq_url)) << c.name;
        EXPECT_LE(server->body_bytes_sent(), c.answer.filler > limit ? read_at_most : limit) << c.name;
        EXPECT_EQ(client->seq(), seq_before) << c.name;
        // Told once, where the operator's error box comes from.
        EXPECT_EQ(log.starting_with("set_uri lock failed").size(), 1u) << c.name;

        answer_post(c.answer);
        const std::size_t before = posts().size();
        auto posted = client->send_message("caption");
        EXPECT_LE(server->body_bytes_sent(), c.answer.filler > limit ? read_at_most : limit) << c.name;
        if (c.post_error.empty()) {
            ASSERT_TRUE(posted) << c.name << ": " << posted.error();
            EXPECT_EQ(posted.value(), std::string(limit, '7')) << c.name;
        } else {
            ASSERT_FALSE(posted) << c.name;
            EXPECT_EQ(posted.error(), expected(c.post_error, post_url)) << c.name;
            // The same request would get the same answer: it goes once.
            EXPECT_EQ(posts().size(), before + 1) << c.name;
            EXPECT_EQ(log.starting_with("(send_message) failed in POST : ").size(), 1u) << c.name;
            EXPECT_TRUE(log.starting_with("(send_message) POST failed, sending it again").empty()) << c.name;
        }
        for (const auto& line : log.lines())
            EXPECT_EQ(line.message.find(kTokenStart), std::string::npos) << line.message;
    }
}

// The time limit bounds the whole exchange, also while the answer keeps
// coming a byte at a time and never ends.
TEST_F(ZoomService, AnAnswerThatDripsEndsAtTheTimeLimit) {
    Response drip{200, ""};
    drip.filler = 1 << 20;
    drip.chunked = true;
    drip.drip = std::chrono::milliseconds(20);
    ZoomClient::Options options = trusting(*server);
    options.total_timeout = std::chrono::milliseconds(1000);
    options.retry_window = std::chrono::milliseconds(0);  // one attempt
    ZoomClient zoom(options);
    ASSERT_TRUE(set_uri_patiently(zoom, uri));
    struct Exchange {
        const char* name;
        std::function<Result<std::string>()> run;
    };
    answer_get(drip);
    answer_post(drip);
    const Exchange exchanges[] = {
        {"sequence request",
         [&]() -> Result<std::string> {
             auto seq = zoom.set_uri(uri);
             if (!seq) return make_error(seq.error());
             return std::to_string(seq.value());
         }},
        {"caption post", [&] { return zoom.send_message("caption"); }},
    };
    for (const auto& e : exchanges) {
        auto answer = e.run();
        ASSERT_FALSE(answer) << e.name;
        // The time limit ended it, far before the end of the answer (the drip
        // alone would last 5 hours).
        EXPECT_NE(answer.error().find("Timeout"), std::string::npos) << e.name << ": " << answer.error();
        EXPECT_LT(server->body_bytes_sent(), drip.filler) << e.name;
    }
}

// The query carries the meeting's token: no failure may show it anywhere.
TEST_F(ZoomService, TokenReachesNoLogLineAndNoErrorText) {
    const std::uint16_t closed_port = tavuro::test::free_tcp_port();
    // For a service that answers: long enough for its answer on a loaded machine.
    const ZoomClient::Options patient = trusting(*server);
    ZoomClient::Options short_wait = patient;
    short_wait.total_timeout = std::chrono::milliseconds(700);
    ZoomClient::Options untrusting = patient;
    untrusting.ca_file.clear();  // the system's authorities do not know the test CA
    struct Case {
        const char* name;
        ZoomClient::Options options;
        std::string uri;
        Response get;
        std::string error_start;
    };
    const std::string seq_url = server->base_url() + "/closedcaption/seq";
    const Case cases[] = {
        {"refused",
         short_wait,
         "https://127.0.0.1:" + std::to_string(closed_port) + "/closedcaption" + kQuery,
         {},
         "error sending request for url (https://127.0.0.1:" + std::to_string(closed_port) +
             "/closedcaption/seq): "},
        {"timed out",
         short_wait,
         uri,
         {200, "", true},
         "error sending request for url (" + seq_url + "): Timeout"},
        {"untrusted certificate",
         untrusting,
         uri,
         {200, "42"},
         "error sending request for url (" + seq_url + "): "},
        {"bad status", patient, uri, {403, ""}, "403 Forbidden"},
        {"not a number", patient, uri, {200, "abc"}, "invalid digit found in string"},
        // A service that echoes what it was asked, in whatever form.
        {"echoed address",
         patient,
         uri,
         {200, "echo /closedcaption/seq" + kQuery},
         "invalid digit found in string"},
        {"echoed query without its mark",
         patient,
         uri,
         {200, "(" + kQuery.substr(1) + ")"},
         "invalid digit found in string"},
        {"echoed address across the end of what the line shows",
         patient,
         uri,
         {200, std::string(185, 'x') + kToken + std::string(60000, 'x')},
         "invalid digit found in string"},
        {"echoed token alone",
         patient,
         uri,
         {200, std::string("{\"signature\":\"") + kToken + "\"}"},
         "invalid digit found in string"},
        {"malformed address",
         patient,
         server->base_url() + "/closedcaption" + kQuery + "\x01 x",
         {},
         "error sending request for url (" + seq_url + "): "},
    };
    for (const auto& c : cases) {
        NetLogCapture log;
        answer_get(c.get);
        ZoomClient zoom(c.options);
        auto seq = zoom.set_uri(c.uri);
        ASSERT_FALSE(seq) << c.name;
        EXPECT_TRUE(seq.error().starts_with(c.error_start)) << c.name << ": " << seq.error();
        // Not even a piece of it: its start is as good as a key to some.
        EXPECT_EQ(seq.error().find(kTokenStart), std::string::npos) << seq.error();
        for (const auto& line : log.lines())
            EXPECT_EQ(line.message.find(kTokenStart), std::string::npos) << line.message;
    }
}

TEST_F(ZoomService, CommandsRunOneAtATime) {
    NetLogCapture log;
    // The limits also bound the two sets, which a loaded machine may take
    // well over half a second to answer: long enough for them, and the
    // window for a second attempt of the stalled post.
    ZoomClient::Options options = trusting(*server);
    options.total_timeout = std::chrono::milliseconds(3000);
    options.retry_window = std::chrono::milliseconds(5000);
    tavuro::net::ZoomState zoom(options);
    ASSERT_EQ(tavuro::net::set_zoom_api(zoom, uri).value(), 42);
    EXPECT_TRUE(log.has(Level::Info, "set_zoom_api/"));

    // The post stalls until the client gives up, again and again within the
    // retry window; a set started meanwhile must wait for the last attempt.
    answer_post({200, "", true});
    auto post = std::async(std::launch::async, [&] { return tavuro::net::send_zoom_caption(zoom, "slow"); });
    for (int i = 0; i < 1000 && server->requests().size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(server->requests().size(), 2u);
    answer_get({200, "100"});
    auto set = std::async(std::launch::async, [&] { return tavuro::net::set_zoom_api(zoom, uri); });
    auto posted = post.get();
    ASSERT_FALSE(posted);
    EXPECT_TRUE(posted.error().find("Timeout") != std::string::npos) << posted.error();
    EXPECT_EQ(set.get().value(), 100);

    // The second set began (took the client) only after the post had failed.
    std::vector<std::string> order;
    for (const auto& line : log.lines()) {
        if (line.message.starts_with("set_uri uri=") ||
            line.message.starts_with("(send_message) failed in POST")) {
            order.push_back(line.message.substr(0, 12));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"set_uri uri=", "(send_messag", "set_uri uri="}));
    auto requests = server->requests();
    ASSERT_GE(requests.size(), 4u);  // GET, the post sent at least twice, GET
    EXPECT_EQ(requests.front().method, "GET");
    EXPECT_EQ(requests.back().method, "GET");
    for (std::size_t i = 1; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i].method, "POST");
    EXPECT_TRUE(log.has(Level::Debug, "send_zoom_caption/"));
}

}  // namespace
