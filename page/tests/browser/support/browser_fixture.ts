// The browser fixture: builds the page once per test file into its own
// folder, serves it on 127.0.0.1 so that "/src/main.html" and "/assets/..."
// resolve as in the host, and drives Debian's Chromium headless through
// playwright-core with the fake host installed before the page's script.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { chromium, type Browser, type Page } from "playwright-core";
import type { FakeHostOptions, FakeHostState } from "../fake_host";

export const CHROMIUM_PATH = "/usr/bin/chromium";
export const PAGE_DIR = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const ARTIFACTS_DIR = join(PAGE_DIR, "test-artifacts");

export const chromiumAvailable = existsSync(CHROMIUM_PATH);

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
  // the start-up has finished unless told not to.
  open(options?: FakeHostOptions, viewport?: { width: number; height: number }, waitStarted?: boolean): Promise<Page>;
  close(): Promise<void>;
}

async function bundleFakeHost(): Promise<string> {
  const result = await build({
    entryPoints: [join(PAGE_DIR, "tests/browser/support/fake_host_browser.ts")],
    bundle: true,
    format: "iife",
    target: "es2022",
    write: false,
    logLevel: "warning",
  });
  return result.outputFiles[0]!.text;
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

export async function startBrowserFixture(): Promise<BrowserFixture> {
  const work = await mkdtemp(join(tmpdir(), "tavuro-page-"));
  const out = join(work, "dist");
  execFileSync(process.execPath, [join(PAGE_DIR, "build.mjs")], {
    env: { ...process.env, TAVURO_PAGE_OUT: out },
    stdio: "inherit",
  });
  const fakeHostScript = await bundleFakeHost();
  const server = await serve(out);
  const port = (server.address() as AddressInfo).port;
  const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
    // playwright-core gives every launch a fresh, temporary profile folder.
  });
  const baseUrl = `http://127.0.0.1:${port}`;
  return {
    browser,
    baseUrl,
    async open(options = {}, viewport = { width: 1000, height: 700 }, waitStarted = true) {
      const context = await browser.newContext({ viewport, locale: "en-US" });
      await context.addInitScript({ content: fakeHostScript });
      await context.addInitScript((o: FakeHostOptions) => {
        (globalThis as unknown as { __installFakeHost(o: FakeHostOptions): void }).__installFakeHost(o);
      }, options);
      const page = await context.newPage();
      await page.goto(`${baseUrl}/src/main.html`);
      if (waitStarted) await page.waitForSelector("body[data-started=true]", { timeout: 15000 });
      return page;
    },
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
      await rm(work, { recursive: true, force: true });
    },
  };
}

// The fake host's record of calls, files and window state.
export function fakeHostState(page: Page): Promise<FakeHostState> {
  return page.evaluate(() => (globalThis as unknown as { __fakeHost: { state: FakeHostState } }).__fakeHost.state);
}

// Raises a host event on the page, as the host would.
export function emitHostEvent(page: Page, name: string, payload: unknown): Promise<void> {
  return page.evaluate(
    ([n, p]) => (globalThis as unknown as { __fakeHost: { emit(n: string, p: unknown): void } }).__fakeHost.emit(n, p),
    [name, payload] as const,
  );
}

export async function screenshot(page: Page, name: string): Promise<string> {
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  const path = join(ARTIFACTS_DIR, name);
  await page.screenshot({ path });
  return path;
}
