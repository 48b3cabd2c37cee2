#include "net/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <thread>

#include "base/utf8.hpp"
#include "filesystem/encoding.hpp"
#include "mylog/log_manager.hpp"

namespace tavuro::net {
namespace {

using mylog::TARGET_HTTP_CLIENT;

CURL* handle(void* curl) {
    return static_cast<CURL*>(curl);
}

void global_init_once() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)code;
}

// What a service's answer left behind while it was read: its body up to the
// cap, and why reading stopped early when it did.
struct AnswerBody {
    CURL* curl;
    std::string bytes;
    bool over_limit = false;
};

bool succeeded(long status) {
    return status >= 200 && status <= 299;
}

// Keeps the body of a 2xx answer up to ZoomClient::kAnswerLimit. Anything
// else stops the transfer (a count other than the one given aborts it; the
// status of a refusal is judged afterwards), so that neither memory nor
// time goes into what cannot be a caption service's answer, however much
// of it comes and in whatever form.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* out) {
    auto* body = static_cast<AnswerBody*>(out);
    const std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(body->curl, CURLINFO_RESPONSE_CODE, &status);
    if (!succeeded(status)) return 0;
    if (length > ZoomClient::kAnswerLimit - body->bytes.size()) {
        body->over_limit = true;
        return 0;
    }
    body->bytes.append(data, length);
    return length;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const char* header) { list = curl_slist_append(list, header); }
};

std::string sequence_address(const std::string& uri) {
    constexpr std::string_view from = "/closedcaption";
    constexpr std::string_view to = "/closedcaption/seq";
    std::string result;
    std::size_t pos = 0;
    for (;;) {
        std::size_t found = uri.find(from, pos);
        if (found == std::string::npos) break;
        result.append(uri, pos, found - pos);
        result += to;
        pos = found + from.size();
    }
    result.append(uri, pos);
    return result;
}

// Every occurrence of `part` taken out, also one that taking out another
// makes ("ababcc" without "abc" is "").
void erase_all(std::string& text, std::string_view part) {
    if (part.empty()) return;
    while (text.find(part) != std::string::npos) {
        std::string kept;
        kept.reserve(text.size());
        std::size_t at = 0;
        for (std::size_t found; (found = text.find(part, at)) != std::string::npos; at = found + part.size())
            kept.append(text, at, found - at);
        kept.append(text, at);
        text = std::move(kept);
    }
}

// How the cap is named where the operator sees it.
constexpr const char* kAnswerLimitText = "64 KiB";
static_assert(ZoomClient::kAnswerLimit == 64 * 1024);

// A value this long may be the token, wherever it shows on its own.
constexpr std::size_t kSecretValueLength = 8;
// How much of a service's answer an error line shows.
constexpr std::size_t kLoggedBodyLimit = 200;

// The text with the address's query taken out wherever it shows, as the
// service or libcurl may echo it: the query whole, each of its parameters,
// each long parameter value; then every address that is left is cut at its
// "?".
std::string without_token(const std::string& text, const std::string& url) {
    std::string cleaned = text;
    if (auto q = url.find('?'); q != std::string::npos) {
        const std::string_view query = std::string_view(url).substr(q + 1);
        erase_all(cleaned, query);
        for (std::size_t start = 0; start <= query.size();) {
            std::size_t end = std::min(query.find('&', start), query.size());
            const std::string_view parameter = query.substr(start, end - start);
            erase_all(cleaned, parameter);
            if (auto eq = parameter.find('='); eq != std::string_view::npos) {
                const std::string_view value = parameter.substr(eq + 1);
                if (value.size() >= kSecretValueLength) erase_all(cleaned, value);
            }
            start = end + 1;
        }
    }
    return strip_queries(cleaned);
}

