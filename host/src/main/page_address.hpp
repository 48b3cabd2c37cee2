#pragma once

#include <string>
#include <string_view>

namespace tavuro::main {

// The program's page, served from memory over a scheme of its own: the one
// document the window shows and the one the host answers.
inline constexpr const char PAGE_SCHEME[] = "tavuro";
inline constexpr const char PAGE_URI[] = "tavuro://app/src/main.html";

// What an address names for the web view: the program's page (its own
// address, also with a query or a fragment; scheme and host in any case),
// the empty document that a frame of the page starts with and is reset to
// ("about:blank"), or anything else: another scheme, another host or
// port, another file of the page's scheme, userinfo, an empty text.
enum class PageAddress { Own, Blank, Foreign };
PageAddress classify_page_address(std::string_view uri);

// Whether the bridge may answer the document at this address: the
// program's page only.
inline bool is_own_page(std::string_view uri) {
    return classify_page_address(uri) == PageAddress::Own;
}

// An address as a log line shows it: without its query and fragment (they
// may carry what is nobody's business, a token say), without a data:
// address's contents, at most 200 bytes (cut where a character begins,
// "…" added). "(none)" for the empty text.
std::string address_for_log(std::string_view uri);

}  // namespace tavuro::main
