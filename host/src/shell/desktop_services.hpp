#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "main/command_bridge.hpp"

namespace tavuro::shell {

// Dialogs (dialog.open, .save, .message, .ask), the clipboard and
// shell.open. Each dialog answers when the person closes it.
void add_desktop_services(main::CommandBridge& bridge, GtkWindow* window);

// The save dialog of dialog.save for the host's own use, its buttons named
// by `labels` as dialog.save's are: hands over the path chosen, or nullopt
// when cancelled.
void choose_file_to_save(GtkWindow* parent, const std::string& default_path, const nlohmann::json& labels,
                         std::function<void(std::optional<std::string>)> chosen);

}  // namespace tavuro::shell
