// One tavuro2 as a person starts and closes it, with the bridge exercised
// from the page in between. The steps share one run of the program and
// follow each other in order; the last one closes the window.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import net from "node:net";
import { Instance, freeLoopbackPort } from "../lib/instance.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { pageProcess } from "../lib/processes.mjs";

const TIMESTAMP = String.raw`\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}`;
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const infoLine = (message) => new RegExp(`^${TIMESTAMP} \\[INFO\\] ${escape(message)}$`);

describe("one instance", { timeout: 180000 }, () => {
  let app;

  before(async () => {
    app = await Instance.start({ name: "one-instance" });
  });

  after(async () => {
    await app?.stop();
  });

  test("starts under automation and opens its host log with 'Application begins.'", async () => {
    // The automation session names the program, so the driver reached tavuro2's own view.
    assert.equal(app.capabilities.browserName, "tavuro2");
    assert.match(app.capabilities.browserVersion, /^0\.29(\.0)?$/); // WebKit leaves out a micro version of 0
    const first = app.readLog().split("\n")[0];
    assert.match(
      first,
      new RegExp(`^${TIMESTAMP} \\[DEBUG\\] \\(\\d+\\) tavuro2::mylog::log_manager: Application begins\\.$`),
    );
  });

  test("the page loads, logs its start through add_log and finishes its start-up", async () => {
    const line = await app.waitForLogLine((l) => / \[INFO\] tavuro2 version 0\.29\.0 launches on /.test(l));
    assert.match(line, new RegExp(`^${TIMESTAMP} \\[INFO\\] tavuro2 version 0\\.29\\.0 launches on .+$`));
    // The page marks the end of its start-up on the body.
    await pagesOf(app).page.waitForStartUp();
  });

  // In the first tier alone, the page's process stays the same size over a
  // session; with the JIT compilers it grew by megabytes a minute while
  // members typed.
  test("the page's process runs its script without the JIT compilers, collecting every 8 MiB", async () => {
    await app.waitForLogLine((l) => infoLine("The page's process gets JSC_useBaselineJIT=0.").test(l));
    const page = pageProcess(app.pid);
    assert.ok(page, "the page's process is found");
    const environment = readFileSync(`/proc/${page}/environ`, "utf8").split("\0");
    const options = ["JSC_useBaselineJIT=0", "JSC_useDFGJIT=0", "JSC_useFTLJIT=0", "JSC_largeHeapSize=8388608"];
    for (const option of options)
      assert.ok(environment.includes(option), `${option} in the environment of the page's process`);
  });

  test("the bridge answers commands from the page and refuses unknown ones", async () => {
    const cases = [
      // The log folder is this instance's own, under its fresh XDG_CONFIG_HOME.
      { cmd: "get_log_directory", args: {}, answer: { ok: app.logDirectory } },
      { cmd: "Add_log", args: { entry: [2, "x"] }, answer: { err: "command Add_log not found" } },
      { cmd: "add_log ", args: { entry: [2, "x"] }, answer: { err: "command add_log  not found" } },
      {
        cmd: "add_log",
        args: { entry: [2] },
        answer: {
          err: "invalid args `entry` for command `add_log`: invalid length 1, expected struct LogEntry with 2 elements",
        },
      },
      {
        cmd: "load_text_file",
        args: {},
        answer: {
          err: "invalid args `path` for command `load_text_file`: command load_text_file missing required key path",
        },
      },
    ];
    for (const { cmd, args, answer } of cases) {
      assert.deepEqual(await app.invoke(cmd, args), answer, `${JSON.stringify(cmd)} ${JSON.stringify(args)}`);
    }
  });

  test("the page receives the keys of every record in field order, on every call", async () => {
    const path = join(app.home, "Documents", "order.txt");
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, "caption");
    // Each call anew: a reordering that varies from call to call shows within a few.
    for (let i = 0; i < 5; i++) {
      assert.deepEqual(await app.invoke("load_text_file", { path }, { keys: true }), {
        ok: ["path", "encoding", "text"],
      });
      const nics = await app.invoke("enumerate_nics", {}, { keys: true });
      assert.ok(Array.isArray(nics.ok), JSON.stringify(nics));
      for (const keys of nics.ok) assert.deepEqual(keys, ["name", "ip", "netmask", "broadcast"]);
    }
  });

  test("add_log from the page writes its line, unchanged, to log file 0", async () => {
    // Non-ASCII text crosses the page, the bridge and the log file unchanged.
    const message = `e2e ${process.pid}: 字幕 ✓ «ok»`;
    assert.deepEqual(await app.invoke("add_log", { entry: { level: 2, message, extra: true } }), { ok: null });
    assert.deepEqual(await app.invoke("add_log", { entry: [7, message] }), { ok: null });
    await app.waitForLogLine((l) => infoLine(message).test(l));
    await app.waitForLogLine((l) =>
      new RegExp(`^${TIMESTAMP} \\[ERROR\\] ${escape(`[Illegal Level (7)] ${message}`)}$`).test(l),
    );
  });

  test("a screenshot of the window is saved", async () => {
    await pagesOf(app).page.painted();
    const png = readFileSync(await app.screenshot("started"));
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], "PNG signature");
    const [width, height] = [png.readUInt32BE(16), png.readUInt32BE(20)];
    assert.ok(width >= 100 && height >= 100, `screenshot is ${width} × ${height}`);
  });

  test("closing the window runs the page's shut-down and ends the process with status 0", async () => {
    await app.requestClose();
    assert.equal(await app.waitForExit(), 0);
    const lines = app.readLog().split("\n");
    const begins = lines.findIndex((l) => infoLine("finalize begins.").test(l));
    const finished = lines.findIndex((l) => infoLine("finalize finished.").test(l));
    assert.ok(begins >= 0, "the close request reached the page: 'finalize begins.' logged");
    assert.ok(finished > begins, "the page's shut-down finished before the window closed");
  });
});

// Automation is allowed only on request: WebKit opens its remote inspector
// server (through which a local client can run any script in the page, and so
// call every host command) whenever WEBKIT_INSPECTOR_SERVER is set, unless the
// program keeps it from doing so.
describe("without TAVURO2_AUTOMATION", { timeout: 120000 }, () => {
  test("no inspector server is opened even when the environment asks for one", async () => {
    const port = await freeLoopbackPort();
    const app = await Instance.start({
      name: "no-automation",
      automation: false,
      extraEnv: { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${port}` },
    });
    try {
      // Once the page logs, its web view and web context exist.
      await app.waitForLogLine((l) => / \[INFO\] tavuro2 version 0\.29\.0 launches on /.test(l));
      const outcome = await new Promise((resolve) => {
        const socket = net.connect({ host: "127.0.0.1", port });
        socket.on("connect", () => (socket.destroy(), resolve("connected")));
        socket.on("error", (/** @type {NodeJS.ErrnoException} */ err) => resolve(err.code));
      });
      assert.equal(outcome, "ECONNREFUSED", `the inspector address 127.0.0.1:${port}`);
      await app.requestClose();
      assert.equal(await app.waitForExit(), 0);
    } finally {
      await app.stop();
    }
  });
});
