// One running tavuro2, started through WebKitWebDriver on an Xvfb display of
// its own, with a fresh home folder (so its own host log, Documents folder and
// settings), optionally inside a network namespace. Its methods are what a
// test does with the program: run a script in the page, call a host command,
// find and click elements, type keys, read the host log, take a screenshot,
// and close the window as a person would.

import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { spawnSync } from "node:child_process";
import net from "node:net";
import os from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Child, waitFor } from "./processes.mjs";
import { Keys, WebDriverClient } from "./webdriver.mjs";
import { closeMessageBoxes, fileDialogOf, messageBoxOf, pressKeyIfShown, requestWindowClose, typeIntoWindow, windowsOf, X11Connection } from "./x11.mjs";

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
// The host's line for each message box it shows under automation.
const MESSAGE_BOX_LINE = "automation: message box ";

// Every child still running, so that even an aborted test run leaves nothing
// behind. A signal ends the run through process.exit, so that "exit" runs.
const running = new Set();
const scratchDirs = new Set();
for (const [signal, status] of [["SIGINT", 130], ["SIGTERM", 143]]) process.once(signal, () => process.exit(status));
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
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Display numbers the harness tries; Xvfb's lock file (/tmp/.X<n>-lock)
// makes it refuse a number that another server holds.
const FIRST_DISPLAY = 90;
const DISPLAY_TRIES = 40;

/**
 * Starts Xvfb on the first free display number from FIRST_DISPLAY on. An
 * explicit number is used rather than -displayfd: -displayfd skips the lock
 * file and judges a number free by its abstract socket, which is private to
 * a network namespace, so servers in two namespaces would share a number.
 */
