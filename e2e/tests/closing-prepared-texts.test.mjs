// Closing with prepared texts that have unsaved changes, in the real
// window: the close button asks for each changed editor in a box with Yes,
// No and Cancel, answered with the box's own keys; a signal that nobody
// answers keeps the texts beside the exit logs and still runs the page's
// shut-down. The instances run side by side.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const QUESTION = {
  kind: "warning",
  title: "Create new file",
  message: "Save current text? ([Yes] to save, [No] to discard)",
  buttons: ["Yes", "No", "Cancel"],
};
const STAYS_OPEN = "The window stays open: the unsaved prepared texts were not answered for.";
const YES = [{ key: "Return" }];
const NO = [{ key: "Tab", shift: true }, { key: "Return" }];
const CANCEL = [{ key: "Escape" }];

const programFolder = (app) => join(app.home, "Documents", "tavuro2");
const filesIn = (folder) => (existsSync(folder) ? readdirSync(folder).sort() : []);

describe("closing with unsaved prepared texts", { timeout: 240000 }, () => {
  const apps = {};

  before(async () => {
    const names = ["button", "signal"];
    const started = await Promise.all(
      names.map((n) => Instance.start({ name: `closing-${n}`, settings: { main_line_scroll: 2000 } })),
    );
    names.forEach((n, i) => (apps[n] = started[i]));
    for (const app of started) {
      await pagesOf(app).page.waitForStartUp();
      await pagesOf(app).login.stayOffline();
    }
  });

  after(async () => {
    await Promise.all(Object.values(apps).map((app) => app.stop()));
  });

  async function typeIntoEditor(app, n, text) {
    await app.click(await app.find(`#pft${n}-text`));
    await app.typeKeys(text);
  }

  test("the close button asks for each changed text: Cancel keeps the window open, No leaves a text, Yes saves it, and the window closes", async () => {
    const app = apps.button;
    await typeIntoEditor(app, 1, "first text");
    await typeIntoEditor(app, 3, "third text");

    await app.requestClose();
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), QUESTION);
    await pagesOf(app).messageBoxes.answer(CANCEL);
    await app.waitForLogLine(STAYS_OPEN);
    assert.equal(await pagesOf(app).pft.text(1), "first text");

    await app.requestClose();
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), QUESTION);
    await pagesOf(app).messageBoxes.answer(NO);
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), QUESTION);
    await pagesOf(app).messageBoxes.answer(YES);
    const saved = join(app.home, "Documents", "third.txt");
    await pagesOf(app).fileDialog.answer(saved);
    assert.equal(await app.waitForExit({ timeoutMs: 60000 }), 0);
    assert.equal(readFileSync(saved, "utf8"), "third text");
    assert.deepEqual(
      filesIn(programFolder(app)).filter((f) => f.includes("_pft")),
      [],
    );
  });

  test("a signal that nobody answers keeps the text beside the exit logs, logs where, and the shut-down still runs", async () => {
    const app = apps.signal;
    await pagesOf(app).input.focus(1);
    await pagesOf(app).input.send("a caption");
    await typeIntoEditor(app, 2, `prepared${Keys.ENTER}lines`);
    process.kill(app.pid, "SIGTERM");
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), QUESTION);
    assert.equal(await app.waitForExit({ timeoutMs: 60000 }), 0);

    const files = filesIn(programFolder(app));
    const kept = files.filter((f) => /^log_\d{8}_\d{6}_pft2\.txt$/.test(f));
    assert.equal(kept.length, 1, `files: ${files}`);
    assert.equal(readFileSync(join(programFolder(app), kept[0]), "utf8"), "prepared\nlines");
    assert.ok(
      files.some((f) => /^log_\d{8}_\d{6}_display\.log$/.test(f)),
      `the display log too: ${files}`,
    );
    const log = app.readLog();
    assert.ok(
      log.includes(`The unsaved text of PFT 2 is kept in ${join(programFolder(app), kept[0])}`),
      "where it went is logged",
    );
    assert.ok(log.includes("finalize finished."), "the shut-down ran to its end");
  });
});
