#pragma once

#include <memory>

#include "main/app_state.hpp"
#include "main/command_bridge.hpp"

namespace tavuro::main {

// Puts the program's commands into the table. Each decodes its arguments in
// the order of its signature (the first refusal ends the call before the
// body runs) and answers with the body's value or error text.
// set_zoom_api and send_zoom_caption run on the worker thread, the four
// session-log commands on a thread of their own, the others on the window
// thread.
void add_program_commands(CommandBridge& bridge, std::shared_ptr<AppState> state);

}  // namespace tavuro::main
