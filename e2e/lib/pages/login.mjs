// The log-in dialog: what a note-taker chooses there (card, channel, group,
// name), and the log-in itself.

import { Keys } from "../webdriver.mjs";
import { waitFor } from "../processes.mjs";
import { PageDialog } from "./dialog.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */
/** @typedef {{ ip?: string, name?: string, channel?: number, group?: string }} LoginChoice */

// The host's line for each successful bind of the member's ports.
const BOUND = "NetManager::tryBind success";

export class LoginDialog extends PageDialog {
  /** @param {Instance} inst */
  constructor(inst) {
    super(inst, "login", "the log-in dialog");
  }

  /**
   * Stays offline: cancels with Esc the log-in dialog that the start-up opens (one card, no saved
   * name). True when there was a dialog to cancel.
   */
  async stayOffline() {
    if (!(await this.isOpen())) return false;
    await this.inst.typeKeys(Keys.ESCAPE);
    await this.waitForClosed();
    return true;
  }

  /**
   * What the log-in dialog has selected.
   * @returns {Promise<{ card: string, name: string, channel: number, group: string }>}
   */
  values() {
    return this.inst.run(
      `const value = (id) => document.getElementById(id).value;
       return {
         card: value("login-nics"),
         name: value("login-handle"),
         channel: Number(value("login-channel")),
         group: value("login-group"),
       };`,
    );
  }

  /**
   * Fills the open log-in dialog as a person does: clicks the card of
   * address `ip`, the channel (1 to 12) and the group (a letter), then clicks
   * the name field, selects what it holds and types `name`; each value left
   * out stays as preselected. The keyboard focus is then in the name field.
   * @param {LoginChoice} [choice]
   */
  async fill({ ip, name, channel, group } = {}) {
    const inst = this.inst;
    const option = async (/** @type {string} */ css) => inst.click(await inst.find(css));
    if (ip !== undefined) await option(`#login-nics option[value^="${ip} "]`);
    if (channel !== undefined) await option(`#login-channel option:nth-child(${channel})`);
    if (group !== undefined) await option(`#login-group option[value="${group}"]`);
    await inst.click(await inst.find("#login-handle"));
    if (name === undefined) return;
    await inst.pressCtrl("a");
    await inst.typeKeys(name === "" ? Keys.BACKSPACE : name);
  }

  /**
   * Logs in through the dialog (opened with Ctrl+L unless it is open): fills
   * it (fill), presses Enter, and waits until the member is bound and the
   * window title names the log-in. Gives the title.
   * @param {LoginChoice} [choice]
   */
  async login(choice = {}) {
    const inst = this.inst;
    if (!(await this.isOpen())) {
      await inst.pressCtrl("l");
      await this.waitForOpen();
    }
    await this.fill(choice);
    const values = await this.values();
    const bindsBefore = inst.countLogLines(BOUND);
    await inst.typeKeys(Keys.ENTER);
    await waitFor(`${inst.name} to bind`, () => inst.countLogLines(BOUND) > bindsBefore);
    return inst.waitForTitle(`[${values.name}] Channel [${values.channel}], Group [${values.group}]`);
  }
}
