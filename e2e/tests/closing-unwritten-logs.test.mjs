// Closing while the display log cannot be written, in the real program: its
// Documents/tavuro2 is a small disk of the test's own, full by the time the
// last captions are typed. The close button leaves the window open with a
// box that says how many lines are not on disk: Retry once there is room
// writes every caption, Save as writes the whole log elsewhere, Close anyway
// closes with status 0 without them. After a signal nobody is asked: the
// window closes and the log says how many lines were lost, as it does when
// the page's process ends; the log files of the page that ended then stay
// as they stood, and the page loaded anew starts files of its own. The
// instances run side by side, one per case.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { UNWRITTEN_LOG_ANSWERS, unwrittenLogQuestion } from "../lib/pages/message_box.mjs";
import { pageProcess, startTogether, waitFor } from "../lib/processes.mjs";
import { SmallDisk } from "../lib/small_disk.mjs";
import { windowsOf } from "../lib/x11/windows.mjs";

const needsRoot = process.getuid?.() === 0 ? null : "a disk of the test's own needs root";

// More than a page of the small disk, so that its write needs room that a
// full disk no longer has, whatever the file's last page holds.
const LONG = "long caption ".repeat(350);
const HELD = ["held back 2", "held back 3"];
const QUESTION = unwrittenLogQuestion("display", 3);
const { retry: RETRY, saveAs: SAVE_AS, closeAnyway: CLOSE_ANYWAY } = UNWRITTEN_LOG_ANSWERS;
const lost = (why) => `The display log lost lines that could not be written: 3 (${why}).`;

const programFolder = (app) => join(app.home, "Documents", "tavuro2");
const logFiles = (app) =>
  existsSync(programFolder(app)) ? readdirSync(programFolder(app)).filter((f) => f.endsWith("_display.log")) : [];
const readLogFile = (app, name) => readFileSync(join(programFolder(app), name), "utf8");

