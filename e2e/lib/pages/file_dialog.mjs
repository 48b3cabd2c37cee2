// GTK's own file dialog, in the program's process (there is no portal),
// answered through the X server's XTEST extension as a person types.

import { waitFor } from "../processes.mjs";
import { pressKeyIfShown, typeIntoWindow } from "../x11/keys.mjs";
import { fileDialogOf } from "../x11/windows.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

export class FileDialog {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /** Waits (bounded) until the program shows its file dialog; gives its X window. */
  waitForOpen({ timeoutMs = 15000 } = {}) {
    const { inst } = this;
    return waitFor(`the file dialog of ${inst.name}`, () => fileDialogOf(inst.display, inst.pid), { timeoutMs });
  }

  /**
   * Answers the file dialog that is opening with `path` (absolute, printable
   * ASCII), as a person does with the keyboard: Ctrl+A and "/" open the
   * dialog's location field with "/" in it, whichever field had the focus
   * (the file list, or the name field of a save dialog, whose name Ctrl+A
   * selects), the rest of the path follows, and Enter chooses it. Waits until
   * the dialog has closed. A save dialog asks before it overwrites a file:
   * give a new name.
   * @param {string} path
   */
  async answer(path) {
    if (!path.startsWith("/")) throw new Error(`a file dialog needs an absolute path, not ${path}`);
    await this.#typeAndClose([{ key: "a", ctrl: true }, path], { key: "Return" });
  }

  /** Cancels the file dialog that is opening with Esc; waits until it has closed. */
  cancel() {
    return this.#typeAndClose([], { key: "Escape" });
  }

  // Types the strokes, then presses the last key until the dialog closes.
  // GTK drops an Enter that comes while the location field is still taking
  // in a typed path (it works the folder out in the background), and
  // nothing on the screen tells when it is done: as a person would, the key
  // is pressed again while the dialog stays, after a longer wait each time,
  // and only into the dialog (pressKeyIfShown).
  async #typeAndClose(strokes, last) {
    const { inst } = this;
    const dialog = await this.waitForOpen();
    await typeIntoWindow(inst.display, dialog, strokes);
    const closed = async () => (await fileDialogOf(inst.display, inst.pid)) === null;
    const deadline = Date.now() + 15000;
    for (let patience = 250; ; patience = Math.min(patience * 2, 4000)) {
      if (!(await pressKeyIfShown(inst.display, dialog, last)) && (await closed())) return;
      try {
        const timeoutMs = Math.min(patience, Math.max(0, deadline - Date.now()));
        await waitFor(`the file dialog of ${inst.name} to close`, closed, { timeoutMs });
        return;
      } catch (err) {
        if (Date.now() < deadline) continue;
        throw new Error(`${err.message}; the screen as it stood: ${inst.screenshot("file-dialog")}`, { cause: err });
      }
    }
  }
}
