/*
 * Tests the page-address helpers: classify_page_address sorts a URI into Own, Blank or Foreign,
 * is_own_page must agree with the Own result, and address_for_log shortens an address before it is
 * logged. Both tests run a table of named cases in a loop and print the case name on failure.
 */
#include "main/page_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tavuro::main::address_for_log;
using tavuro::main::classify_page_address;
using tavuro::main::is_own_page;
using tavuro::main::PageAddress;

TEST(PageAddress, OnlyTheProgramsPageIsItsOwn) {
    struct Case {
        const char* name;
        std::string uri;
        PageAddress expected;
    };
    // Own needs the scheme tavuro, the host app and the path exactly /src/main.html. Only a query
    // or a fragment may follow. Scheme and host are compared without case, the path with case.
    // Userinfo, a port, a longer host or path, a prefixed scheme, and the same path under another
    // scheme are all Foreign. Blank is given only for the exact text "about:blank", so even a
    // fragment after it makes it Foreign.
    const Case cases[] = {
        {"the page", "tavuro://app/src/main.html", PageAddress::Own},
        {"with a query", "tavuro://app/src/main.html?reload=1", PageAddress::Own},
        {"with a fragment", "tavuro://app/src/main.html#top", PageAddress::Own},
        {"with an empty query", "tavuro://app/src/main.html?", PageAddress::Own},
        {"scheme and host in upper case", "TAVURO://App/src/main.html", PageAddress::Own},
        {"the path in upper case", "tavuro://app/SRC/main.html", PageAddress::Foreign},
        {"a longer name", "tavuro://app/src/main.html.evil", PageAddress::Foreign},
        {"a path below it", "tavuro://app/src/main.html/x", PageAddress::Foreign},
        {"another file of the scheme", "tavuro://app/assets/main.js", PageAddress::Foreign},
        {"the scheme with another host", "tavuro://evil/src/main.html", PageAddress::Foreign},
        {"a host that starts like it", "tavuro://app.evil/src/main.html", PageAddress::Foreign},
        {"userinfo before the host", "tavuro://app@evil/src/main.html", PageAddress::Foreign},
        {"a port", "tavuro://app:80/src/main.html", PageAddress::Foreign},
        {"a scheme that ends like it", "xtavuro://app/src/main.html", PageAddress::Foreign},
        {"the page's path on http", "http://app/src/main.html", PageAddress::Foreign},
        {"a web page", "http://10.213.0.2:8080/page.html", PageAddress::Foreign},
        {"a secure web page", "https://example.org/", PageAddress::Foreign},
        {"a file", "file:///home/u/Documents/page.html", PageAddress::Foreign},
        {"a file of the same name", "file:///src/main.html", PageAddress::Foreign},
        {"the empty document", "about:blank", PageAddress::Blank},
        {"another about: page", "about:srcdoc", PageAddress::Foreign},
        {"the empty document with a fragment", "about:blank#x", PageAddress::Foreign},
        {"a data: page", "data:text/html,<script>alert(1)</script>", PageAddress::Foreign},
        {"a data: page naming the page", "data:text/html,tavuro://app/src/main.html", PageAddress::Foreign},
        {"a blob of the page", "blob:tavuro://app/0a1b", PageAddress::Foreign},
        {"cut short", "tavuro://app/src/main.htm", PageAddress::Foreign},
        {"the scheme alone", "tavuro:", PageAddress::Foreign},
        {"empty", "", PageAddress::Foreign},
        {"a NUL after the page", std::string("tavuro://app/src/main.html\0x", 28), PageAddress::Foreign},
    };
    // The NUL case is built with an explicit length of 28 (26 characters, the NUL, then "x"),
    // since a plain C string would end at the NUL and look like the real page.
    for (const auto& c : cases) {
        EXPECT_EQ(classify_page_address(c.uri), c.expected) << c.name << ": " << c.uri;
        // is_own_page is true only for Own; a Blank page does not count as the program's own.
        EXPECT_EQ(is_own_page(c.uri), c.expected == PageAddress::Own) << c.name;
    }
}

TEST(PageAddress, LoggedAddressesKeepNothingBeyondThePath) {
    // 19 bytes of prefix plus 300 letters give 319 bytes, cut to the first 200 with an ellipsis
    // appended.
    const std::string long_path = "http://example.org/" + std::string(300, 'a');
    // 199 bytes, then "é" (2 bytes) across the 200-byte bound.
    const std::string cut_in_a_character = "http://example.org/" + std::string(180, 'b') + "é" + "tail";
    struct Case {
        const char* name;
        std::string uri;
        std::string expected;
    };
    // A query or fragment is dropped from whichever of "?" or "#" comes first, so "#a?b" is cut at
    // "#". A data: address is cut at its first comma, whatever the case of the scheme. Empty input
    // logs as "(none)". The 200-byte cut backs off to a character boundary, so the split "é"
    // leaves 199 bytes before the ellipsis.
    const Case cases[] = {
        {"a plain address", "http://10.213.0.2:8080/page.html", "http://10.213.0.2:8080/page.html"},
        {"a query", "https://example.org/cc?id=1&token=secret", "https://example.org/cc"},
        {"a fragment", "tavuro://app/src/main.html#secret", "tavuro://app/src/main.html"},
        {"a fragment with a question mark", "http://h/p#a?b", "http://h/p"},
        {"a data: page", "data:text/html;base64,PHNjcmlwdD4=", "data:text/html;base64"},
        {"a data: page in upper case", "DATA:text/plain,secret", "DATA:text/plain"},
        {"empty", "", "(none)"},
        {"a long path", long_path, long_path.substr(0, 200) + "…"},
        {"cut inside a character", cut_in_a_character, cut_in_a_character.substr(0, 199) + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(address_for_log(c.uri), c.expected) << c.name;
}

}  // namespace