async function startXvfb({ netns, logFile, own }) {
  for (let n = FIRST_DISPLAY; n < FIRST_DISPLAY + DISPLAY_TRIES; n += 1) {
    if (existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    const xvfb = own(Child.start("Xvfb", ["Xvfb", `:${n}`, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"], { netns, logFile }));
    let ended = false;
    xvfb.exited().then(() => (ended = true));
    const outcome = await waitFor(
      `Xvfb on :${n}`,
      async () => {
        if (ended) return "ended";
        (await X11Connection.open(n, { timeoutMs: 1000 })).close();
        return "ready";
      },
      { timeoutMs: 15000 },
    );
    if (outcome === "ready") return n;
    // Another server holding this number leaves its lock file or its socket.
    if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) throw new Error(`Xvfb :${n} ended at start; see ${logFile}`);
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
      if (readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(wanted)) process.kill(Number(entry), "SIGKILL");
    } catch {
      // ended meanwhile, or not ours to read
    }
  }
}

export class Instance {
  name;
  dir;
  home;
  /** {netns, ip, broadcast} when the instance runs in a namespace of a PrivateNetwork. */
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
  #boxesSeen = 0;

  /**
   * Starts the program. `name` names its folder under artifacts/; `member`
   * (from PrivateNetwork) runs it inside that network namespace; `program`
   * and `args` default to the built tavuro2 without arguments; `settings`
   * (an object of settings keys) is written as a settings file in the
   * instance's Documents folder and named first on the command line;
   * `loadsPage` false skips waiting for a page (for a bare browser).
   *
   * With `automation` false the program is started directly, without the
   * driver and without TAVURO2_AUTOMATION, with `extraEnv` added to its
   * environment: the page cannot be driven then, but the log, the window and
   * the exit status can be watched.
   */
  static async start({ name, member, program = PROGRAM, args = [], settings, loadsPage = true, automation = true, extraEnv = {} }) {
    if (!existsSync(program)) throw new Error(`the program ${program} is not built (scripts/build.sh builds it)`);
    const inst = new Instance();
    inst.name = name;
    inst.member = member;
    try {
      const env = await inst.#prepare(extraEnv);
      if (settings !== undefined) {
        const path = join(inst.home, "Documents", SETTINGS_FILE);
        writeFileSync(path, JSON.stringify(settings));
        args = [path, ...args];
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
    for (const d of [config, documents, join(this.home, ".local", "share"), join(this.home, ".cache")]) mkdirSync(d, { recursive: true });
    // GLib reads the Documents folder from this file, other code from the variable.
    writeFileSync(join(config, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
    this.#tmp = mkdtempSync(join(os.tmpdir(), "tv2e-"));
    scratchDirs.add(this.#tmp);
    this.#statusFile = join(this.dir, "exit-status");
    this.#pidFile = join(this.dir, "pid");
    this.display = await startXvfb({ netns: this.member?.netns, logFile: join(this.dir, "xvfb.log"), own: (c) => this.#own(c) });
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
    for (const name of ["WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TAVURO2_AUTOMATION"]) if (!(name in extraEnv)) delete env[name];
    return env;
  }

  async #startThroughDriver(env, [binary, ...args], loadsPage) {
    const netns = this.member?.netns;
    const port = netns ? NAMESPACE_DRIVER_PORT : await freeLoopbackPort();
    // The driver hands its environment to the program it starts.
    this.#own(Child.start("WebKitWebDriver", ["WebKitWebDriver", `--port=${port}`], { env, netns, logFile: join(this.dir, "output.log") }));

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
    await waitFor("the page to load", () => this.run("return document.readyState === 'complete' && location.href !== 'about:blank'"), {
      timeoutMs: 30000,
    });
  }

  async #startDirectly(env, argv) {
    this.#own(Child.start("program", argv, { env, netns: this.member?.netns, logFile: join(this.dir, "output.log") }));
    const text = await waitFor("the program's process id", () => existsSync(this.#pidFile) && readFileSync(this.#pidFile, "utf8"), {
      timeoutMs: 10000,
    });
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
       const keysOf = (v) => Array.isArray(v) ? v.map(keysOf) : v !== null && typeof v === "object" ? Object.keys(v) : null;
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

  // --- logging in -----------------------------------------------------------

  /** Whether the log-in dialog is open. */
  loginDialogOpen() {
    return this.run("return document.getElementById('login').open === true");
  }

  /**
   * Stays offline: cancels with Esc the log-in dialog that the start-up opens (one card, no saved
   * name). True when there was a dialog to cancel.
   */
  async stayOffline() {
    if (!(await this.loginDialogOpen())) return false;
    await this.typeKeys(Keys.ESCAPE);
    await waitFor(`the log-in dialog of ${this.name} to close`, async () => !(await this.loginDialogOpen()));
    return true;
  }

  /** Waits until the log-in dialog is open. */
  waitForLoginDialog() {
    return waitFor(`the log-in dialog of ${this.name}`, () => this.loginDialogOpen());
  }

  /** What the log-in dialog has selected: {card, name, channel (1 to 12), group}. */
  loginDialogValues() {
    return this.run(
      `const value = (id) => document.getElementById(id).value;
       return { card: value("login-nics"), name: value("login-handle"), channel: Number(value("login-channel")), group: value("login-group") };`,
    );
  }

  /**
   * Fills the open log-in dialog as a person does: clicks the card of
   * address `ip`, the channel (1 to 12) and the group (a letter), then clicks
   * the name field, selects what it holds and types `name`; each value left
   * out stays as preselected. The keyboard focus is then in the name field.
   */
  async fillLoginDialog({ ip, name, channel, group } = {}) {
    const option = async (css) => this.click(await this.find(css));
    if (ip !== undefined) await option(`#login-nics option[value^="${ip} "]`);
    if (channel !== undefined) await option(`#login-channel option:nth-child(${channel})`);
    if (group !== undefined) await option(`#login-group option[value="${group}"]`);
    await this.click(await this.find("#login-handle"));
    if (name === undefined) return;
    await this.pressCtrl("a");
    await this.typeKeys(name === "" ? Keys.BACKSPACE : name);
  }

  /**
   * Logs in through the dialog (opened with Ctrl+L unless it is open): fills
   * it (fillLoginDialog), presses Enter, and waits until the member is bound
   * and the window title names the log-in. Gives the title.
   */
  async login({ ip, name, channel, group } = {}) {
    if (!(await this.loginDialogOpen())) {
      await this.pressCtrl("l");
      await this.waitForLoginDialog();
    }
    await this.fillLoginDialog({ ip, name, channel, group });
    const values = await this.loginDialogValues();
    const bindsBefore = this.#count("NetManager::tryBind success");
    await this.typeKeys(Keys.ENTER);
    await waitFor(`${this.name} to bind`, () => this.#count("NetManager::tryBind success") > bindsBefore);
    return this.waitForTitle(`[${values.name}] Channel [${values.channel}], Group [${values.group}]`);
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

  #count(text) {
    return this.readLog().split("\n").filter((l) => l.includes(text)).length;
  }

  /** The member rows of the input monitor as shown: {name, input, state, ip}. */
  monitorRows() {
    return this.run(
      `return Array.from(document.querySelectorAll("#monitor-table tr")).slice(1).map((row) => {
         const [name, input, state, ip] = Array.from(row.cells, (cell) => cell.textContent);
         return { name, input, state, ip };
       });`,
    );
  }

  /** Waits until the input monitor lists exactly the instances `others`, by their addresses. */
  waitToList(others, { timeoutMs = 60000 } = {}) {
    const expected = JSON.stringify(others.map((o) => o.member.ip).sort());
    return waitFor(`${this.name}'s monitor to list the others`, async () => {
      return JSON.stringify((await this.monitorRows()).map((r) => r.ip).sort()) === expected;
    }, { timeoutMs });
  }

  /** The input monitor's pane colour as the page draws it ("rgb(0, 128, 128)"). */
  monitorBackground() {
    return this.run("return getComputedStyle(document.getElementById('monitor-body')).backgroundColor");
  }

  // --- captions -------------------------------------------------------------

  /** The paragraphs on the main display, each as the texts of its lines. */
  displayedParagraphs() {
    return this.run(
      `return Array.from(document.querySelectorAll("#main-scrollview > div"), (div) =>
         Array.from(div.children, (line) => line.textContent));`,
    );
  }

  /** The lines on the main display, in display order (the paragraphs' lines one after the other). */
  async displayedLines() {
    return (await this.displayedParagraphs()).flat();
  }

  /** Waits until the main display's lines satisfy `check(lines)`; gives them. */
  async waitForLines(what, check, { timeoutMs = 30000 } = {}) {
    let seen = [];
    try {
      return await waitFor(`${this.name}'s main display to show ${what}`, async () => {
        seen = await this.displayedLines();
        return check(seen) && seen;
      }, { timeoutMs });
    } catch (err) {
      throw new Error(`${err.message}; its last lines: ${JSON.stringify(seen.slice(-20))}`, { cause: err });
    }
  }

  /** Clicks input line `n` (1 or 2), so that the keys typed next go to it. */
  async focusInput(n = 1) {
    await this.click(await this.find(`#input-${n}`));
  }

  /** Types `text` and Enter into the focused input line, as a note-taker sends a caption. */
  sendCaption(text) {
    return this.typeKeys(`${text}${Keys.ENTER}`);
  }

  // --- chat ---------------------------------------------------------------

  /** The lines of the chat log as shown, oldest first (system lines included). */
  chatLines() {
    return this.run(`return Array.from(document.querySelectorAll("#chat-log .chat-line"), (line) => line.textContent);`);
  }

  /** Waits until the chat log shows a line after the first `seen` for which `match(line)` holds; gives that line. */
  async waitForChatLine(what, match, { seen = 0, timeoutMs = 30000 } = {}) {
    let shown = [];
    try {
      return await waitFor(`${this.name}'s chat log to show ${what}`, async () => {
        shown = await this.chatLines();
        return shown.slice(seen).find(match);
      }, { timeoutMs });
    } catch (err) {
      throw new Error(`${err.message}; its last lines: ${JSON.stringify(shown.slice(-10))}`, { cause: err });
    }
  }

  // --- the window and its message boxes -------------------------------------

  /** The title of the program's window as the window system shows it. */
  async windowTitle() {
    const main = (await windowsOf(this.display, this.pid)).find((w) => !w.box);
    return main?.title ?? null;
  }

  /**
   * Waits for the next message box the program shows (the host logs each
   * one under automation); gives what it shows: {kind, title, message}.
   */
  async waitForMessageBox({ timeoutMs = 15000 } = {}) {
    const boxes = () => this.readLog().split("\n").filter((l) => l.includes(MESSAGE_BOX_LINE));
    const line = await waitFor(`a message box of ${this.name}`, () => boxes()[this.#boxesSeen], { timeoutMs });
    this.#boxesSeen += 1;
    return JSON.parse(line.slice(line.indexOf(MESSAGE_BOX_LINE) + MESSAGE_BOX_LINE.length));
  }

  /** Closes the open message box with its close button, once its window is shown. */
  async closeMessageBox() {
    await waitFor(`the message box window of ${this.name}`, async () => (await windowsOf(this.display, this.pid)).some((w) => w.box));
    await closeMessageBoxes(this.display, this.pid);
    await waitFor(`the message box of ${this.name} to close`, async () => !(await windowsOf(this.display, this.pid)).some((w) => w.box));
  }

  /**
   * Answers the open message box with the keyboard: its default button
   * (the first, "Yes") has the focus, so "Return" chooses it, Shift+Tab and
   * "Return" the one before it in the row, "Escape" closes the box without
   * a choice. Waits until the box has closed.
   */
  async answerMessageBox(strokes) {
    const box = await waitFor(`the message box window of ${this.name}`, () => messageBoxOf(this.display, this.pid));
    await typeIntoWindow(this.display, box, strokes);
    await waitFor(`the message box of ${this.name} to close`, async () => (await messageBoxOf(this.display, this.pid)) === null);
  }

  // --- file dialogs ---------------------------------------------------------

  /** Waits (bounded) until the program shows its file dialog; gives its X window. */
  waitForFileDialog({ timeoutMs = 15000 } = {}) {
    return waitFor(`the file dialog of ${this.name}`, () => fileDialogOf(this.display, this.pid), { timeoutMs });
  }

  /**
   * Answers the file dialog that is opening with `path` (absolute, printable
   * ASCII), as a person does with the keyboard: Ctrl+A and "/" open the
   * dialog's location field with "/" in it, whichever field had the focus
   * (the file list, or the name field of a save dialog, whose name Ctrl+A
   * selects), the rest of the path follows, and Enter chooses it. Waits until
   * the dialog has closed. A save dialog asks before it overwrites a file:
   * give a new name.
   */
  async answerFileDialog(path) {
    if (!path.startsWith("/")) throw new Error(`answerFileDialog needs an absolute path, not ${path}`);
    await this.#typeIntoFileDialog([{ key: "a", ctrl: true }, path], { key: "Return" });
  }

  /** Cancels the file dialog that is opening with Esc; waits until it has closed. */
  cancelFileDialog() {
    return this.#typeIntoFileDialog([], { key: "Escape" });
  }

  // Types the strokes, then presses the last key until the dialog closes.
  // GTK drops an Enter that comes while the location field is still taking
  // in a typed path (it works the folder out in the background), and
  // nothing on the screen tells when it is done: as a person would, the key
  // is pressed again while the dialog stays, after a longer wait each time,
  // and only into the dialog (pressKeyIfShown).
  async #typeIntoFileDialog(strokes, last) {
    const dialog = await this.waitForFileDialog();
    await typeIntoWindow(this.display, dialog, strokes);
    const closed = async () => (await fileDialogOf(this.display, this.pid)) === null;
    const deadline = Date.now() + 15000;
    for (let patience = 250; ; patience = Math.min(patience * 2, 4000)) {
      if (!(await pressKeyIfShown(this.display, dialog, last)) && (await closed())) return;
      try {
        await waitFor(`the file dialog of ${this.name} to close`, closed, { timeoutMs: Math.min(patience, Math.max(0, deadline - Date.now())) });
        return;
      } catch (err) {
        if (Date.now() < deadline) continue;
        throw new Error(`${err.message}; the screen as it stood: ${this.screenshot("file-dialog")}`, { cause: err });
      }
    }
  }

  /**
   * Saves the program's whole X screen (the web view and GTK's own windows)
   * as artifacts/<instance>/<label>.png; gives the path. Read from the X
   * server, not through WebDriver, whose screenshot never answers while the
   * page is drawn without GL compositing (on a machine without a graphics
   * card).
   */
  screenshot(label) {
    const path = join(this.dir, `${label}.png`);
    const xwd = spawnSync("xwd", ["-root", "-silent", "-display", `:${this.display}`], { maxBuffer: 64 << 20 });
    if (xwd.status !== 0) throw new Error(`xwd failed: ${xwd.stderr}`);
    const convert = spawnSync("convert", ["xwd:-", path], { input: xwd.stdout });
    if (convert.status !== 0) throw new Error(`convert failed: ${convert.stderr}`);
    return path;
  }

  // --- host files ---------------------------------------------------------

  get logDirectory() {
    return join(this.home, ".config", "tavuro2");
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

  /** Waits until log file 0 has a line for which `match(line)` holds; gives that line. */
  waitForLogLine(match, { timeoutMs = 15000 } = {}) {
    const test = typeof match === "string" ? (line) => line.includes(match) : match;
    return waitFor(`a log line matching ${match}`, () => this.readLog().split("\n").find(test), { timeoutMs });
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
    const text = await waitFor("the program to exit", () => existsSync(this.#statusFile) && readFileSync(this.#statusFile, "utf8"), {
      timeoutMs,
    });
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
