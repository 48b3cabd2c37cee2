#pragma once

#include <gtk/gtk.h>

#include "main/command_bridge.hpp"

namespace tavuro::shell {

// Dialogs (dialog.open, .save, .message, .ask), the clipboard and
// shell.open. Each dialog answers when the person closes it.
void add_desktop_services(main::CommandBridge& bridge, GtkWindow* window);

}  // namespace tavuro::shell
