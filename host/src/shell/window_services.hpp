#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "main/command_bridge.hpp"

namespace tavuro::shell {

// The window's services for the page (window.*): state queries and the
// operations the page may use. Sizes and positions the page reads are
// physical pixels; those it sets are logical.
void add_window_services(main::CommandBridge& bridge, GtkWindow* window, WebKitWebView* view);

}  // namespace tavuro::shell
