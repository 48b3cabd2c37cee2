#pragma once

#include <webkit2/webkit2.h>

#include "main/page_address.hpp"

namespace tavuro::shell {

// The scheme the page is served from, out of the embedded assets:
// tavuro://app/src/main.html and its /assets/ files.
using main::PAGE_SCHEME;
using main::PAGE_URI;

// Registers the scheme with the context (call before any view loads).
void register_page_scheme(WebKitWebContext* context);

}  // namespace tavuro::shell
