// The settings dialog (Ctrl+Y): its sections, its "Advanced" part with the
// web server and the Zoom caption address, and its language.

import { Keys } from "../webdriver.mjs";
import { waitFor } from "../processes.mjs";
import { PageDialog } from "./dialog.mjs";

/** @typedef {import("../instance.mjs").Instance} Instance */

export class SettingsDialog extends PageDialog {
  /** @param {Instance} inst */
  constructor(inst) {
    super(inst, "config", "the settings dialog");
  }

  /** Opens the dialog with Ctrl+Y; waits until it is open. */
  async open() {
    await this.inst.pressCtrl("y");
    await this.waitForOpen();
  }

  /** Closes the dialog with its close button; waits until it is closed. */
  async close() {
    await this.inst.click(await this.inst.find("#config-close-button"));
    await this.waitForClosed();
  }

  /** Closes the dialog with Esc; waits until it is closed. */
  async closeWithEscape() {
    await this.inst.typeKeys(Keys.ESCAPE);
    await this.waitForClosed();
  }

  /**
   * Those of `sections` (the names in the ids "config-items-<name>") that the dialog shows.
   * @param {string[]} sections
   * @returns {Promise<string[]>}
   */
  shownSections(sections) {
    return this.inst.run(
      `return arguments[0].filter((s) => document.getElementById("config-items-" + s).offsetParent !== null)`,
      sections,
    );
  }

  /** Opens every folded part of the dialog at once, so that a screenshot shows all of it. */
  unfoldAll() {
    return this.inst.run("for (const d of document.querySelectorAll('#config details')) d.open = true");
  }

  /** The dialog's title as shown. */
  title() {
    return this.inst.run("return document.getElementById('config-title-text').textContent");
  }

  /** The value of the dialog's field `id`. */
  value(id) {
    return this.inst.run("return document.getElementById(arguments[0]).value", id);
  }

  /** Selects the text of the field `id`, so that what is typed next replaces it. */
  selectText(id) {
    return this.inst.run("document.getElementById(arguments[0]).select()", id);
  }

  /** Opens the "Advanced" part with a click unless it is open. */
  async openAdvanced() {
    if (await this.inst.run("return document.getElementById('config-misc-advanced-container').open === true")) return;
    await this.inst.click(await this.inst.find("#config-misc-advanced"));
  }

  /**
   * The web server's controls in the "Advanced" part as they stand.
   * @returns {Promise<{ checked: boolean, enabled: boolean, lang: string, port: string, editable: boolean,
   *   uris: string }>}
   */
  webServerControls() {
    return this.inst.run(`
      const box = document.getElementById("config-misc-http-server");
      const port = document.getElementById("config-misc-http-server-port");
      const lang = document.getElementById("config-misc-http-server-lang");
      return { checked: box.checked, enabled: !box.disabled, lang: lang.value, port: port.value,
               editable: !port.readOnly && !lang.readOnly,
               uris: document.getElementById("config-misc-http-server-uris").value };`);
  }

  /**
   * Opens the dialog (Ctrl+Y) and its "Advanced" part, types the language
   * code and the port when given, sets "Enable Web Server" to `on` with a
   * click, waits for the log's word that it started or stopped, closes the
   * dialog with Esc and gives the address list the dialog showed.
   * @param {{ on: boolean, lang?: string, port?: number }} choice
   * @returns {Promise<string>}
   */
  async setWebServer({ on, lang, port }) {
    const { inst } = this;
    await this.open();
    await this.openAdvanced();
    for (const [id, value] of [
      ["config-misc-http-server-lang", lang],
      ["config-misc-http-server-port", port],
    ]) {
      if (value === undefined) continue;
      await inst.click(await inst.find(`#${id}`));
      await inst.pressCtrl("a");
      await inst.typeKeys(String(value));
    }
    if ((await this.webServerControls()).checked !== on) {
      const done = on ? "[DialogConfig] http-server started" : "[DialogConfig] http-server stopped.";
      const before = inst.countLogLines(done);
      // The box is drawn by its label, which a person clicks.
      await inst.click(await inst.find("label[for=config-misc-http-server]"));
      const changed = () => inst.countLogLines(done) > before;
      await waitFor(`${inst.name}'s web server to ${on ? "start" : "stop"}`, changed, { timeoutMs: 30000 });
    }
    const { uris } = await this.webServerControls();
    await this.closeWithEscape();
    return uris;
  }

  /**
   * The Zoom caption address's controls: whether the field and the Set and
   * Halt buttons can be used, and the result shown beside them.
   * @returns {Promise<{ field: boolean, set: boolean, halt: boolean, result: string }>}
   */
  zoomControls() {
    return this.inst.run(
      `const enabled = (id) => !document.getElementById(id).disabled;
       return { field: enabled("config-misc-zoom-api"), set: enabled("config-misc-zoom-api-set"),
                halt: enabled("config-misc-zoom-api-halt"),
                result: document.getElementById("config-misc-zoom-api-set-result").textContent };`,
    );
  }

  /** How the Zoom caption address field draws its text ("disc" when masked). */
  zoomAddressMasking() {
    return this.inst.run("return getComputedStyle(document.getElementById('config-misc-zoom-api')).webkitTextSecurity");
  }
}
