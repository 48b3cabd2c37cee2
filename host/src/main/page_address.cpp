/*
 * Classifies web-view addresses as the program's page, the blank document or anything else, and
 * shortens addresses for logging.
 */
#include "main/page_address.hpp"

#include <algorithm>
#include <cctype>

namespace tavuro::main {
namespace {

constexpr std::size_t LOGGED_ADDRESS_BYTES = 200;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Uses std::tolower on unsigned char, so only single bytes are folded and bytes of multi-byte
    // characters must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

PageAddress classify_page_address(std::string_view uri) {
    if (uri == "about:blank") return PageAddress::Blank;
    const std::string_view own = PAGE_URI;
    // "tavuro://app" is compared as URLs compare it; the path exactly.
    const std::size_t path_at = own.find('/', own.find("://") + 3);
    // The size test comes first so that the substr calls never start past the end of a shorter
    // uri.
    if (uri.size() < own.size() || !equal_ignoring_case(uri.substr(0, path_at), own.substr(0, path_at)) ||
        uri.substr(path_at, own.size() - path_at) != own.substr(path_at)) {
        return PageAddress::Foreign;
    }
    if (uri.size() == own.size() || uri[own.size()] == '?' || uri[own.size()] == '#') return PageAddress::Own;
    return PageAddress::Foreign;
}

std::string address_for_log(std::string_view uri) {
    if (uri.empty()) return "(none)";
    std::size_t end = uri.find_first_of("?#");
    // For data: addresses the log keeps only the part before the first comma, the media type.
    if (uri.size() >= 5 && equal_ignoring_case(uri.substr(0, 5), "data:")) end = std::min(end, uri.find(','));
    std::string_view shown = uri.substr(0, end);
    if (shown.size() <= LOGGED_ADDRESS_BYTES) return std::string(shown);
    std::size_t cut = LOGGED_ADDRESS_BYTES;
    while (cut > 0 && is_continuation_byte(shown[cut])) --cut;
    return std::string(shown.substr(0, cut)) + "…";
}

}  // namespace tavuro::main
