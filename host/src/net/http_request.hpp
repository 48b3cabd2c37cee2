#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavuro::net {

// A request head may hold this much, its empty line included: far beyond
// what a browser sends, cookies and client hints included.
constexpr std::size_t kHeadLimit = 8 * 1024;

// A request head as it arrives: the request line, then header lines up to
// an empty one. Empty lines before the request line are skipped; a request
// line without a version ends the head by itself, as an HTTP/0.9 request
// does. Each arrival is searched only where the last one left off.
class RequestHead {
public:
    // Adds what arrived; true once the head is complete.
    bool add(std::string_view bytes);

    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    // The head up to its empty line; all that came while it is not complete.
    std::string_view text() const { return std::string_view(text_).substr(0, end_); }
    // How much more may be read for it before it is known to be too large.
    std::size_t room() const { return kHeadLimit + 1 - std::min(text_.size(), kHeadLimit + 1); }
    // Beyond kHeadLimit: the head, or all that came while it is not complete.
    bool too_large() const { return text().size() > kHeadLimit; }

private:
    std::string text_;
    std::size_t end_ = std::string::npos;
    std::size_t searched_ = 0;
    bool request_line_ended_ = false;
};

// What a request head asks for. None: it is no request this server answers
// (not UTF-8, not a GET), and its connection is closed unanswered.
enum class Target { None, Page, Document, NotFound };

// The target of a head (all that came, when it never ended): the method
// GET in any case of letters, then exactly "/" or "/j", compared byte for
// byte. A head that stops without a line end ends in a zero: its last
// token, cut short, then matches no method or target.
Target target_of(std::string_view head);

// Whether the head's first token is the method GET, in any case of letters.
bool asks_with_get(std::string_view head);

// The first three tokens of UTF-8 text split at runs of Unicode white space.
std::array<std::string_view, 3> first_tokens(std::string_view text);

}  // namespace tavuro::net
