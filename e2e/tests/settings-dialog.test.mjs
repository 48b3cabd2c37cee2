// The settings dialog in the real window: opened with Ctrl+Y and by a
// pane's gear button, a change applied at once to the main display, the
// language switched in the dialog, and every section photographed in
// English, Japanese and Thai (artifacts/settings-dialog/<section>-<lang>.png).

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Instance } from "../lib/instance.mjs";
import { waitFor } from "../lib/processes.mjs";

const CONTROL = "\uE009";
const RELEASE_ALL = "\uE000";
const SECTIONS = ["general", "main", "input", "chat", "monitor", "pft", "pftmon", "fkey"];

describe("the settings dialog", { timeout: 240000 }, () => {
  let app;

  before(async () => {
    app = await Instance.start({ name: "settings-dialog" });
    await waitFor("the page's start-up to finish", () => app.run("return document.body.dataset.started === 'true'"), { timeoutMs: 30000 });
    await app.stayOffline();
  });

  after(async () => {
    await app?.stop();
  });

  const isOpen = () => app.run("return document.getElementById('config').open");
  const shownSection = () =>
    app.run(`return ${JSON.stringify(SECTIONS)}.filter((s) => document.getElementById("config-items-" + s).offsetParent !== null)`);
  const close = async () => {
    await app.click(await app.find("#config-close-button"));
    await waitFor("the settings dialog to close", async () => !(await isOpen()));
  };

  test("Ctrl+Y opens General, a gear button its pane's section, and a typed font size applies at once", async () => {
    await app.typeKeys(`${CONTROL}y${RELEASE_ALL}`);
    await waitFor("the settings dialog to open", isOpen);
    assert.deepEqual(await shownSection(), ["general"]);
    await close();

    await app.click(await app.find("#main-config"));
    await waitFor("the settings dialog to open", isOpen);
    assert.deepEqual(await shownSection(), ["main"]);
    const mainFontSize = () => app.run("return document.getElementById('main-scrollview-container').style.fontSize");
    const field = await app.find("#config_main_font_size");
    await app.click(field);
    await app.run("document.getElementById('config_main_font_size').select()");
    await app.typeKeys("9");
    assert.equal(await mainFontSize(), "24pt", "9 is below the minimum");
    await app.typeKeys("6");
    await waitFor("the main display at 96 pt", async () => (await mainFontSize()) === "96pt");
    await close();
  });

  test("every section in English, Japanese and Thai", async () => {
    await app.typeKeys(`${CONTROL}y${RELEASE_ALL}`);
    await waitFor("the settings dialog to open", isOpen);
    const expected = { en: "Config", ja: "設定", th: null };
    for (const lang of ["en", "ja", "th"]) {
      await app.click(await app.find("#config-menu-general-container"));
      await app.click(await app.find(`#config_misc_locale option[value="${lang}"]`));
      await waitFor(`the dialog in ${lang}`, async () => (await app.run("return document.getElementById('config_misc_locale').value")) === lang);
      const title = await app.run("return document.getElementById('config-title-text').textContent");
      if (expected[lang] !== null) assert.equal(title, expected[lang]);
      else assert.notEqual(title, "Config");
      for (const section of SECTIONS) {
        await app.click(await app.find(`#config-menu-${section}-container`));
        await app.run("for (const d of document.querySelectorAll('#config details')) d.open = true");
        assert.deepEqual(await shownSection(), [section]);
        await app.screenshot(`${section}-${lang}`);
      }
    }
    await close();
  });
});
