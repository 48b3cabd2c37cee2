#pragma once

#include <webkit2/webkit2.h>

namespace tavuro::shell {

// Call first, before GTK and WebKit start: sets the JavaScriptCore options
// of the page's process (environment variables that it inherits), each one
// unless the environment names it already, and logs each.
void prepare_page_process_environment();

// The web context of the program's one view: its page's process gives
// memory back to the system as the session goes on (see the .cpp).
WebKitWebContext* make_web_context();

// Lets the page end WebKit's records of the keys it was handed, kept in
// this process, by asking for a window while it handles a key; the view
// opens no window, whatever the page asks (see the .cpp).
void let_page_end_key_records(WebKitWebView* view);

}  // namespace tavuro::shell