// An answer of the service as an error line shows it: without the token of
// either address and cut short, so that a large answer cannot flood the log.
std::string body_for_log(const std::string& body, const std::string& uri, const std::string& seq_address) {
    // Cut first, so that the work stays small, yet long enough that no token
    // reaching into the part shown is cut through.
    std::string shown = body.substr(0, kLoggedBodyLimit + std::max(uri.size(), seq_address.size()));
    shown = without_token(without_token(shown, seq_address), uri);
    if (shown.size() <= kLoggedBodyLimit) return shown;
    std::size_t cut = kLoggedBodyLimit;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    return shown.substr(0, cut) + "...";
}

// Failures that sending the same request again cannot mend: the address
// itself, or a certificate the client does not trust.
bool transport_failure_may_pass(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return false;
        default:
            return true;
    }
}

// 408 and 429 ask the client to come again; a 5xx is the service's own trouble.
bool status_may_pass(long status) {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

}  // namespace

std::string without_query(const std::string& address) {
    return address.substr(0, address.find('?'));
}

std::string strip_queries(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '?') {
            out += text[i++];
            continue;
        }
        while (i < text.size() &&
               std::string_view(" \t\r\n\"'<>()[]{}").find(text[i]) == std::string_view::npos)
            ++i;
    }
    return out;
}

std::string status_text(long code) {
    static constexpr std::pair<long, std::string_view> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [number, phrase] : phrases) {
        if (number == code) return std::to_string(code) + " " + std::string(phrase);
    }
    return std::to_string(code) + " (unknown)";
}

