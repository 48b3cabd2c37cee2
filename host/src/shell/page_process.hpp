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

}  // namespace tavuro::shell
