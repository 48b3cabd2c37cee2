// The settings dialog in the real window: opened with Ctrl+Y and by a
// pane's gear button, a change applied at once to the main display, the
// language switched in the dialog, and every section photographed in
// English, Japanese and Thai (artifacts/settings-dialog/<section>-<lang>.png);
// then "Save" and "Open" through the GTK file dialog, answered with the
// keyboard, and the saved file read at the next start.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const { CONTROL, RELEASE_ALL } = Keys;
const SECTIONS = ["general", "main", "input", "chat", "monitor", "pft", "pftmon", "fkey"];

const F3_TEXT = "ありがとうございました";

describe("the settings dialog", { timeout: 240000 }, () => {
  let app;
  let again;

  before(async () => {
    app = await Instance.start({ name: "settings-dialog" });
    await pagesOf(app).page.waitForStartUp({ timeoutMs: 30000 });
    await pagesOf(app).login.stayOffline();
  });

  after(async () => {
    await app?.stop();
    await again?.stop();
  });

  const shownSection = () => pagesOf(app).settings.shownSections(SECTIONS);
  const mainFontSize = (m = app) => pagesOf(m).display.fontSize();
  const f3Field = (m = app) => pagesOf(m).functionKeys.text(3);
  const close = () => pagesOf(app).settings.close();

  test("Ctrl+Y opens General, a gear button its pane's section, and a typed font size applies at once", async () => {
    await pagesOf(app).settings.open();
    assert.deepEqual(await shownSection(), ["general"]);
    await close();

    await app.click(await app.find("#main-config"));
    await pagesOf(app).settings.waitForOpen();
    assert.deepEqual(await shownSection(), ["main"]);
    const field = await app.find("#config_main_font_size");
    await app.click(field);
    await pagesOf(app).settings.selectText("config_main_font_size");
    await app.typeKeys("9");
    assert.equal(await mainFontSize(), "24pt", "9 is below the minimum");
    await app.typeKeys("6");
    await waitFor("the main display at 96 pt", async () => (await mainFontSize()) === "96pt");
    await close();
  });

  test("every section in English, Japanese and Thai", async () => {
    await pagesOf(app).settings.open();
    const expected = { en: "Config", ja: "設定", th: null };
    for (const lang of ["en", "ja", "th"]) {
      await app.click(await app.find("#config-menu-general-container"));
      await app.click(await app.find(`#config_misc_locale option[value="${lang}"]`));
      await waitFor(
        `the dialog in ${lang}`,
        async () => (await pagesOf(app).settings.value("config_misc_locale")) === lang,
      );
      const title = await pagesOf(app).settings.title();
      if (expected[lang] !== null) assert.equal(title, expected[lang]);
      else assert.notEqual(title, "Config");
      for (const section of SECTIONS) {
        await app.click(await app.find(`#config-menu-${section}-container`));
        await pagesOf(app).settings.unfoldAll();
        assert.deepEqual(await shownSection(), [section]);
        await app.screenshot(`${section}-${lang}`);
      }
    }
    await close();
  });

  test("Save writes the F3 text and the font size through the file dialog, Open reads them back after Reset All Settings, and so does the next start", async () => {
    // The F3 field keeps its text in the settings once it has lost the focus.
    await app.click(await app.find("#fkey03"));
    await app.typeKeys(F3_TEXT);
    await app.typeKeys(`${CONTROL}i${RELEASE_ALL}`);
    await pagesOf(app).page.waitForFocus("input-1", "the input line");

    await pagesOf(app).settings.open();
    const path = join(app.home, "Documents", "team.tv2");
    await app.click(await app.find("#config-save"));
    await pagesOf(app).fileDialog.answer(path);
    await waitFor("the settings file", () => existsSync(path) && readFileSync(path, "utf8").endsWith("}"));
    const saved = JSON.parse(readFileSync(path, "utf8"));
    assert.equal(saved.main_font_size, 96);
    assert.equal(saved.fkey_texts[2], F3_TEXT);

    await app.click(await app.find("#config-reset"));
    await waitFor("the defaults back", async () => (await mainFontSize()) === "24pt" && (await f3Field()) === "");
    await app.click(await app.find("#config-open"));
    await pagesOf(app).fileDialog.answer(path);
    await waitFor(
      "the saved settings back",
      async () => (await mainFontSize()) === "96pt" && (await f3Field()) === F3_TEXT,
    );
    assert.equal(await pagesOf(app).settings.value("config_main_font_size"), "96", "the dialog shows the value read");
    await close();

    again = await Instance.start({ name: "settings-dialog-again", args: [path] });
    await pagesOf(again).page.waitForStartUp({ timeoutMs: 30000 });
    await pagesOf(again).login.stayOffline();
    await again.waitForLogLine(`config file ${path} is used as startup configuration.`);
    assert.equal(await mainFontSize(again), "96pt");
    assert.equal(await f3Field(again), F3_TEXT);
  });

  // (Typed again, the name meets GTK's completion of the location field,
  // which may turn it into the existing file's name and ask GTK's own
  // question instead of the host's: that one is not driven here.)
  test("Save adds the chosen filter's extension to a name typed without one", async () => {
    await pagesOf(app).settings.open();
    const typed = join(app.home, "Documents", "teamsettings");
    const path = `${typed}.tv2`;
    await app.click(await app.find("#config-save"));
    await pagesOf(app).fileDialog.answer(typed);
    await waitFor(
      "the settings file with its extension",
      () => existsSync(path) && readFileSync(path, "utf8").endsWith("}"),
    );
    assert.equal(existsSync(typed), false, "no file without the extension");
    await close();
  });
});
