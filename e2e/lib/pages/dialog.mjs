// What the page's <dialog> elements share: whether one is open, and waiting
// until it opens or closes.

import { waitFor } from "../processes.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

export class PageDialog {
  /**
   * @param {Instance} inst
   * @param {string} id the <dialog> element's id
   * @param {string} what the dialog as a failed wait names it ("the log-in dialog")
   */
  constructor(inst, id, what) {
    this.inst = inst;
    this.id = id;
    this.what = what;
  }

  /** Whether the dialog is open. */
  isOpen() {
    return this.inst.run("return document.getElementById(arguments[0]).open === true", this.id);
  }

  /** Waits until the dialog is open. */
  waitForOpen() {
    return waitFor(`${this.what} of ${this.inst.name} to open`, () => this.isOpen());
  }

  /** Waits until the dialog is closed. */
  waitForClosed() {
    return waitFor(`${this.what} of ${this.inst.name} to close`, async () => !(await this.isOpen()));
  }
}
