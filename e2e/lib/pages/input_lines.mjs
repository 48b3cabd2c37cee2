// The two input lines, where a note-taker types captions.

import { Keys } from "../webdriver.mjs";
import { waitFor } from "../processes.mjs";
import { typeIntoWindow } from "../x11/keys.mjs";
import { mainWindowOf } from "../x11/windows.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

export class InputLines {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /** Clicks input line `n` (1 or 2), so that the keys typed next go to it. */
  async focus(n = 1) {
    await this.inst.click(await this.inst.find(`#input-${n}`));
  }

  /** Types `text` and Enter into the focused input line, as a note-taker sends a caption. */
  send(text) {
    return this.inst.typeKeys(`${text}${Keys.ENTER}`);
  }

  /** What input line `n` holds. */
  value(n = 1) {
    return this.inst.run("return document.getElementById(arguments[0]).value", `input-${n}`);
  }

  /**
   * Types `strokes` (as for typeIntoWindow: text, or {key, ctrl, shift})
   * with the X server's keyboard into the program's window, where the
   * focused line takes them, as a note-taker's keyboard does.
   */
  async typeOnKeyboard(...strokes) {
    const window = await mainWindowOf(this.inst.display, this.inst.pid);
    if (window === null) throw new Error(`${this.inst.name} shows no window`);
    await typeIntoWindow(this.inst.display, window, strokes);
  }

  /** Whether Ctrl+Z has an edit of the page's text fields to take back. */
  canUndo() {
    return this.inst.run("return document.queryCommandEnabled('undo')");
  }

  /** Waits until input line `n` is empty, as it is once its caption is sent. */
  waitForEmpty(n = 1, what = `${this.inst.name}'s input line ${n} to be empty`) {
    return waitFor(what, async () => (await this.value(n)) === "");
  }

  /**
   * Clicks the first input line and types `text` with Enter, as a caption is
   * sent; waits until the line is empty again, which it is once sent.
   */
  async typeCaption(text) {
    await this.focus(1);
    await this.send(text);
    await this.waitForEmpty(1, `${this.inst.name} to send "${text}"`);
  }
}
