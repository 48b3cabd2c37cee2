#pragma once

#include <memory>

#include "main/app_state.hpp"
#include "main/command_bridge.hpp"

namespace tavuro::main {

struct SessionLogFiles;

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

private:
    std::shared_ptr<SessionLogFiles> files_;
};

// Puts the program's commands into the table. Each decodes its arguments in
// the order of its signature (the first refusal ends the call before the
// body runs) and answers with the body's value or error text.
// set_zoom_api and send_zoom_caption run on the worker thread, the five
// session-log commands on a thread of their own, the others on the window
// thread.
SessionLogEnds add_program_commands(CommandBridge& bridge, std::shared_ptr<AppState> state);

}  // namespace tavuro::main
