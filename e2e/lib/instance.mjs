// One running tavuro2, started through WebKitWebDriver on an Xvfb display of
// its own, with a fresh home folder (so its own host log, Documents folder and
// settings), optionally inside a network namespace. Its methods are the
// process and the means to drive it: run a script in the page, call a host
// command, find and click elements, type keys, read the window's title and
// the host log, take a screenshot, close the window as a person would, and
// end everything it started. What a test does with a pane or a dialog is in
// the page objects of pages/, each made on an Instance.

import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Child, waitFor } from "./processes.mjs";
import { Keys, WebDriverClient } from "./webdriver.mjs";
import { X11Connection } from "./x11/connection.mjs";
import { screenshotOf } from "./x11/screenshots.mjs";
import { requestWindowClose, windowsOf } from "./x11/windows.mjs";

export { Keys };

const LIB_DIR = dirname(fileURLToPath(import.meta.url));
export const E2E_DIR = resolve(LIB_DIR, "..");
/** Where each instance's folder (home, logs, screenshots) is kept after the run. */
export const ARTIFACTS_DIR = process.env.TAVURO2_E2E_ARTIFACTS ?? join(E2E_DIR, "artifacts");
/** The program under test. */
export const PROGRAM = process.env.TAVURO2_E2E_PROGRAM ?? resolve(E2E_DIR, "..", "build", "tavuro2");

// Port of the driver inside a network namespace, whose loopback is its own.
const NAMESPACE_DRIVER_PORT = 4444;

// The settings file that `settings` of Instance.start writes, in Documents.
const SETTINGS_FILE = "start.tv2";

// Every child still running, so that even an aborted test run leaves nothing
// behind. A signal ends the run through process.exit, so that "exit" runs.
const running = new Set();
const scratchDirs = new Set();
/** @type {[NodeJS.Signals, number][]} */
const SIGNAL_STATUSES = [
  ["SIGINT", 130],
  ["SIGTERM", 143],
];
for (const [signal, status] of SIGNAL_STATUSES) process.once(signal, () => process.exit(status));
process.on("exit", () => {
  for (const dir of scratchDirs) rmSync(dir, { recursive: true, force: true });
  for (const child of running) {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
});

function track(child) {
  running.add(child);
  child.exited().then(() => running.delete(child));
  return child;
}

/** A TCP port on 127.0.0.1 that is free at the moment of asking. */
export function freeLoopbackPort() {
  return new Promise((resolvePort, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = /** @type {net.AddressInfo} */ (server.address());
      server.close(() => resolvePort(port));
    });
  });
}

// Display numbers the harness tries; Xvfb's lock file (/tmp/.X<n>-lock)
// makes it refuse a number that another server holds.
const FIRST_DISPLAY = 90;
const DISPLAY_TRIES = 40;
// The numbers this harness is trying now: instances started together would
// otherwise try the same one at once.
const tryingDisplays = new Set();

// The process id that the lock file of display n names, or NaN.
function lockOwner(n) {
  try {
    return Number.parseInt(readFileSync(`/tmp/.X${n}-lock`, "utf8").trim(), 10);
  } catch {
    return Number.NaN;
  }
}

/**
 * Starts Xvfb on the first free display number from FIRST_DISPLAY on. An
 * explicit number is used rather than -displayfd: -displayfd skips the lock
 * file and judges a number free by its abstract socket, which is private to
 * a network namespace, so servers in two namespaces would share a number.
 * Two servers started for one number at once (by another harness) leave
 * one of them running: the display is this one's only when the lock file
 * names its server, else the one that answered is the other's.
 */
