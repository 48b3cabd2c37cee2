// The function keys' pane: the text kept under each key, which F1 to F12
// insert into the input line.

/** @typedef {import("../instance.mjs").Instance} Instance */

export class FunctionKeys {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /** The field of function key `n` (1 to 12) as a CSS selector, for a click. */
  field(n) {
    return `#fkey${String(n).padStart(2, "0")}`;
  }

  /** The text in the field of function key `n`. */
  text(n) {
    return this.inst.run("return document.querySelector(arguments[0]).value", this.field(n));
  }
}
