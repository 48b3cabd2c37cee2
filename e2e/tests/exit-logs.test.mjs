// The function-key texts and the exit logs in the real program: a text
// typed into the F3 field is inserted by F3 in the input line once the
// field has lost the focus, and closing the window writes the display log
// into Documents/tavuro2, also when the log folder of the settings cannot
// be written (a path under a file, which even root cannot write).

import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const LOG_NAME = /^log_\d{8}_\d{6}_display\.log$/;
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The main display's paragraphs, each as its lines' texts.
const paragraphs = (app) => pagesOf(app).display.paragraphs();

describe("function keys and exit logs", { timeout: 240000 }, () => {
  const apps = [];
  const scratch = [];
  after(async () => {
    for (const app of apps) await app.stop();
    for (const path of scratch) rmSync(path, { recursive: true, force: true });
  });

  // The settings file lies in the instance's home, which exists only once
  // the instance has been prepared; it is named by its path on the command
  // line, so it is written beforehand into a folder of the test's own.
  async function startWith(name, settings) {
    const dir = join(process.env.TMPDIR ?? "/tmp", `tv2e-settings-${process.pid}-${name}`);
    mkdirSync(dir, { recursive: true });
    scratch.push(dir);
    const path = join(dir, "settings.tv2");
    writeFileSync(path, JSON.stringify(settings));
    const app = await Instance.start({ name, args: [path] });
    apps.push(app);
    await pagesOf(app).page.waitForStartUp();
    // Offline: the log-in dialog that the start-up opens is cancelled.
    if (await pagesOf(app).login.stayOffline()) await app.typeKeys(`${Keys.CONTROL}i${Keys.CONTROL}`);
    return { app, dir };
  }

  async function closeAndListLogs(app, folder) {
    await app.requestClose();
    assert.equal(await app.waitForExit({ timeoutMs: 60000 }), 0);
    return existsSync(folder) ? readdirSync(folder).sort() : [];
  }

  test("F3 inserts the F3 field's text once the field lost the focus, and closing writes the display log into Documents/tavuro2", async () => {
    const { app } = await startWith("exit-logs", { main_line_scroll: 2000 });
    await app.click(await app.find("#fkey03"));
    await app.typeKeys("ありがとうございました");
    // Ctrl+I: the input line takes the focus, the F3 field loses it.
    await app.typeKeys(`${Keys.CONTROL}i${Keys.CONTROL}`);
    await pagesOf(app).page.waitForFocus("input-1", "the input line");
    await app.typeKeys(`<拍手> ${Keys.F3}${Keys.ENTER}`);
    await app.typeKeys(`second line${Keys.ENTER}`);
    await waitFor("both captions on the display", async () => (await paragraphs(app)).length === 2, {
      timeoutMs: 30000,
    });
    assert.deepEqual(await paragraphs(app), [["<拍手> ありがとうございました"], ["second line"]]);
    const settings = await pagesOf(app).functionKeys.text(3);
    assert.equal(settings, "ありがとうございました");

    const folder = join(app.home, "Documents", "tavuro2");
    const files = await closeAndListLogs(app, folder);
    assert.equal(files.length, 1, `files: ${files}`);
    assert.match(files[0], LOG_NAME);
    const text = readFileSync(join(folder, files[0]), "utf8");
    assert.match(
      text,
      /^# tavuro2 0\.29\.0 starts \(.+\)\n\n<拍手> ありがとうございました\nsecond line\n\n# tavuro2 0\.29\.0 finishes \(.+\)\n$/,
    );
  });

  test("SIGKILL during a session leaves every caption and chat line of the session on disk, in order", async () => {
    const { app } = await startWith("exit-logs-killed", { main_line_scroll: 2000, comm_name: "あや" });
    const captions = ["one", "字幕の二行目", "three <b>not bold</b>", "four", "five"];
    for (const caption of captions.slice(0, 3)) await pagesOf(app).input.send(caption);
    // The chat input (Ctrl+R), then back to the input line (Ctrl+I).
    await app.typeKeys(`${Keys.CONTROL}r${Keys.CONTROL}`);
    await pagesOf(app).page.waitForFocus("chat-input", "the chat input");
    await app.typeKeys(`休憩します${Keys.ENTER}back in five${Keys.ENTER}`);
    await app.typeKeys(`${Keys.CONTROL}i${Keys.CONTROL}`);
    await pagesOf(app).page.waitForFocus("input-1", "the input line");
    for (const caption of captions.slice(3)) await pagesOf(app).input.send(caption);
    await waitFor("every caption on the display", async () => (await paragraphs(app)).length === captions.length, {
      timeoutMs: 30000,
    });
    await pagesOf(app).chat.waitForLine("the second chat line", (l) => l.endsWith("back in five"));

    // On disk while the session runs, as the page hands it over.
    const folder = join(app.home, "Documents", "tavuro2");
    const logs = () => (existsSync(folder) ? readdirSync(folder).sort() : []);
    const read = (suffix) => {
      const name = logs().find((n) => n.endsWith(`_${suffix}.log`));
      return name === undefined ? "" : readFileSync(join(folder, name), "utf8");
    };
    const display = new RegExp(String.raw`^# tavuro2 0\.29\.0 starts \(.+\)\n\n${captions.map(escape).join("\\n")}\n$`);
    const chat =
      /^# tavuro2 0\.29\.0 starts \(.+\)\n\n\d{6}\.\d{3} あや : 休憩します\n\d{6}\.\d{3} あや : back in five\n$/;
    await waitFor("both logs on disk", () => display.test(read("display")) && chat.test(read("chat")), {
      timeoutMs: 15000,
    });

    process.kill(app.pid, "SIGKILL");
    assert.equal(await app.waitForExit(), 128 + 9);
    assert.deepEqual(
      logs().map((n) => n.replace(/\d{8}_\d{6}/, "STAMP")),
      ["log_STAMP_chat.log", "log_STAMP_display.log"],
    );
    assert.match(read("display"), display);
    assert.match(read("chat"), chat);
  });

  test("a log folder that cannot be written sends the display log to Documents/tavuro2", async () => {
    const blocker = join(process.env.TMPDIR ?? "/tmp", `tv2e-not-a-folder-${process.pid}`);
    writeFileSync(blocker, "a file, not a folder\n");
    scratch.push(blocker);
    const logFolder = join(blocker, "logs");
    const { app } = await startWith("exit-logs-read-only", { main_line_scroll: 2000, misc_log_path: logFolder });
    await app.typeKeys(`a caption${Keys.ENTER}`);
    await waitFor("the caption on the display", async () => (await paragraphs(app)).length === 1, { timeoutMs: 30000 });
    const files = await closeAndListLogs(app, join(app.home, "Documents", "tavuro2"));
    assert.equal(files.length, 1, `files: ${files}`);
    assert.match(files[0], LOG_NAME);
    assert.match(readFileSync(join(app.home, "Documents", "tavuro2", files[0]), "utf8"), /\n\na caption\n\n# tavuro2 /);
    assert.equal(existsSync(logFolder), false);
    // The host's warning records the failed save.
    assert.ok(
      app
        .readLog()
        .split("\n")
        .some((l) => l.includes("[WARN]") && l.includes("NotADirectory")),
      "no warning for the failed save",
    );
  });
});
