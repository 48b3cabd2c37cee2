// The page as a whole, beside its panes: its start-up, where the keyboard
// focus is, a frame painted, and the text that it shows.

import { waitFor } from "../processes.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

export class ProgramPage {
  /** @param {Instance} inst */
  constructor(inst) {
    this.inst = inst;
  }

  /** Whether the page has finished its start-up (settings read, panes shown). */
  startedUp() {
    return this.inst.run("return document.body.dataset.started === 'true'");
  }

  /** Waits until the page has finished its start-up. */
  waitForStartUp({ timeoutMs = 60000 } = {}) {
    return waitFor(`${this.inst.name}: the page's start-up`, () => this.startedUp(), { timeoutMs });
  }

  /** The id of the element that has the keyboard focus (undefined for none). */
  focusedId() {
    return this.inst.run("return document.activeElement?.id");
  }

  /** Waits until the element `id` has the keyboard focus; `what` names it. */
  waitForFocus(id, what = id) {
    return waitFor(`${what} to have the focus`, async () => (await this.focusedId()) === id);
  }

  /** Waits until the element `id` no longer has the keyboard focus. */
  waitForFocusAway(id, what = id) {
    return waitFor(`${what} to lose the focus`, async () => (await this.focusedId()) !== id);
  }

  /** Resolves once the page has painted two more frames, so what it laid out is on the screen. */
  painted() {
    return this.inst.run(
      "return new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)))",
    );
  }

  /** The text that the page's body shows. */
  bodyText() {
    return this.inst.run("return document.body.innerText");
  }

  /** Every text the page shows: its body's, then its title. */
  shownText() {
    return this.inst.run("return document.body.innerText + document.title");
  }

  /**
   * What full screen changes in the page: the main display's title bar
   * (its CSS display), whether the main display lost its border, and the
   * width given to the panes.
   * @returns {Promise<{ titlebar: string, border: boolean, width: string }>}
   */
  fullScreenLook() {
    return this.inst.run(
      `const top = document.getElementById("top-container").style;
       return { titlebar: getComputedStyle(document.getElementById("main-titlebar")).display,
                border: document.getElementById("main-container").classList.contains("pane-no-border"),
                width: top.width };`,
    );
  }
}
