#pragma once

#include <webkit2/webkit2.h>

namespace tavuro::shell {

// Whether a WebDriver client may drive this run: only when the environment
// variable TAVURO2_AUTOMATION is exactly "1".
bool automation_requested();

// Call first, before GTK and WebKit start: without automation requested,
// removes the inspector-server variables from the environment, so that no
// remote inspector can be opened on this run either.
void close_inspector_unless_automation();

// With automation requested, the context allows automation and, when a
// session starts, names the application ("tavuro2" and its version) and hands the
// session the program's one view (read from the slot) when it asks for a
// web view. Without it, does nothing.
void prepare_automation(WebKitWebContext* context, WebKitWebView** view_slot);

}  // namespace tavuro::shell
