#pragma once

#include <webkit2/webkit2.h>

namespace tavuro::shell {

// The web context of the program's one view: its page's process gives
// memory back to the system as the session goes on, and runs with the
// JavaScriptCore options of the .cpp (environment variables that it
// inherits), each one unless the environment names it already; each is
// logged. Call before the view is made: the view starts that process.
WebKitWebContext* make_web_context();

// Lets the page end WebKit's records of the keys it was handed, kept in
// this process, by asking for a window while it handles a key; the view
// opens no window, whatever the page asks (see the .cpp).
void let_page_end_key_records(WebKitWebView* view);

}  // namespace tavuro::shell
