// The PFT pane's editors of prepared texts, and the PFT monitor that shows
// where a member reads.

/** @typedef {import("../instance.mjs").Instance} Instance */

export class PftEditors {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /** The text of editor `n`. */
  text(n = 1) {
    return this.inst.run("return document.getElementById(arguments[0]).value", `pft${n}-text`);
  }

  /**
   * Editor `n`'s text and its selection.
   * @returns {Promise<[string, number, number]>} the text, the selection's start and end
   */
  selection(n = 1) {
    return this.inst.run(
      "const a = document.getElementById(arguments[0]); return [a.value, a.selectionStart, a.selectionEnd];",
      `pft${n}-text`,
    );
  }

  /** The name of the file that editor `n` shows. */
  fileName(n = 1) {
    return this.inst.run("return document.getElementById(arguments[0]).textContent", `pft${n}-name-text`);
  }
}

export class PftMonitor {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /**
   * What the PFT monitor shows: the lines above its rule, the whole text and its status line.
   * @returns {Promise<{ above: string, text: string, state: string }>}
   */
  view() {
    return this.inst.run(
      `const text = (id) => document.getElementById(id).textContent;
       return { above: text("pftMon-above"), text: text("pftMon-log-text"), state: text("pftMon-state-text") };`,
    );
  }
}
