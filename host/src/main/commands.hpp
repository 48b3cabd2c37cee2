#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "main/app_state.hpp"
#include "main/command_bridge.hpp"

namespace tavuro::main {

struct SessionLogFiles;

// Shows a save dialog that starts at `default_path`, its buttons named by
// `labels` (accept_label, cancel_label, replace_label, replace_question, as
// dialog.save takes them; GTK's own words where one is missing), and hands
// over the path chosen, or nullopt when the person cancelled; on the window
// thread.
using SaveDialog = std::function<void(const std::string& default_path, const nlohmann::json& labels,
                                      std::function<void(std::optional<std::string>)> chosen)>;

// The session's log files where the shell meets them without the page: the
// page's process has ended, or the program exits without its shut-down.
class SessionLogEnds {
public:
    explicit SessionLogEnds(std::shared_ptr<SessionLogFiles> files) : files_(std::move(files)) {}

    // The files are let go as they stand, after the writes already asked
    // for, so that the page loaded anew starts files of its own; the lines
    // not on disk are logged as lost.
    void page_ended() const;
    // The lines not on disk are logged as lost, at once; from any thread.
    void exiting_without_shut_down() const;
    // The dialog in which the operator chooses where save_session_log_as
    // writes; set before the page's first call. Without one the command is
    // refused.
    void set_save_dialog(SaveDialog dialog) const;

private:
    std::shared_ptr<SessionLogFiles> files_;
};

// Puts the program's commands into the table. Each decodes its arguments in
// the order of its signature (the first refusal ends the call before the
// body runs) and answers with the body's value or error text.
// set_zoom_api and send_zoom_caption run on the worker thread, the six
// session-log commands on a thread of their own (save_session_log_as after
// its save dialog, on the window thread), the others on the window thread.
SessionLogEnds add_program_commands(CommandBridge& bridge, std::shared_ptr<AppState> state);

}  // namespace tavuro::main
