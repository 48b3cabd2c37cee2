// The application menu that a right click opens, and the window's look in
// full screen.

import { PageDialog } from "./dialog.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

export class ContextMenu extends PageDialog {
  /** @param {Instance} inst */
  constructor(inst) {
    super(inst, "app-context-menu", "the application menu");
  }

  /** Right-clicks the element `css` and waits for the menu. */
  async openOn(css) {
    await this.inst.rightClick(await this.inst.find(css));
    await this.waitForOpen();
  }

  /** Clicks the menu's entry `entry` (as "copy", "config") and waits until the menu has closed. */
  async choose(entry) {
    await this.inst.click(await this.inst.find(`#context-menu-${entry}-label`));
    await this.waitForClosed();
  }

  /**
   * The open menu's shown entries, the middle of the element `css` (where a
   * click lands) and the menu's top left corner, in the page's pixels.
   * @returns {Promise<{ entries: string[], mouse: [number, number], corner: [number, number] }>}
   */
  placement(css) {
    return this.inst.run(
      `const area = document.querySelector(arguments[0]).getBoundingClientRect();
       const menu = document.getElementById("app-context-menu-container").getBoundingClientRect();
       const entries = Array.from(document.getElementById("app-context-menu-container").children)
         .filter((e) => e.getClientRects().length > 0 && e.tagName !== "HR")
         .map((e) => e.querySelector("label").textContent);
       return { entries, mouse: [Math.round(area.x + area.width / 2), Math.round(area.y + area.height / 2)],
                corner: [Math.round(menu.x), Math.round(menu.y)] };`,
      css,
    );
  }
}
