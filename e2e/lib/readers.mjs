// Readers of the built-in web server, on a namespace of the private network
// that runs no program: a real browser (Debian's Chromium through
// playwright-core, started inside the namespace) and plain HTTP pollers that
// fetch "/j" as the reader page does.

import { chmodSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { Child, waitFor } from "./processes.mjs";

const LIB_DIR = dirname(fileURLToPath(import.meta.url));
export const CHROMIUM = "/usr/bin/chromium";

/**
 * Chromium, headless, inside network namespace `netns`: playwright starts a
 * small script in `dir` that enters the namespace and runs Chromium with the
 * arguments and the pipe playwright gave it.
 */
export async function launchReaderBrowser({ netns, dir }) {
  const wrapper = join(dir, "chromium-in-namespace.sh");
  writeFileSync(wrapper, `#!/bin/sh\nexec ip netns exec '${netns}' '${CHROMIUM}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  return chromium.launch({
    executablePath: wrapper,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
    ],
  });
}

/** The reader page's attributes that tell its state: data-count, data-following, data-connection. */
export function readerState(page) {
  return page.evaluate(() => ({
    count: document.body.dataset.count,
    following: document.body.dataset.following,
    connection: document.body.dataset.connection,
  }));
}

/**
 * The paragraphs the reader page shows, top to bottom: those that scrolled
 * off the operator's display (kept by the page), then the current document's.
 */
export function readerParagraphs(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#history > *, #live > *"))
      .filter((el) => el.tagName !== "HR")
      .map((el) => el.textContent ?? ""),
  );
}

/** The texts of the reader page's paragraphs with text that lie in its view, even in part, top to bottom. */
export function readerTextsInView(page) {
  return page.evaluate(() => {
    const view = document.getElementById("transcript").getBoundingClientRect();
    return Array.from(document.querySelectorAll("#history > .p, #live > .p"))
      .filter((el) => {
        const box = el.getBoundingClientRect();
        return el.textContent !== "" && box.bottom > view.top + 1 && box.top < view.bottom - 1;
      })
      .map((el) => el.textContent);
  });
}

/** Whether the reader page ends with exactly `paragraphs`, in their order. */
export async function readerEndsWith(page, paragraphs) {
  const shown = await readerParagraphs(page);
  return (
    paragraphs.length <= shown.length && paragraphs.every((p, i) => shown[shown.length - paragraphs.length + i] === p)
  );
}

/** Waits until the reader page's body attribute `name` reads `value`. */
export async function waitForReader(page, name, value, { timeoutMs = 30000 } = {}) {
  await page.waitForFunction(([n, v]) => document.body.getAttribute(n) === v, [name, value], {
    timeout: timeoutMs,
    polling: 50,
  });
}

/** How often the reader page asks for "/j", in ms, as the page itself says. */
export function readerPollInterval(html) {
  const m = /POLL_MS\s*=\s*(\d+)/.exec(html);
  return m ? Number(m[1]) : NaN;
}

/**
 * `count` plain HTTP clients inside `netns`, each fetching `url` every
 * `intervalMs` ms as a reader page does. stop() ends them and gives what
 * they saw: requests answered, failed, and the answers' times (ms).
 */
export class HttpPollers {
  #child;
  #statsFile;

  static async start({ netns, url, count, intervalMs, dir }) {
    const pollers = new HttpPollers();
    pollers.#statsFile = join(dir, `pollers-${count}.json`);
    pollers.#child = Child.start(
      `pollers-${count}`,
      [
        process.execPath,
        join(LIB_DIR, "http_pollers_process.mjs"),
        url,
        String(count),
        String(intervalMs),
        pollers.#statsFile,
      ],
      { netns, logFile: join(dir, `pollers-${count}.log`) },
    );
    await waitFor(`${count} pollers to start`, () => {
      try {
        return JSON.parse(readFileSync(pollers.#statsFile, "utf8")).answered > 0;
      } catch {
        return false;
      }
    });
    return pollers;
  }

  async stop() {
    await this.#child.stop();
    return JSON.parse(readFileSync(this.#statsFile, "utf8"));
  }
}
