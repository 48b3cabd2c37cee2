// The page objects of one instance, made once, so that what one of them
// keeps (the message boxes already seen) holds for the whole test.

import { ChatPane } from "./chat.mjs";
import { ContextMenu } from "./context_menu.mjs";
import { FileDialog } from "./file_dialog.mjs";
import { FunctionKeys } from "./function_keys.mjs";
import { InputLines } from "./input_lines.mjs";
import { LoginDialog } from "./login.mjs";
import { MainDisplay } from "./main_display.mjs";
import { MessageBoxes } from "./message_box.mjs";
import { InputMonitor } from "./monitor.mjs";
import { PftEditors, PftMonitor } from "./pft.mjs";
import { ProgramPage } from "./program.mjs";
import { SettingsDialog } from "./settings.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

/** @param {Instance} inst */
function make(inst) {
  return {
    page: new ProgramPage(inst),
    login: new LoginDialog(inst),
    input: new InputLines(inst),
    monitor: new InputMonitor(inst),
    display: new MainDisplay(inst),
    chat: new ChatPane(inst),
    functionKeys: new FunctionKeys(inst),
    settings: new SettingsDialog(inst),
    pft: new PftEditors(inst),
    pftMonitor: new PftMonitor(inst),
    menu: new ContextMenu(inst),
    fileDialog: new FileDialog(inst),
    messageBoxes: new MessageBoxes(inst),
  };
}

/** @type {WeakMap<Instance, ReturnType<typeof make>>} */
const made = new WeakMap();

/**
 * The page objects of `inst`: its page as a whole, the log-in dialog, the
 * input lines, the input monitor, the main display, the chat pane, the
 * function keys, the settings dialog, the PFT editors and monitor, the
 * application menu, and the file dialogs and message boxes that its process
 * shows.
 * @param {Instance} inst
 */
export function pagesOf(inst) {
  let pages = made.get(inst);
  if (!pages) made.set(inst, (pages = make(inst)));
  return pages;
}