async function startXvfb({ netns, logFile, own }) {
  for (let n = FIRST_DISPLAY; n < FIRST_DISPLAY + DISPLAY_TRIES; n += 1) {
    if (tryingDisplays.has(n) || existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    tryingDisplays.add(n);
    try {
      const argv = ["Xvfb", `:${n}`, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"];
      const xvfb = own(Child.start("Xvfb", argv, { netns, logFile }));
      let ended = false;
      xvfb.exited().then(() => (ended = true));
      const outcome = await waitFor(
        `Xvfb on :${n}`,
        async () => {
          if (ended) return "ended";
          (await X11Connection.open(n, { timeoutMs: 1000 })).close();
          return lockOwner(n) === xvfb.pid ? "ready" : "another";
        },
        { timeoutMs: 15000 },
      );
      if (outcome === "ready") return n;
      if (outcome === "another") {
        await xvfb.stop();
        continue;
      }
      // Another server holding this number leaves its lock file or its socket.
      if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) {
        throw new Error(`Xvfb :${n} ended at start; see ${logFile}`);
      }
    } finally {
      tryingDisplays.delete(n);
    }
  }
  throw new Error(`no free X display number from :${FIRST_DISPLAY} to :${FIRST_DISPLAY + DISPLAY_TRIES - 1}`);
}

/**
 * Ends every process whose HOME is `home`: what the program started outside
 * its process group and left behind, such as the session bus that D-Bus
 * starts on demand (it forks into a session of its own) when the program
 * was killed or started without the driver.
 */
function endProcessesWithHome(home) {
  const wanted = `HOME=${home}`;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const environment = readFileSync(`/proc/${entry}/environ`, "latin1").split("\0");
      if (environment.includes(wanted)) process.kill(Number(entry), "SIGKILL");
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
}

/** @typedef {{ netns: string, ip: string, broadcast: string }} Member */

export class Instance {
  name;
  dir;
  home;
  /**
   * {netns, ip, broadcast} when the instance runs in a namespace of a PrivateNetwork.
   * @type {Member | undefined}
   */
  member;
  display;
  /** The capabilities the driver reported for the session (browserName is the program's name). */
  capabilities;
  pid;
  #children = [];
  #tmp;
  #driver;
  #statusFile;
  #pidFile;

  /**
   * Starts the program. `name` names its folder under artifacts/; `member`
   * (from PrivateNetwork) runs it inside that network namespace; `program`
   * and `args` default to the built tavuro2 without arguments; `settings`
   * (an object of settings keys, or a settings file's text as it stands) is
   * written as a settings file in the instance's Documents folder and named
   * first on the command line; `defaultSettings` (the same) is written as
   * the default settings file in the log folder (`defaultSettingsFile`);
   * `loadsPage` false skips waiting for a page (for a bare browser).
   *
   * With `automation` false the program is started directly, without the
   * driver and without TAVURO2_AUTOMATION, with `extraEnv` added to its
   * environment: the page cannot be driven then, but the log, the window and
   * the exit status can be watched.
   * @param {{ name: string, member?: Member, program?: string, args?: string[], settings?: object | string,
   *   defaultSettings?: object | string, loadsPage?: boolean, automation?: boolean,
   *   extraEnv?: Record<string, string> }} options
   */
  static async start(options) {
    const { name, member, program = PROGRAM, settings, defaultSettings, loadsPage = true } = options;
    const { automation = true, extraEnv = {} } = options;
    let { args = [] } = options;
    if (!existsSync(program)) throw new Error(`the program ${program} is not built (scripts/build.sh builds it)`);
    const inst = new Instance();
    inst.name = name;
    inst.member = member;
    try {
      const env = await inst.#prepare(extraEnv);
      const fileText = (value) => (typeof value === "string" ? value : JSON.stringify(value));
      if (settings !== undefined) {
        const path = join(inst.home, "Documents", SETTINGS_FILE);
        writeFileSync(path, fileText(settings));
        args = [path, ...args];
      }
      if (defaultSettings !== undefined) {
        mkdirSync(inst.logDirectory, { recursive: true });
        writeFileSync(inst.defaultSettingsFile, fileText(defaultSettings));
      }
      const launch = [join(LIB_DIR, "launch.sh"), inst.#statusFile, inst.#pidFile, program, ...args];
      if (automation) await inst.#startThroughDriver({ ...env, TAVURO2_AUTOMATION: "1" }, launch, loadsPage);
      else await inst.#startDirectly(env, launch);
    } catch (err) {
      await inst.stop();
      throw new Error(`${name}: start failed: ${err.message}\n(see ${inst.dir})`, { cause: err });
    }
    return inst;
  }

  // A fresh folder with a fresh home, and Xvfb; gives the program's environment.
  async #prepare(extraEnv) {
    this.dir = join(ARTIFACTS_DIR, this.name);
    rmSync(this.dir, { recursive: true, force: true });
    this.home = join(this.dir, "home");
    const config = join(this.home, ".config");
    const documents = join(this.home, "Documents");
    for (const d of [config, documents, join(this.home, ".local", "share"), join(this.home, ".cache")]) {
      mkdirSync(d, { recursive: true });
    }
    // GLib reads the Documents folder from this file, other code from the variable.
    writeFileSync(join(config, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
    this.#tmp = mkdtempSync(join(os.tmpdir(), "tv2e-"));
    scratchDirs.add(this.#tmp);
    this.#statusFile = join(this.dir, "exit-status");
    this.#pidFile = join(this.dir, "pid");
    const own = (/** @type {Child} */ c) => this.#own(c);
    this.display = await startXvfb({ netns: this.member?.netns, logFile: join(this.dir, "xvfb.log"), own });
    const env = {
      ...process.env,
      DISPLAY: `:${this.display}`,
      GDK_BACKEND: "x11",
      HOME: this.home,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: join(this.home, ".local", "share"),
      XDG_CACHE_HOME: join(this.home, ".cache"),
      XDG_DOCUMENTS_DIR: documents,
      NO_AT_BRIDGE: "1",
      ...extraEnv,
    };
    for (const name of ["WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TAVURO2_AUTOMATION"]) {
      if (!(name in extraEnv)) delete env[name];
    }
    return env;
  }

  /** @param {NodeJS.ProcessEnv} env @param {string[]} launch @param {boolean} loadsPage */
  async #startThroughDriver(env, launch, loadsPage) {
    const [binary, ...args] = launch;
    const netns = this.member?.netns;
    const port = netns ? NAMESPACE_DRIVER_PORT : await freeLoopbackPort();
    // The driver hands its environment to the program it starts.
    const logFile = join(this.dir, "output.log");
    this.#own(Child.start("WebKitWebDriver", ["WebKitWebDriver", `--port=${port}`], { env, netns, logFile }));

    /** @type {{ host: string, port: number } | { socketPath: string }} */
    let endpoint = { host: "127.0.0.1", port };
    if (netns) {
      const socketPath = join(this.#tmp, "driver.sock");
      this.#own(
        Child.start("forward", [process.execPath, join(LIB_DIR, "forward.mjs"), socketPath, String(port)], {
          netns,
          logFile: join(this.dir, "forward.log"),
        }),
      );
      endpoint = { socketPath };
      await waitFor("the driver's forwarding socket", () => existsSync(socketPath), { timeoutMs: 15000 });
    }
    this.#driver = new WebDriverClient(endpoint);
    await waitFor("WebKitWebDriver to be ready", () => this.#driver.ready(), { timeoutMs: 20000 });

    this.capabilities = await this.#driver.newSession({ "webkitgtk:browserOptions": { binary, args } });
    this.pid = Number.parseInt(readFileSync(this.#pidFile, "utf8"), 10);
    await this.#driver.setTimeouts({ script: 60000 });
    if (!loadsPage) return;
    const loaded = () => this.run("return document.readyState === 'complete' && location.href !== 'about:blank'");
    await waitFor("the page to load", loaded, { timeoutMs: 30000 });
  }

  async #startDirectly(env, argv) {
    this.#own(Child.start("program", argv, { env, netns: this.member?.netns, logFile: join(this.dir, "output.log") }));
    const pidText = () => existsSync(this.#pidFile) && readFileSync(this.#pidFile, "utf8");
    const text = await waitFor("the program's process id", pidText, { timeoutMs: 10000 });
    this.pid = Number.parseInt(text, 10);
  }

  #own(child) {
    this.#children.push(track(child));
    return child;
  }

  // --- the page ---------------------------------------------------------

  /** Runs `script` (a function body; `arguments` holds `args`) in the page; gives its result. */
  run(script, ...args) {
    return this.#webdriver().execute(script, args);
  }

  /** Runs `script` in the page; it answers by calling its last argument, `arguments[arguments.length - 1]`. */
  runAsync(script, ...args) {
    return this.#webdriver().executeAsync(script, args);
  }

  #webdriver() {
    if (!this.#driver) throw new Error(`${this.name} was started without automation: its page cannot be driven`);
    return this.#driver;
  }

  /**
   * Calls `cmd` through the page's bridge to the host; gives the host's
   * envelope {ok} or {err}, parsed from the text the page received. With
   * `{ keys: true }` it gives instead, for the answer's value, what the page
   * finds in it: the key lists of an object and of each object in an array.
   */
  invoke(cmd, args = {}, { keys = false } = {}) {
    return this.runAsync(
      `const [cmd, args, keys, done] = arguments;
       const keysOf = (v) =>
         Array.isArray(v) ? v.map(keysOf) : v !== null && typeof v === "object" ? Object.keys(v) : null;
       window.webkit.messageHandlers.tavuro.postMessage({ cmd, args })
         .then((text) => {
           if (typeof text !== "string") return done({ notText: text });
           const envelope = JSON.parse(text);
           done(keys && "ok" in envelope ? { ok: keysOf(envelope.ok) } : envelope);
         })
         .catch((e) => done({ postMessageFailed: String(e) }));`,
      cmd,
      args,
      keys,
    );
  }

  /** The program's own version ("app.version"), which its window title shows. */
  async version() {
    const answer = await this.invoke("app.version");
    if (typeof answer.ok !== "string") throw new Error(`${this.name} gave no version: ${JSON.stringify(answer)}`);
    return answer.ok;
  }

  /**
   * From now on keeps every host event `name` that reaches the page, for
   * recordedEvents. It wraps the page's entries for host events (one event,
   * a batch of them), which the host looks up anew for each call, and passes
   * each event on unchanged.
   */
  async recordEvents(name) {
    const problem = await this.run(
      `const [name] = arguments;
       const host = window.__tavuroHost;
       if (!host || typeof host.dispatch !== "function") return "the page has no window.__tavuroHost.dispatch";
       window.__e2eEvents ??= {};
       if (window.__e2eEvents[name]) return null;
       window.__e2eEvents[name] = [];
       const parse = (payload) => (typeof payload === "string" ? JSON.parse(payload) : payload);
       const dispatch = host.dispatch;
       host.dispatch = function (eventName, payload) {
         if (eventName === name) window.__e2eEvents[name].push(parse(payload));
         return dispatch.apply(this, arguments);
       };
       const dispatchBatch = host.dispatchBatch;
       host.dispatchBatch = function (eventName, payloads) {
         if (eventName === name) window.__e2eEvents[name].push(...parse(payloads));
         return dispatchBatch.apply(this, arguments);
       };
       return null;`,
      name,
    );
    if (problem) throw new Error(`${this.name}: cannot record events: ${problem}`);
  }

  /** The payloads of the events `name` recorded since recordEvents(name), in arrival order. */
  recordedEvents(name) {
    return this.run("return (window.__e2eEvents && window.__e2eEvents[arguments[0]]) || []", name);
  }

  /** The WebDriver id of the first element matching `css`. */
  find(css) {
    return this.#webdriver().findElement(css);
  }

  click(elementId) {
    return this.#webdriver().click(elementId);
  }

  /** A right click on the middle of the element, as the mouse makes it. */
  rightClick(elementId) {
    return this.#webdriver().rightClick(elementId);
  }

  /** Types `text` into the focused element (WebDriver key codes such as "\uE007", Enter, allowed). */
  async typeKeys(text) {
    const driver = this.#webdriver();
    await driver.sendKeys(await driver.activeElement(), text);
  }

  /**
   * Presses the keys of `text` where the keyboard focus is, as typeKeys
   * does, but leaves a text field's caret where it stands (typeKeys, being
   * WebDriver's Element Send Keys, first puts it at the end of the text).
   */
  pressKeys(text) {
    return this.#webdriver().pressKeys(text);
  }

  /** Presses Ctrl with `key` in the focused element, as for Ctrl+L. */
  pressCtrl(key) {
    return this.typeKeys(`${Keys.CONTROL}${key}`);
  }

  // --- the window ---------------------------------------------------------

  /** The title of the program's window as the window system shows it. */
  async windowTitle() {
    const main = (await windowsOf(this.display, this.pid)).find((w) => !w.box);
    return main?.title ?? null;
  }

  /**
   * Waits until the window title ends in `ending`, as "[name] Channel [1],
   * Group [A]" once logged in (also through a saved name); gives the title.
   */
  waitForTitle(ending, { timeoutMs = 20000 } = {}) {
    return waitFor(
      `the window title of ${this.name} to end in ${ending}`,
      async () => {
        const title = await this.windowTitle();
        return title?.endsWith(ending) && title;
      },
      { timeoutMs },
    );
  }

  /**
   * Saves the program's whole X screen (the web view and GTK's own windows)
   * as artifacts/<instance>/<label>.png; gives the path.
   */
  screenshot(label) {
    return screenshotOf(this.display, join(this.dir, `${label}.png`));
  }

  // --- host files ---------------------------------------------------------

  get logDirectory() {
    return join(this.home, ".config", "tavuro2");
  }

  /** The default settings file, which the program reads at start when no file on the command line is valid. */
  get defaultSettingsFile() {
    return join(this.logDirectory, "tavuro2.tv2");
  }

  /** Host log file n (0 is this run's), or "" while it does not exist. */
  readLog(n = 0) {
    try {
      return readFileSync(join(this.logDirectory, `tavuro2_${n}.log`), "utf8");
    } catch (err) {
      if (err.code === "ENOENT") return "";
      throw err;
    }
  }

  /** How many lines of log file 0 hold `text`. */
  countLogLines(text) {
    return this.readLog()
      .split("\n")
      .filter((l) => l.includes(text)).length;
  }

  /** Waits until log file 0 has a line for which `match(line)` holds; gives that line. */
  waitForLogLine(match, { timeoutMs = 15000 } = {}) {
    const test = typeof match === "string" ? (line) => line.includes(match) : match;
    return waitFor(`a log line matching ${match}`, () => this.readLog().split("\n").find(test), { timeoutMs });
  }

  /**
   * The display log as the program keeps it on disk while it runs (in
   * Documents/tavuro2, each caption there within a second): what its main
   * display has shown, readable also without automation.
   */
  displayLogText() {
    const folder = join(this.home, "Documents", "tavuro2");
    if (!existsSync(folder)) return "";
    return readdirSync(folder)
      .filter((n) => n.includes("display"))
      .map((n) => readFileSync(join(folder, n), "utf8"))
      .join("");
  }

  // --- closing ------------------------------------------------------------

  /**
   * Asks the program's window to close as a person does with the window's
   * close button: a WM_DELETE_WINDOW message, which reaches GTK's
   * delete-event, so the page's shut-down runs before the window goes.
   */
  async requestClose() {
    const asked = await requestWindowClose(this.display, this.pid);
    if (asked === 0) throw new Error(`no window of process ${this.pid} on display :${this.display}`);
  }

  /** The program's exit status once it has ended (128 + n after signal n). */
  async waitForExit({ timeoutMs = 30000 } = {}) {
    const statusText = () => existsSync(this.#statusFile) && readFileSync(this.#statusFile, "utf8");
    const text = await waitFor("the program to exit", statusText, { timeoutMs });
    return Number.parseInt(text, 10);
  }

  /** Ends everything this instance started; safe to call more than once and after a failed start. */
  async stop() {
    if (this.pid && !existsSync(this.#statusFile)) {
      try {
        process.kill(this.pid, "SIGKILL"); // still running: the test did not close it
      } catch {
        // already ended
      }
    }
    for (const child of this.#children.reverse()) await child.stop();
    this.#children = [];
    if (this.home) endProcessesWithHome(this.home);
    if (this.#tmp) {
      rmSync(this.#tmp, { recursive: true, force: true });
      scratchDirs.delete(this.#tmp);
    }
  }
}
