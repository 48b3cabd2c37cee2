/*
 * Splits the start of an HTTP request into tokens at Unicode white space and decides what it asks
 * for. RequestHead::add gathers bytes across calls, with searched_ keeping the scan resumable, and
 * reports when the head has ended. target_of sorts a finished head: a GET of "/" or "/j" is
 * served, any other GET is not found, and anything else gives None.
 */
#include "net/http_request.hpp"

#include "base/utf8.hpp"

namespace tavuro::net {
namespace {

// Decodes one code point at `i` (U+FFFD for an invalid subpart) and advances `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    Utf8Reader reader(s, i);
    char32_t cp = reader.next().value_or(0xFFFD);
    i = reader.position();
    return cp;
}

bool is_white_space(char32_t c) {
    // The Unicode White_Space set, so tokens also split at non-ASCII spaces such as U+00A0.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_get(std::string_view method) {
    if (method.size() != 3) return false;
    // Upper-cases ASCII letters only: "get" and "GeT" count as GET.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(method[0]) == 'G' && upper(method[1]) == 'E' && upper(method[2]) == 'T';
}

}  // namespace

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
        // Example: "GET  /j HTTP/1.1" gives "GET", "/j", "HTTP/1.1"; tokens not found stay empty.
        tokens[found++] = text.substr(start, end - start);
    }
    return tokens;
}

bool RequestHead::add(std::string_view bytes) {
    text_.append(bytes);
    if (!request_line_ended_) {
        // Line breaks before the request line are skipped; while nothing else has come, the head
        // cannot have ended.
        std::size_t start = text_.find_first_not_of("\r\n");
        if (start == std::string::npos) return false;
        std::size_t lf = text_.find('\n', std::max(start, searched_));
        if (lf == std::string::npos) {
            searched_ = text_.size();
            return false;
        }
        request_line_ended_ = true;
        searched_ = lf;
        // A line of fewer than three tokens, such as "GET /", ends the head at its own line feed,
        // with no headers to wait for.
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
        // A final line feed, or one followed only by a carriage return, cannot be judged yet;
        // searched_ stays on it so the next call looks again.
        if (next >= text_.size()) return false;
        if (text_[next] == '\n') {
            end_ = next + 1;
            return true;
        }
    }
    searched_ = text_.size();
    return false;
}

bool asks_with_get(std::string_view head) {
    return is_get(first_tokens(head)[0]);
}

Target target_of(std::string_view head) {
    std::string text(head);
    text += '\0';
    if (!is_valid_utf8(text)) return Target::None;
    auto tokens = first_tokens(text);
    if (!is_get(tokens[0])) return Target::None;
    if (tokens[1] == "/") return Target::Page;
    if (tokens[1] == "/j") return Target::Document;
    return Target::NotFound;
}

}  // namespace tavuro::net
