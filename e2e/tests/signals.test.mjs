// Closing by signal: SIGTERM, SIGINT and SIGHUP close the window as its close
// button does, so the page's shut-down runs; the program still ends when the
// shut-down hangs (after 5 s), at a second signal (but for the SIGHUP that a
// log-out sends right after its SIGTERM), and when the page's process is
// ended with it (Ctrl+C in a terminal signals every process of the group).
// The instances run side by side, one per case.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Instance } from "../lib/instance.mjs";
import { pageProcess, startTogether, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const TIMESTAMP = String.raw`\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}`;
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const line = (level, message) => new RegExp(`^${TIMESTAMP} \\[${level}\\] ${escape(message)}$`);

const SIGNALLED = (name) => line("INFO", `Signal ${name} received: closing as the window's close button does.`);
const BEGINS = line("INFO", "finalize begins.");
const FINISHED = line("INFO", "finalize finished.");
const OVERDUE = line("WARN", "The shut-down did not finish within 5 s: exiting without it.");
const PAGE_GONE = line("WARN", "The page has ended: exiting without its shut-down.");

// The page's shut-down hangs at its last step: its request to close the
// window never reaches the host. The handler is held by the page, or the
// collector could take its wrapper, and the replaced function with it.
async function holdWindowClose(app) {
  await app.run(
    `const handler = window.webkit.messageHandlers.tavuro;
     const post = handler.postMessage;
     handler.postMessage = function (message) {
       return message.cmd === "window.close" ? new Promise(() => {}) : post.call(this, message);
     };
     window.__heldHandler = handler;`,
  );
}

// The indexes in the host log of lines matching each pattern (-1 when absent).
function positions(app, ...patterns) {
  const lines = app.readLog().split("\n");
  return patterns.map((p) => lines.findIndex((l) => p.test(l)));
}

describe("closing by signal", { timeout: 180000 }, () => {
  const apps = {};

  before(async () => {
    const names = ["term", "hung", "twice", "logout", "group"];
    const started = await startTogether(names.map((n) => Instance.start({ name: `signal-${n}` })));
    names.forEach((n, i) => (apps[n] = started[i]));
    await Promise.all(started.map((app) => pagesOf(app).page.waitForStartUp()));
  });

  after(async () => {
    await Promise.all(Object.values(apps).map((app) => app.stop()));
  });

  test("SIGTERM runs the page's shut-down, which closes the window: exit status 0", async () => {
    const app = apps.term;
    process.kill(app.pid, "SIGTERM");
    assert.equal(await app.waitForExit(), 0);
    const [signalled, begins, finished] = positions(app, SIGNALLED("SIGTERM"), BEGINS, FINISHED);
    assert.ok(signalled >= 0, "the signal is logged");
    assert.ok(begins > signalled && finished > begins, "the page's shut-down ran after the signal, to its end");
  });

  test("a shut-down that hangs ends the program after 5 s with status 1", async () => {
    const app = apps.hung;
    await holdWindowClose(app);
    process.kill(app.pid, "SIGHUP");
    assert.equal(await app.waitForExit(), 1);
    const [signalled, begins, overdue] = positions(app, SIGNALLED("SIGHUP"), BEGINS, OVERDUE);
    assert.ok(signalled >= 0 && begins > signalled, "the close request reached the page");
    assert.ok(overdue > begins, "the exit without the shut-down is logged");
  });

  test("a second signal ends the program at once with 128 + its number", async () => {
    const app = apps.twice;
    await holdWindowClose(app);
    process.kill(app.pid, "SIGINT");
    await app.waitForLogLine((l) => FINISHED.test(l)); // the page is done, only the close hangs
    process.kill(app.pid, "SIGTERM");
    assert.equal(await app.waitForExit(), 128 + 15);
    const [second, overdue] = positions(app, line("WARN", "Second signal SIGTERM: exiting at once."), OVERDUE);
    assert.ok(second >= 0, "the second signal is logged");
    assert.equal(overdue, -1, "it did not wait for the 5 s bound");
  });

  test("a log-out's SIGTERM with a SIGHUP right after it closes once: the shut-down runs to its end, exit status 0", async () => {
    const app = apps.logout;
    process.kill(app.pid, "SIGTERM");
    process.kill(app.pid, "SIGHUP");
    assert.equal(await app.waitForExit(), 0);
    // The main loop may take the two in either order.
    const either = (make) => {
      const [term, hup] = positions(app, make("SIGTERM"), make("SIGHUP"));
      return term >= 0 ? term : hup;
    };
    const signalled = either(SIGNALLED);
    const paired = either((name) => line("INFO", `Signal ${name} received while closing: the close goes on.`));
    const [finished] = positions(app, FINISHED);
    assert.ok(signalled >= 0 && paired > signalled, "the second of the pair is logged after the first");
    assert.ok(finished > signalled, "the page's shut-down ran to its end");
  });

  test("Ctrl+C, which also ends the page's process, ends the program at once with status 1", async () => {
    const app = apps.group;
    const page = pageProcess(app.pid);
    assert.ok(page, "the page's process is found");
    process.kill(page, "SIGINT");
    process.kill(app.pid, "SIGINT");
    assert.equal(await app.waitForExit(), 1);
    const [gone, overdue] = positions(app, PAGE_GONE, OVERDUE);
    assert.ok(gone >= 0, "the exit without the page is logged");
    assert.equal(overdue, -1, "it did not wait for the 5 s bound");
  });
});

// The page's process ended (a crash, the memory limit, a kill): the host
// loads the page once again, and without a page the close button ends the
// program instead of doing nothing. The program runs without the driver,
// which would hold on to the page that ended.
describe("closing after the page's process has ended", { timeout: 180000 }, () => {
  const ENDED = line("ERROR", "The page's process has ended (crashed or killed).");
  const RELOADED = line("INFO", "Loading the page again.");
  const LAUNCHED = / launches on /;
  const apps = {};
  const count = (app, pattern) =>
    app
      .readLog()
      .split("\n")
      .filter((l) => pattern.test(l)).length;
  const waitForCount = (app, what, pattern, n) =>
    waitFor(`${app.name}: ${what} (${n})`, () => count(app, pattern) >= n, { timeoutMs: 60000 });
  // Kills the page's process once the page has started (n launch lines).
  async function killPage(app, launches) {
    await waitForCount(app, "the page's start-up", LAUNCHED, launches);
    const page = pageProcess(app.pid);
    assert.ok(page, "the page's process is found");
    process.kill(page, "SIGKILL");
  }

  before(async () => {
    const names = ["reload", "again"];
    const started = await startTogether(
      names.map((n) => Instance.start({ name: `page-ended-${n}`, automation: false })),
    );
    names.forEach((n, i) => (apps[n] = started[i]));
  });

  after(async () => {
    await Promise.all(Object.values(apps).map((app) => app.stop()));
  });

  test("the page is loaded once again, which the log says, and the close button then closes as usual", async () => {
    const app = apps.reload;
    await killPage(app, 1);
    await waitForCount(app, "the page loaded again", LAUNCHED, 2);
    const [ended, reloaded] = positions(app, ENDED, RELOADED);
    assert.ok(ended >= 0 && reloaded > ended, "the end and the new load are logged");
    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
    const lines = app.readLog().split("\n");
    assert.ok(
      lines.findIndex((l) => FINISHED.test(l)) > lines.findLastIndex((l) => LAUNCHED.test(l)),
      "the new page shut down",
    );
  });

  test("a page that ends again stays ended, and the close button ends the program with status 1 after the log line", async () => {
    const app = apps.again;
    await killPage(app, 1);
    await killPage(app, 2);
    await waitForCount(app, "the second end", ENDED, 2);
    await app.requestClose();
    assert.equal(await app.waitForExit(), 1);
    assert.equal(count(app, RELOADED), 1, "loaded again only once");
    assert.equal(count(app, LAUNCHED), 2);
    const [gone] = positions(app, PAGE_GONE);
    assert.ok(
      gone >
        app
          .readLog()
          .split("\n")
          .findLastIndex((l) => ENDED.test(l)),
      "the exit is logged after the end",
    );
  });
});
