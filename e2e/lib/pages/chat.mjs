// The chat pane: its log of lines and its input field.

import { waitForList } from "../processes.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

export class ChatPane {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /**
   * The lines of the chat log as shown, oldest first (system lines included).
   * @returns {Promise<string[]>}
   */
  lines() {
    return this.inst.run(
      `return Array.from(document.querySelectorAll("#chat-log .chat-line"), (line) => line.textContent);`,
    );
  }

  /**
   * Waits until the chat log shows a line after the first `seen` for which `match(line)` holds; gives that line.
   * @param {string} what
   * @param {(line: string) => boolean} match
   * @returns {Promise<string>}
   */
  waitForLine(what, match, { seen = 0, timeoutMs = 30000 } = {}) {
    return waitForList(
      `${this.inst.name}'s chat log to show ${what}`,
      () => this.lines(),
      (shown) => shown.slice(seen).find(match),
      (shown) => `; its last lines: ${JSON.stringify(shown.slice(-10))}`,
      { timeoutMs },
    );
  }

  /** How many elements of markup (bold, pictures) the chat log holds: a line's text is never markup. */
  markupCount() {
    return this.inst.run(`return document.querySelectorAll("#chat-log b, #chat-log img").length`);
  }

  /** What the chat input field holds. */
  inputValue() {
    return this.inst.run(`return document.getElementById("chat-input").value`);
  }
}