describe("closing while the display log cannot be written", { skip: needsRoot ?? false, timeout: 240000 }, () => {
  const apps = {};
  const disks = [];

  before(async () => {
    const names = ["retry", "save", "anyway", "signal", "ended"];
    const started = await startTogether(
      names.map((n) =>
        Instance.start({
          name: `unwritten-${n}`,
          settings: { main_line_scroll: 2000, fkey_texts: [LONG] },
          // Without the driver, which would hold on to a page that ended.
          automation: n !== "ended",
        }),
      ),
    );
    names.forEach((n, i) => (apps[n] = started[i]));
    await Promise.all(
      started.map(async (app) => {
        // Before the first caption, which makes the folder and the file.
        disks.push(SmallDisk.mount(programFolder(app), 64 * 1024));
        if (app === apps.ended) return;
        await pagesOf(app).page.waitForStartUp();
        await pagesOf(app).login.stayOffline();
      }),
    );
  });

  after(async () => {
    await Promise.all(Object.values(apps).map((app) => app.stop()));
    for (const disk of disks) disk.unmount();
  });

  // A caption on disk, then the disk full, then three captions it cannot
  // take: the long one (F1) and two short ones.
  async function fillTheDiskWhileCaptioning(app, disk) {
    const input = pagesOf(app).input;
    await input.typeCaption("on disk 1");
    const onDisk = await waitFor(`${app.name}: the first caption on disk`, () =>
      logFiles(app).find((f) => readLogFile(app, f).includes("on disk 1\n")),
    );
    disk.fill();
    await input.focus(1);
    await app.typeKeys(`${Keys.F1}${Keys.ENTER}`);
    await input.waitForEmpty(1);
    for (const text of HELD) await input.typeCaption(text);
    // Tried and refused: the host says so once.
    await app.waitForLogLine((l) => l.includes("[WARN]") && l.includes("|StorageFull|"));
    return onDisk;
  }

  // The program without the driver takes its keys through the X server;
  // the log-in dialog of each of its starts is left with Esc, which leaves
  // the keys to the input line.
  const typeInto = (app, ...strokes) => pagesOf(app).input.typeOnKeyboard(...strokes);
  async function stayOfflineByKeys(app, starts) {
    const waitForCount = (what, text) =>
      waitFor(`${app.name}: ${what} (${starts})`, () => app.countLogLines(text) >= starts, { timeoutMs: 60000 });
    await waitForCount("the log-in dialog", "DialogLogin.showModal");
    await typeInto(app, { key: "Escape" });
    await waitForCount("the log-in dialog closed", "login dialog cancelled.");
  }

  const programRuns = async (app) => (await windowsOf(app.display, app.pid)).some((w) => !w.box);

  async function closeAndExpectTheQuestion(app) {
    await app.requestClose();
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), QUESTION);
    assert.ok(await programRuns(app), "the window stays open");
  }

  const WHOLE_LOG = new RegExp(
    String.raw`^# tavuro2 \S+ starts \(.+\)\n\non disk 1\n${LONG}\n${HELD.join("\n")}\n\n# tavuro2 \S+ finishes \(.+\)\n$`,
  );

  test("Retry, once there is room again, writes every caption and closes with status 0", async () => {
    const app = apps.retry;
    const disk = disks[0];
    const running = await fillTheDiskWhileCaptioning(app, disk);
    await closeAndExpectTheQuestion(app);
    // A retry on the disk still full asks again.
    await pagesOf(app).messageBoxes.answer(RETRY);
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), QUESTION);
    assert.match(readLogFile(app, running), /on disk 1\n$/, "nothing is lost while the question waits");
    disk.free();
    await pagesOf(app).messageBoxes.answer(RETRY);
    assert.equal(await app.waitForExit(), 0);
    const files = logFiles(app);
    assert.equal(files.length, 1, `files: ${files}`);
    assert.notEqual(files[0], running, "the log has the name of the moment of closing");
    assert.match(readLogFile(app, files[0]), WHOLE_LOG);
  });

  test("Save as writes the whole log to the file chosen, the running file stays as it stood, and the window closes", async () => {
    const app = apps.save;
    const running = await fillTheDiskWhileCaptioning(app, disks[1]);
    await closeAndExpectTheQuestion(app);
    await pagesOf(app).messageBoxes.answer(SAVE_AS);
    const saved = join(app.home, "lecture.log");
    await pagesOf(app).fileDialog.answer(saved);
    assert.equal(await app.waitForExit(), 0);
    assert.match(readFileSync(saved, "utf8"), WHOLE_LOG);
    assert.deepEqual(logFiles(app), [running]);
    assert.match(readLogFile(app, running), /\n\non disk 1\n$/);
  });

  test("Close anyway closes with status 0, the lines lost, which the log says", async () => {
    const app = apps.anyway;
    await fillTheDiskWhileCaptioning(app, disks[2]);
    await closeAndExpectTheQuestion(app);
    await pagesOf(app).messageBoxes.answer(CLOSE_ANYWAY);
    assert.equal(await app.waitForExit(), 0);
    assert.ok(app.readLog().includes(lost("closed anyway")), "the lost lines are logged");
    const files = logFiles(app);
    assert.equal(files.length, 1, `files: ${files}`);
    // What was on disk stays, without the closing line of a whole log.
    assert.match(readLogFile(app, files[0]), /\n\non disk 1\n$/);
  });

  test("SIGTERM asks nothing, closes with status 0 and logs how many lines were lost", async () => {
    const app = apps.signal;
    await fillTheDiskWhileCaptioning(app, disks[3]);
    process.kill(app.pid, "SIGTERM");
    assert.equal(await app.waitForExit(), 0);
    const log = app.readLog();
    assert.ok(log.includes(lost("closing after SIGTERM")), "the lost lines are logged");
    assert.ok(!log.includes("automation: message box"), "no box was shown");
  });

  test("when the page's process ends, the host logs the lines lost and leaves the file as it stood; the new page's log is a file of its own", async () => {
    const app = apps.ended;
    const disk = disks[4];
    await stayOfflineByKeys(app, 1);
    await typeInto(app, "before the end", { key: "Return" });
    const running = await waitFor(`${app.name}: the first caption on disk`, () =>
      logFiles(app).find((f) => readLogFile(app, f).includes("before the end\n")),
    );
    const kept = readLogFile(app, running);
    disk.fill();
    await typeInto(app, { key: "F1" }, { key: "Return" });
    await app.waitForLogLine((l) => l.includes("[WARN]") && l.includes("|StorageFull|"));

    const page = pageProcess(app.pid);
    assert.ok(page, "the page's process is found");
    process.kill(page, "SIGKILL");
    await app.waitForLogLine("The display log lost lines that could not be written: 1 (the page has ended).");
    assert.equal(app.countLogLines(`The display log stays as it stood: ${join(programFolder(app), running)}`), 1);

    disk.free();
    await stayOfflineByKeys(app, 2);
    await typeInto(app, "after the end", { key: "Return" });
    await waitFor(`${app.name}: the new page's caption on disk`, () =>
      logFiles(app).find((f) => f !== running && readLogFile(app, f).includes("after the end\n")),
    );
    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
    assert.equal(readLogFile(app, running), kept, "the first page's log is as it stood");
    const closed = logFiles(app).filter((f) => f !== running);
    assert.equal(closed.length, 1, `files: ${logFiles(app)}`);
    assert.match(
      readLogFile(app, closed[0]),
      /^# tavuro2 \S+ starts \(.+\)\n\nafter the end\n\n# tavuro2 \S+ finishes/,
    );
  });
});
