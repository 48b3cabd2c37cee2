#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "base/result.hpp"

namespace tavuro::net {

// The Zoom closed-caption client: reads the service's sequence number for a
// caption address and posts captions with the next number. Blocking; the
// caller runs it off the window thread and serialises the two operations.
//
// The caption address carries the meeting's access token in its query, so
// every address in a log line or error text stops before its first "?".
class ZoomClient {
public:
    // A caption service answers a number or a few words: an answer body
    // larger than this is no answer of it (a mistyped address, a broken or
    // hostile server) and is not read further.
    static constexpr std::size_t kAnswerLimit = 64 * 1024;

    struct Options {
        // A CA bundle to trust instead of the system's (tests use their own CA).
        std::string ca_file;
        // Hosts that bypass any proxy of the environment, as libcurl's NOPROXY.
        std::string no_proxy;
        // A hung or dripping service would block every later caption: give
        // up after these, with a transport failure. The total bounds the
        // whole exchange: connecting, sending and the answer.
        std::chrono::milliseconds connect_timeout{10000};
        std::chrono::milliseconds total_timeout{30000};
        // A post that failed for a passing reason (no answer, a time-out,
        // 408, 429 or a 5xx) goes again, with the same number and text, after
        // randomised pauses of about first_retry_pause, doubling each time,
        // as long as retry_window since the first attempt allows; the
        // attempts after the first are limited to what is left of it.
        std::chrono::milliseconds retry_window{5000};
        std::chrono::milliseconds first_retry_pause{100};
        // An attempt is started only when the rest of the window leaves it
        // this long (or its whole total_timeout, when that is shorter): an
        // attempt squeezed into the window's last milliseconds could only
        // time out, and would hide what the service itself answered.
        std::chrono::milliseconds shortest_attempt{1000};
    };

    ZoomClient();
    explicit ZoomClient(Options options);
    ~ZoomClient();
    ZoomClient(const ZoomClient&) = delete;
    ZoomClient& operator=(const ZoomClient&) = delete;

    // GETs the sequence address ("/closedcaption" → "/closedcaption/seq") and
    // parses its body as a 32-bit signed decimal number; on success stores
    // the address and the number. Errors: the client's description of a
    // transport failure, "{code} {reason}" for a status outside 200..299,
    // "error reading the answer for url ({address}): larger than 64 KiB"
    // for a body over kAnswerLimit, or the parser's reason. A failure
    // changes nothing.
    Result<std::int32_t> set_uri(const std::string& uri);

    // POSTs the text to "{uri}&seq={seq + 1}" and gives the response body.
    // "URI not set" while no number of 0 or more is stored; otherwise the
    // errors of set_uri's exchange. A post that failed for a passing reason
    // is sent again with the same number within the retry window (Options);
    // the error is that of the last attempt, unless that attempt ran out of
    // the window's time: then it is the earlier attempt's, the service's own
    // last answer. An answer over kAnswerLimit does
    // not pass. The number is used up whether the post succeeds or not.
    Result<std::string> send_message(const std::string& message);

    // The stored address and number.
    std::string uri() const;
    std::int32_t seq() const;

private:
    struct Target {
        mutable std::mutex mutex;
        std::string uri;
        std::int32_t seq = -1;
    };
    enum class Method { Get, Post };
    struct Limits {
        std::chrono::milliseconds connect;
        std::chrono::milliseconds total;
    };
    struct Outcome {
        Result<std::string> result;
        // The failure may pass: sending the same request again may succeed.
        bool passing = false;
        // The attempt gave up at its time limit, the service unheard.
        bool timed_out = false;
    };
    Outcome exchange(Method method, const std::string& url, const std::string& body, Limits limits);
    Result<std::string> post_with_retries(const std::string& url, const std::string& body);

    Options options_;
    void* curl_;  // the one libcurl easy handle, reused so connections are kept
    Target target_;
    std::minstd_rand jitter_;  // spreads the retry pauses; used under the caller's serialisation
};

// The address without its query: everything from the first "?" on is left out.
std::string without_query(const std::string& address);

// The text with every address in it cut at its first "?": from each "?" up
// to the next blank, quote or closing bracket, nothing is kept.
std::string strip_queries(const std::string& text);

// "404 Not Found"; "499 (unknown)" for a code without a standard phrase.
std::string status_text(long code);

// A whole text as a 32-bit signed decimal number: an optional sign, digits,
// nothing else. Errors: "cannot parse integer from empty string", "invalid
// digit found in string", "number too large to fit in target type", "number
// too small to fit in target type".
Result<std::int32_t> parse_i32(const std::string& text);

}  // namespace tavuro::net
