#pragma once

#include <webkit2/webkit2.h>

namespace tavuro::shell {

// The scheme the page is served from, out of the embedded assets:
// tavuro://app/src/main.html and its /assets/ files.
inline constexpr const char* PAGE_SCHEME = "tavuro";
inline constexpr const char* PAGE_URI = "tavuro://app/src/main.html";

// Registers the scheme with the context (call before any view loads).
void register_page_scheme(WebKitWebContext* context);

}  // namespace tavuro::shell
