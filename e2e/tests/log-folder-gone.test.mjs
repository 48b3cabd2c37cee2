// The log folder taken away mid-session, in the real program: Documents
// removed while captions are typed (as a clean-up or a sync client does)
// costs no caption: the file is written anew with everything so far, and
// the log closed at the end holds every caption. Where the folder cannot be
// made again (a file in its place, which stops root too), closing asks with
// the count of every caption, and Save as keeps them all. The instances run
// side by side, one per case.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Instance } from "../lib/instance.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { UNWRITTEN_LOG_ANSWERS, unwrittenLogQuestion } from "../lib/pages/message_box.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";

const documents = (app) => join(app.home, "Documents");
const programFolder = (app) => join(documents(app), "tavuro2");
const logFiles = (app) =>
  existsSync(programFolder(app)) ? readdirSync(programFolder(app)).filter((f) => f.endsWith("_display.log")) : [];
const readLogFile = (app, name) => readFileSync(join(programFolder(app), name), "utf8");

const BEFORE = "before the folder went";
const WHILE_GONE = ["while it was gone", "and still gone"];
const AFTER = "after it came back";
const wholeLog = (captions) =>
  new RegExp(String.raw`^# tavuro2 \S+ starts \(.+\)\n\n${captions.join("\n")}\n\n# tavuro2 \S+ finishes \(.+\)\n$`);

describe("the log folder taken away mid-session", { timeout: 180000 }, () => {
  const apps = {};

  before(async () => {
    const names = ["removed", "blocked"];
    const started = await startTogether(
      names.map((n) => Instance.start({ name: `log-folder-${n}`, settings: { main_line_scroll: 2000 } })),
    );
    names.forEach((n, i) => (apps[n] = started[i]));
    await Promise.all(
      started.map(async (app) => {
        await pagesOf(app).page.waitForStartUp();
        await pagesOf(app).login.stayOffline();
      }),
    );
  });

  after(async () => {
    await Promise.all(Object.values(apps).map((app) => app.stop()));
  });

  async function captionOnDisk(app, text) {
    await pagesOf(app).input.typeCaption(text);
    return waitFor(`${app.name}: "${text}" on disk`, () =>
      logFiles(app).find((f) => readLogFile(app, f).includes(`${text}\n`)),
    );
  }

  test("Documents removed while captions are typed: the log is written anew and the closed log holds every caption", async () => {
    const app = apps.removed;
    await captionOnDisk(app, BEFORE);
    rmSync(documents(app), { recursive: true, force: true });
    for (const text of WHILE_GONE) await pagesOf(app).input.typeCaption(text);
    await app.waitForLogLine((l) => l.includes("[WARN]") && l.includes("is gone; everything so far is written anew"));
    await captionOnDisk(app, AFTER);

    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
    const files = logFiles(app);
    assert.equal(files.length, 1, `files: ${files}`);
    assert.match(readLogFile(app, files[0]), wholeLog([BEFORE, ...WHILE_GONE, AFTER]));
    const log = app.readLog();
    assert.ok(!log.includes("automation: message box"), "nobody was asked");
    assert.ok(!log.includes("Failure in saving main-log"), "no failure at closing");
  });

  test("the folder cannot be made again: closing asks with the count of every caption, and Save as keeps them all", async () => {
    const app = apps.blocked;
    const running = await captionOnDisk(app, BEFORE);
    rmSync(programFolder(app), { recursive: true, force: true });
    writeFileSync(programFolder(app), "a file where the folder was\n");
    for (const text of WHILE_GONE) await pagesOf(app).input.typeCaption(text);
    await app.waitForLogLine((l) => l.includes("[WARN]") && l.includes("File::create|NotADirectory|"));

    await app.requestClose();
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), unwrittenLogQuestion("display", 3));
    await pagesOf(app).messageBoxes.answer(UNWRITTEN_LOG_ANSWERS.saveAs);
    const saved = join(app.home, "lecture.log");
    await pagesOf(app).fileDialog.answer(saved);
    assert.equal(await app.waitForExit(), 0);
    assert.match(readFileSync(saved, "utf8"), wholeLog([BEFORE, ...WHILE_GONE]));
    assert.equal(readFileSync(programFolder(app), "utf8"), "a file where the folder was\n");
    assert.ok(app.readLog().includes(`The display log stays as it stood: ${join(programFolder(app), running)}`));
  });
});
