// The program's message boxes (GTK dialogs): under automation the host logs
// each one it shows ("automation: message box {kind, title, message,
// buttons}"), which tells what it says and what its buttons are labelled; its
// window is answered through the X server.

import { waitFor } from "../processes.mjs";
import { typeIntoWindow } from "../x11/keys.mjs";
import { closeMessageBoxes, messageBoxOf, windowsOf } from "../x11/windows.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */
/** @typedef {{ kind: string, title: string, message: string, buttons: string[] }} MessageBoxShown */

// The host's line for each message box it shows under automation.
const MESSAGE_BOX_LINE = "automation: message box ";

/**
 * The closing question about a log whose last lines are not on disk, in
 * English, and the keys of its buttons (the default, Retry, stands at the
 * end of its row).
 * @param {"display" | "chat"} log
 * @param {number} lines
 * @returns {MessageBoxShown}
 */
export function unwrittenLogQuestion(log, lines) {
  return {
    kind: "warning",
    title: "Log not saved",
    message:
      `The ${log} log could not be written to disk.\nLines not on disk: ${lines}\n` +
      "Retry, save the whole log elsewhere, or close anyway and lose these lines.",
    buttons: ["Retry", "Save as...", "Close anyway"],
  };
}

export const UNWRITTEN_LOG_ANSWERS = {
  retry: [{ key: "Return" }],
  saveAs: [{ key: "Tab", shift: true }, { key: "Return" }],
  closeAnyway: [{ key: "Tab", shift: true }, { key: "Tab", shift: true }, { key: "Return" }],
};

export class MessageBoxes {
  // The boxes already given by next(): make one MessageBoxes for each instance (pagesOf does).
  #seen = 0;

  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /**
   * Waits for the next message box the program shows; gives what it shows.
   * @returns {Promise<MessageBoxShown>}
   */
  async next({ timeoutMs = 15000 } = {}) {
    const { inst } = this;
    const boxes = () =>
      inst
        .readLog()
        .split("\n")
        .filter((l) => l.includes(MESSAGE_BOX_LINE));
    const line = await waitFor(`a message box of ${inst.name}`, () => boxes()[this.#seen], { timeoutMs });
    this.#seen += 1;
    return JSON.parse(line.slice(line.indexOf(MESSAGE_BOX_LINE) + MESSAGE_BOX_LINE.length));
  }

  /** Closes the open message box with its close button, once its window is shown. */
  async close() {
    const { inst } = this;
    const boxShown = async () => (await windowsOf(inst.display, inst.pid)).some((w) => w.box);
    await waitFor(`the message box window of ${inst.name}`, boxShown);
    await closeMessageBoxes(inst.display, inst.pid);
    await waitFor(`the message box of ${inst.name} to close`, async () => !(await boxShown()));
  }

  /**
   * Answers the open message box with the keyboard: its default button
   * (the first, "Yes") has the focus, so "Return" chooses it, Shift+Tab and
   * "Return" the one before it in the row, "Escape" closes the box without
   * a choice. Waits until the box has closed.
   * @param {import("../x11/keys.mjs").Stroke[]} strokes
   */
  async answer(strokes) {
    const { inst } = this;
    const box = await waitFor(`the message box window of ${inst.name}`, () => messageBoxOf(inst.display, inst.pid));
    await typeIntoWindow(inst.display, box, strokes);
    // This box gone: the next question may stand in its place at once.
    const closed = async () => (await messageBoxOf(inst.display, inst.pid)) !== box;
    await waitFor(`the message box of ${inst.name} to close`, closed);
  }
}