Result<std::int32_t> parse_i32(const std::string& text) {
    if (text.empty()) return make_error("cannot parse integer from empty string");
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return make_error("invalid digit found in string");
    // Read from left to right, the first fault met is the reason: "2147483648x" is too large.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return make_error("invalid digit found in string");
        value = value * 10 + (text[i] - '0');
        if (value > limit) {
            return make_error(negative ? "number too small to fit in target type"
                                       : "number too large to fit in target type");
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

ZoomClient::ZoomClient() : ZoomClient(Options{}) {}

ZoomClient::ZoomClient(Options options) : options_(std::move(options)), jitter_(std::random_device{}()) {
    global_init_once();
    curl_ = curl_easy_init();
}

ZoomClient::~ZoomClient() {
    if (curl_ != nullptr) curl_easy_cleanup(handle(curl_));
}

std::string ZoomClient::uri() const {
    std::lock_guard lock(target_.mutex);
    return target_.uri;
}

std::int32_t ZoomClient::seq() const {
    std::lock_guard lock(target_.mutex);
    return target_.seq;
}

ZoomClient::Outcome ZoomClient::exchange(Method method, const std::string& url, const std::string& body,
                                         Limits limits) {
    const std::string shown_url = without_query(url);
    if (curl_ == nullptr) return {make_error("error building the HTTP client for url (" + shown_url + ")")};
    CURL* curl = handle(curl_);
    curl_easy_reset(curl);

    char error_buffer[CURL_ERROR_SIZE] = {};
    AnswerBody response{curl, {}};
    HeaderList headers;
    // libcurl would add these two on its own; the service gets no header the program did not mean.
    headers.add("Content-Type:");
    headers.add("Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    // 0 would mean no limit at all.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<long>(1, limits.connect.count())));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long>(1, limits.total.count())));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    // An answer whose length says it is too large fails before its body
    // comes; one without a length (chunked) is cut by collect_body.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kAnswerLimit));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
    if (!options_.no_proxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, options_.no_proxy.c_str());
    if (method == Method::Post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    CURLcode code = curl_easy_perform(curl);
    // Nothing may keep pointers into this call's locals.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A refusal is told by its status, whatever its body would have been.
    const bool stopped_by_us = code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED;
    if (stopped_by_us && status != 0 && !succeeded(status)) {
        return {make_error(status_text(status)), status_may_pass(status)};
    }
    // The same request would get the same answer: it is not sent again.
    if (response.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        return {make_error(without_token(
            "error reading the answer for url (" + shown_url + "): larger than " + kAnswerLimitText, url))};
    }
    if (code != CURLE_OK) {
        std::string detail = curl_easy_strerror(code);
        if (error_buffer[0] != '\0') detail += std::string(": ") + error_buffer;
        return {
            make_error(without_token("error sending request for url (" + shown_url + "): " + detail, url)),
            transport_failure_may_pass(code), code == CURLE_OPERATION_TIMEDOUT};
    }
    if (!succeeded(status)) return {make_error(status_text(status)), status_may_pass(status)};
    if (is_valid_utf8(response.bytes)) return {std::move(response.bytes)};
    return {filesystem::decode_replacing(filesystem::utf8_encoding(), response.bytes)};
}

Result<std::string> ZoomClient::post_with_retries(const std::string& url, const std::string& body) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto deadline = Clock::now() + options_.retry_window;
    const milliseconds fair_time = std::min(options_.shortest_attempt, options_.total_timeout);
    Outcome last = exchange(Method::Post, url, body, {options_.connect_timeout, options_.total_timeout});
    milliseconds pause = options_.first_retry_pause;
    while (!last.result && last.passing) {
        // Half to one and a half times the pause, so that senders that failed together come back apart.
        const milliseconds wait{
            std::uniform_int_distribution<long>(pause.count() / 2, pause.count() * 3 / 2)(jitter_)};
        if (Clock::now() + wait + fair_time > deadline) break;
        mylog::info(TARGET_HTTP_CLIENT, "(send_message) POST failed, sending it again in " +
                                            std::to_string(wait.count()) + " ms : " + last.result.error());
        std::this_thread::sleep_for(wait);
        pause *= 2;
        const auto left =
            std::max(fair_time, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
        const Limits limits{std::min(options_.connect_timeout, left), std::min(options_.total_timeout, left)};
        Outcome next = exchange(Method::Post, url, body, limits);
        // Cut short by the window, it says nothing about the service: what
        // the service last answered is the failure to report.
        const bool cut_short = next.timed_out && (limits.total < options_.total_timeout ||
                                                  limits.connect < options_.connect_timeout);
        if (!next.result && cut_short) break;
        last = std::move(next);
    }
    return std::move(last.result);
}

Result<std::int32_t> ZoomClient::set_uri(const std::string& uri) {
    mylog::info(TARGET_HTTP_CLIENT, "set_uri uri=" + without_query(uri));
    const std::string seq_address = sequence_address(uri);
    auto body =
        exchange(Method::Get, seq_address, {}, {options_.connect_timeout, options_.total_timeout}).result;
    if (!body) {
        mylog::error(TARGET_HTTP_CLIENT, "set_uri lock failed (in HTTP GET) : " + body.error());
        return make_error(body.error());
    }
    auto number = parse_i32(body.value());
    if (!number) {
        mylog::error(TARGET_HTTP_CLIENT, "set_uri lock failed (in parse response " +
                                             body_for_log(body.value(), uri, seq_address) +
                                             ") : " + number.error());
        return make_error(number.error());
    }
    std::lock_guard lock(target_.mutex);
    target_.uri = uri;
    target_.seq = number.value();
    mylog::info(TARGET_HTTP_CLIENT, "set_uri lock success : seq=" + std::to_string(number.value()));
    return number.value();
}

Result<std::string> ZoomClient::send_message(const std::string& message) {
    if (seq() < 0) {
        mylog::warn(TARGET_HTTP_CLIENT, "(send_message) URI not set");
        return make_error("URI not set");
    }
    Result<std::string> answer = make_error("");
    {
        std::lock_guard lock(target_.mutex);
        // Wraps like the 32-bit number it is.
        const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(target_.seq) + 1u);
        answer = post_with_retries(target_.uri + "&seq=" + std::to_string(n), message);
        target_.seq = n;
    }
    if (!answer) {
        mylog::warn(TARGET_HTTP_CLIENT, "(send_message) failed in POST : " + answer.error());
        return make_error(answer.error());
    }
    return answer;
}

}  // namespace tavuro::net
