// The browser fixture: builds the page once per test file into its own
// folder, serves it on 127.0.0.1 so that "/src/main.html" and "/assets/..."
// resolve as in the host, and drives Debian's Chromium headless through
// playwright-core with the fake host installed before the page's script.
import { execFileSync } from "node:child_process";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import type { DialogAnswers, Envelope, FakeHost, FakeHostOptions, FakeHostState } from "../fake_host";
import type { HostCommandName } from "../../../scripts/frame/host_commands";

export const CHROMIUM_PATH = "/usr/bin/chromium";
export const PAGE_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const ARTIFACTS_DIR = join(PAGE_DIR, "test-artifacts");

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff": "font/woff",
  ".svg": "image/svg+xml",
};

export interface BrowserFixture {
  browser: Browser;
  baseUrl: string;
  // Opens the page with a fake host made from the options; waits until
  // the start-up has finished unless told not to. `prepare` runs on the new
  // context before the page loads (routes, a fake clock).
  open(
    options?: FakeHostOptions,
    viewport?: { width: number; height: number },
    waitStarted?: boolean,
    prepare?: (context: BrowserContext) => Promise<void>,
  ): Promise<Page>;
  // Opens the page's markup without its start-up, with the frame's modules
  // on globalThis.__frame (see frame_harness.ts).
  openHarness(options?: FakeHostOptions, viewport?: { width: number; height: number }): Promise<Page>;
  close(): Promise<void>;
}

// The page as its build makes it (build.mjs), into the folder `out`.
export function buildPage(out: string): void {
  execFileSync(process.execPath, [join(PAGE_DIR, "build.mjs")], {
    env: { ...process.env, TAVURO_PAGE_OUT: out },
    stdio: "inherit",
  });
}

// The entry (a path under page/) bundled for the browser.
export async function bundle(entry: string, format: "iife" | "esm"): Promise<string> {
  const result = await build({
    entryPoints: [join(PAGE_DIR, entry)],
    bundle: true,
    format,
    target: "es2022",
    write: false,
    logLevel: "warning",
  });
  return result.outputFiles[0]!.text;
}

// The harness page: the real markup, the harness bundle instead of the
// page's own script.
async function writeHarness(out: string): Promise<void> {
  await writeFile(join(out, "assets/frame_harness.js"), await bundle("tests/browser/support/frame_harness.ts", "esm"));
  const html = await readFile(join(out, "src/main.html"), "utf8");
  await writeFile(join(out, "src/harness.html"), html.replace("/assets/main.js", "/assets/frame_harness.js"));
}

function serve(root: string): Promise<Server> {
  const server = createServer((request, response) => {
    const url = new URL(request.url ?? "/", "http://127.0.0.1");
    const path = normalize(join(root, decodeURIComponent(url.pathname)));
    if (!path.startsWith(root + sep)) {
      response.writeHead(403).end();
      return;
    }
    readFile(path).then(
      (body) => {
        response.writeHead(200, { "content-type": CONTENT_TYPES[extname(path)] ?? "application/octet-stream" });
        response.end(body);
      },
      () => response.writeHead(404).end(),
    );
  });
  return new Promise((resolveServer) => server.listen(0, "127.0.0.1", () => resolveServer(server)));
}

// Debian's Chromium, headless, quiet, with the extra switches given.
// playwright-core gives every launch a fresh, temporary profile folder.
export function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      ...extraArgs,
    ],
  });
}

export async function startBrowserFixture(chromiumArgs: readonly string[] = []): Promise<BrowserFixture> {
  const work = await mkdtemp(join(tmpdir(), "tavuro-page-"));
  const out = join(work, "dist");
  buildPage(out);
  const fakeHostScript = await bundle("tests/browser/support/fake_host_browser.ts", "iife");
  await writeHarness(out);
  const server = await serve(out);
  const port = (server.address() as AddressInfo).port;
  const browser = await launchChromium(chromiumArgs);
  const baseUrl = `http://127.0.0.1:${port}`;
  const openAt = async (
    path: string,
    options: FakeHostOptions,
    viewport: { width: number; height: number },
    prepare?: (context: BrowserContext) => Promise<void>,
  ) => {
    const context = await browser.newContext({ viewport, locale: "en-US" });
    await prepare?.(context);
    await context.addInitScript({ content: fakeHostScript });
    await context.addInitScript((o: FakeHostOptions) => {
      (globalThis as unknown as { __installFakeHost(o: FakeHostOptions): void }).__installFakeHost(o);
    }, options);
    const page = await context.newPage();
    await page.goto(`${baseUrl}${path}`);
    return page;
  };
  return {
    browser,
    baseUrl,
    async open(options = {}, viewport = { width: 1000, height: 700 }, waitStarted = true, prepare) {
      const page = await openAt("/src/main.html", options, viewport, prepare);
      if (waitStarted) await page.waitForSelector("body[data-started=true]", { timeout: 15000 });
      return page;
    },
    async openHarness(options = {}, viewport = { width: 1000, height: 700 }) {
      const page = await openAt("/src/harness.html", options, viewport);
      await page.waitForFunction(() => "__frame" in globalThis, undefined, { timeout: 15000 });
      return page;
    },
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
      await rm(work, { recursive: true, force: true });
    },
  };
}

// How long a test waits for a page to show what it checks: a page that
// answers within a frame on a quiet machine can take seconds when the
// machine runs other suites at the same time.
export const SHOWN_BOUND = 30_000;

// Reads until the check holds or the bound runs out; gives the last state
// read, so that the caller's expectation shows what was there instead.
export async function readUntil<T>(
  read: () => Promise<T>,
  check: (seen: T) => boolean,
  timeoutMs = SHOWN_BOUND,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let seen = await read();
  while (!check(seen) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 25));
    seen = await read();
  }
  return seen;
}

// The fake host's record of calls, files and window state.
export function fakeHostState(page: Page): Promise<FakeHostState> {
  return page.evaluate(() => (globalThis as unknown as { __fakeHost: { state: FakeHostState } }).__fakeHost.state);
}

// Answers for the page's next dialogs, after those already waiting.
export function queueDialogAnswers(page: Page, answers: DialogAnswers): Promise<void> {
  return page.evaluate(
    (a) =>
      (globalThis as unknown as { __fakeHost: { queueAnswers(a: DialogAnswers): void } }).__fakeHost.queueAnswers(a),
    answers,
  );
}

// Raises a host event on the page, as the host would.
export function emitHostEvent(page: Page, name: string, payload: unknown): Promise<void> {
  return page.evaluate(
    ([n, p]) => (globalThis as unknown as { __fakeHost: { emit(n: string, p: unknown): void } }).__fakeHost.emit(n, p),
    [name, payload] as const,
  );
}

// Answers the oldest waiting call of a command the fake host holds, once
// the page has made it.
export async function answerHeld(page: Page, cmd: HostCommandName, envelope: Envelope): Promise<void> {
  await page.waitForFunction(
    ([c, e]) => (globalThis as unknown as { __fakeHost: FakeHost }).__fakeHost.answerHeld(c, e),
    [cmd, envelope] as const,
    { timeout: 15000 },
  );
}

export async function screenshot(page: Page, name: string): Promise<string> {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  const path = join(ARTIFACTS_DIR, name);
  await page.screenshot({ path });
  return path;
}

// Presses the mouse at one point, moves it in steps to another and lets
// go: a drag-and-drop for the page.
export async function mouseDrag(
  page: Page,
  from: { x: number; y: number },
  to: { x: number; y: number },
): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
}
