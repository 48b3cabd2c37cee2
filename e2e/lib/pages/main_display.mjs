// The main display: the merged running text of every member's captions
// (only what it still holds: lines that scrolled away are gone).

import { waitForList } from "../processes.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

export class MainDisplay {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /**
   * The paragraphs on the main display, each as the texts of its lines.
   * @returns {Promise<string[][]>}
   */
  paragraphs() {
    return this.inst.run(
      `return Array.from(document.querySelectorAll("#main-scrollview > div"), (div) =>
         Array.from(div.children, (line) => line.textContent));`,
    );
  }

  /**
   * The paragraphs of the main display, top to bottom, each its lines' texts
   * joined (the text spans alone), as a reader's page shows them.
   * @returns {Promise<string[]>}
   */
  paragraphTexts() {
    return this.inst.run(
      `return Array.from(document.querySelectorAll("#main-scrollview > div"),
         (div) => Array.from(div.children).filter((e) => e.tagName === "SPAN").map((s) => s.textContent).join(""));`,
    );
  }

  /** The main display's font size as set on it ("24pt"). */
  fontSize() {
    return this.inst.run("return document.getElementById('main-scrollview-container').style.fontSize");
  }

  /** The lines on the main display, in display order (the paragraphs' lines one after the other). */
  async lines() {
    return (await this.paragraphs()).flat();
  }

  /**
   * Waits until the main display's lines satisfy `check(lines)`; gives them.
   * @param {string} what
   * @param {(lines: string[]) => boolean} check
   * @returns {Promise<string[]>}
   */
  waitForLines(what, check, { timeoutMs = 30000 } = {}) {
    return waitForList(
      `${this.inst.name}'s main display to show ${what}`,
      () => this.lines(),
      (seen) => check(seen) && seen,
      (seen) => `; its last lines: ${JSON.stringify(seen.slice(-20))}`,
      { timeoutMs },
    );
  }
}
