// The reader page (reader/, built into rsrc/index.html) in Chromium against a caption
// server of the tests' own that answers as the program's does: following the
// feed, changes in place, markup as text, scrolling back and the jump to live,
// the server going away and coming back, settings from the address and the
// panel, the lines band, the screen-reader log, the download, the language,
// and screenshots at phone and projector sizes.
import { readFile } from "node:fs/promises";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium, screenshot } from "../browser/support/browser_fixture";
import { startFeedServer, type FeedServer, type Placement } from "./support/feed_server";

const SEPARATOR = "---";

const A = "Good morning, everyone, and welcome to the spring meeting.";
const B = "Today we look at the budget ";
const C = "for the coming year and the new library.";
const D = "First, the figures from last year.";
const E = "The hall will be closed in August.";
const F = "Questions are welcome at the end.";

let browser: Browser;

type OnFinished = (fn: () => Promise<void>) => void;

interface OpenOptions {
  path?: string;
  viewport?: { width: number; height: number };
  locale?: string;
  colorScheme?: "light" | "dark";
}

// A test's own server and pages, closed when the test ends (the tests of this
// file run at once, each on what it made).
function session(onTestFinished: OnFinished) {
  const serve = async (lang: string | null = "en"): Promise<FeedServer> => {
    const server = await startFeedServer(lang);
    onTestFinished(() => server.close());
    return server;
  };
  const open = async (server: FeedServer, options: OpenOptions = {}): Promise<Page> => {
    const context: BrowserContext = await browser.newContext({
      viewport: options.viewport ?? { width: 800, height: 600 },
      locale: options.locale ?? "en-US",
      colorScheme: options.colorScheme ?? "light",
      acceptDownloads: true,
    });
    context.setDefaultTimeout(STEP_BOUND);
    onTestFinished(() => context.close());
    const page = await context.newPage();
    await page.goto(server.origin + (options.path ?? "/"));
    return page;
  };
  return { serve, open };
}

// A page polls every 750 ms, and the tests of this file run at once: on a
// loaded machine a step can take many times that.
const STEP_BOUND = 60_000;

function waitForCount(page: Page, count: number): Promise<unknown> {
  return page.waitForFunction((c) => document.body.dataset.count === String(c), count, {
    timeout: STEP_BOUND,
    polling: 100,
  });
}

function waitForBody(page: Page, attribute: string, value: string, timeout = STEP_BOUND): Promise<unknown> {
  return page.waitForFunction(([a, v]) => document.body.getAttribute(a) === v, [attribute, value] as const, {
    timeout,
    polling: 100,
  });
}

// Waits until the page says it is in that state, its notice shown only while
// offline. The test's own server shares the loaded machine: an answer can
// come late enough for the page to say for a moment that it is offline,
// as it must, so what goes with a state is read together with it.
function waitForConnection(page: Page, state: "live" | "offline"): Promise<unknown> {
  return page.waitForFunction(
    (s) =>
      document.body.getAttribute("data-connection") === s &&
      document.getElementById("notice")!.hidden === (s !== "offline"),
    state,
    { timeout: STEP_BOUND, polling: 100 },
  );
}

// Publishes a document and waits until the page shows it.
async function step(server: FeedServer, page: Page, count: number, paragraphs: string[]): Promise<void> {
  server.publish(count, paragraphs);
  await waitForCount(page, count);
}

// History and live paragraphs as the reader sees them, top to bottom.
function shown(page: Page): Promise<string[]> {
  return page.evaluate((sep) => {
    const items = Array.from(document.querySelectorAll("#history > *, #live > *"));
    return items.map((el) => (el.tagName === "HR" ? sep : (el.textContent ?? "")));
  }, SEPARATOR);
}

function liveTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => Array.from(document.querySelectorAll("#live > *")).map((el) => el.textContent ?? ""));
}

// Tags the live paragraph elements with their place, to tell later which were kept.
function markLive(page: Page): Promise<void> {
  return page.evaluate(() => {
    document.querySelectorAll("#live > *").forEach((el, i) => {
      (el as unknown as { mark: number }).mark = i;
    });
  });
}

function liveMarks(page: Page): Promise<(number | null)[]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#live > *")).map((el) => (el as unknown as { mark?: number }).mark ?? null),
  );
}

// The texts of the paragraphs with text that lie in the transcript's view, even in part.
function textsInView(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const view = document.getElementById("transcript")!.getBoundingClientRect();
    return Array.from(document.querySelectorAll("#history > .p, #live > .p"))
      .filter((el) => {
        const box = el.getBoundingClientRect();
        return el.textContent !== "" && box.bottom > view.top + 1 && box.top < view.bottom - 1;
      })
      .map((el) => el.textContent ?? "");
  });
}

function announced(page: Page): Promise<string[]> {
  return page.evaluate(() => Array.from(document.getElementById("sr-log")!.children).map((el) => el.textContent ?? ""));
}

function scrollState(page: Page): Promise<{ top: number; bottomGap: number }> {
  return page.evaluate(() => {
    const t = document.getElementById("transcript")!;
    return { top: t.scrollTop, bottomGap: t.scrollHeight - t.clientHeight - t.scrollTop };
  });
}

// Waits until the transcript's scrolling has come to rest: frames go by without a scroll event
// (a busy machine renders fewer of them, and the browser's animation ends within them). Says
// whether the page stopped following meanwhile, and whether it follows at the end.
function afterScrolling(page: Page): Promise<{ leftLive: boolean; following: string | null }> {
  return page.evaluate(
    () =>
      new Promise<{ leftLive: boolean; following: string | null }>((done) => {
        const t = document.getElementById("transcript")!;
        const body = document.body;
        let leftLive = body.getAttribute("data-following") !== "true";
        const watch = new MutationObserver(() => {
          if (body.getAttribute("data-following") !== "true") leftLive = true;
        });
        watch.observe(body, { attributes: true, attributeFilter: ["data-following"] });
        let quiet = 0;
        const scrolled = () => (quiet = 0);
        t.addEventListener("scroll", scrolled, { passive: true });
        const frame = () => {
          if (++quiet < 10) return void requestAnimationFrame(frame);
          watch.disconnect();
          t.removeEventListener("scroll", scrolled);
          done({ leftLive, following: body.getAttribute("data-following") });
        };
        requestAnimationFrame(frame);
      }),
  );
}

// Turns the mouse wheel back over the text until the page stops following. Under load Chromium
// may drop a wheel turn that arrives while the page is busy: the reader turns the wheel again
// while the view has not moved, as anyone would. Once it has moved, the page is given as long as
// it needs to notice.
async function wheelBack(page: Page): Promise<void> {
  await page.mouse.move(180, 400);
  for (let turn = 1; ; turn++) {
    await page.mouse.wheel(0, -1200);
    const moved = await page
      .waitForFunction(
        () => {
          const t = document.getElementById("transcript")!;
          return t.scrollHeight - t.clientHeight - t.scrollTop >= 2;
        },
        undefined,
        { timeout: 4000, polling: 100 },
      )
      .then(
        () => true,
        () => false,
      );
    if (moved) break;
    if (turn === 10) throw new Error("the view did not move after ten turns of the wheel");
  }
  await waitForBody(page, "data-following", "false");
}

// In full screen and in the lines band the controls step aside a few seconds after the last
// input, which on a loaded machine may have passed before a step comes to them: the reader
// first brings them back with the mouse, which then rests on them.
async function revealControls(page: Page): Promise<void> {
  await page.mouse.move(page.viewportSize()!.width / 2, 8);
  await page.waitForFunction(() => !document.body.classList.contains("controls-hidden"), undefined, {
    timeout: STEP_BOUND,
    polling: 100,
  });
}

const numbered = (from: number, to: number) =>
  Array.from({ length: to - from }, (_, i) => `Caption line ${from + i}: the speaker goes on about the plan.`);

// Several steps wait for the page's polls: a bound per test of a few steps' bounds.
describe.concurrent("the reader page", { timeout: 10 * STEP_BOUND }, () => {
  beforeAll(async () => {
    browser = await launchChromium();
  }, 180_000);
  afterAll(async () => {
    await browser?.close();
  });

  describe("following the feed", () => {
    // Each case: the documents in turn; the live paragraphs are tagged after
    // the last but one, and the case says which of them are still the same
    // elements after the last (null: a new element).
    it.for([
      { name: "a new paragraph is added below", docs: [[A], [A, B]], shown: [A, B], marks: [0, null] },
      {
        name: "a continued line runs on in the same paragraph",
        docs: [
          [A, B],
          [A, B + C],
        ],
        shown: [A, B + C],
        marks: [0, 1],
      },
      {
        name: "an undo takes back the end of a paragraph",
        docs: [
          [A, B + C],
          [A, B],
        ],
        shown: [A, B],
        marks: [0, 1],
      },
      {
        name: "an undo takes back the start of a paragraph",
        docs: [
          [A, B + C],
          [A, C],
        ],
        shown: [A, C],
        marks: [0, 1],
      },
      {
        name: "an undo takes back a whole paragraph",
        docs: [
          [A, B, C],
          [A, C],
        ],
        shown: [A, C],
        marks: [0, 2],
      },
      {
        name: "a late line goes in between",
        docs: [
          [A, C],
          [A, B, C],
        ],
        shown: [A, B, C],
        marks: [0, null, 1],
      },
      {
        name: "paragraphs that scrolled off the top stay above",
        docs: [
          [A, B, C],
          [B, C, D],
        ],
        shown: [A, B, C, D],
        marks: [1, 2, null],
      },
      {
        name: "the newest paragraph grows while the top scrolls off",
        docs: [
          [A, B, C],
          [C + " " + D, E],
        ],
        shown: [A, B, C + " " + D, E],
        marks: [2, null],
      },
      {
        name: "an erased screen shows empty lines and leaves one blank line above",
        docs: [
          [A, B],
          [A, B, "", "", "", ""],
          ["", "", "", E],
          [E, F],
        ],
        shown: [A, B, "", E, F],
        marks: [3, null],
      },
      {
        name: "text with nothing in common follows a mark of possibly missed text",
        docs: [
          [A, B],
          [D, E],
        ],
        shown: [A, B, SEPARATOR, D, E],
        marks: [null, null],
      },
      {
        name: "the same text under a greater count changes nothing",
        docs: [
          [A, B],
          [A, B],
        ],
        shown: [A, B],
        marks: [0, 1],
      },
    ])("$name", async ({ docs, shown: expected, marks }, { onTestFinished }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      server.publish(1, docs[0]!);
      const page = await open(server);
      await waitForCount(page, 1);
      for (let k = 1; k < docs.length; k++) {
        if (k === docs.length - 1) await markLive(page);
        await step(server, page, k + 1, docs[k]!);
      }
      expect(await shown(page)).toEqual(expected);
      expect(await liveTexts(page)).toEqual(docs[docs.length - 1]);
      expect(await liveMarks(page)).toEqual(marks);
    });

    it("shows markup and script in captions as text, also to screen readers", async ({ onTestFinished }) => {
      const { serve, open } = session(onTestFinished);
      const hostile = [
        "<b>bold</b> & <i>italic</i>",
        '<img src="x" onerror="window.__injected = 1">',
        "<script>window.__injected = 2</script>",
        '"><svg onload="window.__injected = 3">',
      ];
      const server = await serve();
      server.publish(1, [A]);
      const page = await open(server);
      await waitForCount(page, 1);
      await step(server, page, 2, [A, ...hostile]);
      expect(await liveTexts(page)).toEqual([A, ...hostile]);
      expect(await announced(page)).toEqual(hostile);
      const found = await page.evaluate(() => ({
        elements: document.querySelectorAll(
          "#transcript :is(b, i, img, script, svg), #sr-log :is(b, i, img, script, svg)",
        ).length,
        injected: (window as unknown as { __injected?: number }).__injected ?? null,
      }));
      expect(found).toEqual({ elements: 0, injected: null });
    });

    it("takes a smaller count as the program started again only when it comes twice", async ({ onTestFinished }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      server.publish(50, [A, B]);
      const page = await open(server);
      await waitForCount(page, 50);
      // One stray answer with a smaller count is not taken.
      await server.publishOnce(3, [F]);
      await step(server, page, 51, [A, B, C]);
      expect(await shown(page)).toEqual([A, B, C]);
      // The program started again: its counts begin at 1 and stay small.
      await step(server, page, 1, [D]);
      expect(await shown(page)).toEqual([A, B, C, SEPARATOR, D]);
      await markLive(page);
      await step(server, page, 2, [D + " " + E]);
      expect(await shown(page)).toEqual([A, B, C, SEPARATOR, D + " " + E]);
      expect(await liveMarks(page)).toEqual([0]);
    });

    it("stops following when the reader scrolls back and returns to live with the jump control", async ({
      onTestFinished,
    }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      server.publish(1, numbered(0, 60));
      const page = await open(server, { viewport: { width: 360, height: 740 } });
      await waitForCount(page, 1);
      expect((await scrollState(page)).bottomGap).toBeLessThan(2);
      const jump = page.locator("#jump-live");
      expect(await jump.isVisible()).toBe(false);

      await wheelBack(page);
      // The wheel's own scrolling may go on a little after the page stopped following.
      await afterScrolling(page);
      const paused = await scrollState(page);
      expect(await jump.isVisible()).toBe(true);

      // New lines arrive below without moving what the reader looks at.
      await step(server, page, 2, numbered(1, 63));
      expect((await scrollState(page)).top).toBeCloseTo(paused.top, 0);
      expect(await jump.textContent()).toContain("3 new");

      await jump.click();
      await waitForBody(page, "data-following", "true");
      expect((await scrollState(page)).bottomGap).toBeLessThan(2);
      expect(await jump.isVisible()).toBe(false);
      await step(server, page, 3, numbered(2, 66));
      expect((await scrollState(page)).bottomGap).toBeLessThan(2);

      // From the keyboard: Home goes back to the start, End returns to live.
      await page.focus("#transcript");
      await page.keyboard.press("Home");
      await waitForBody(page, "data-following", "false");
      await page.keyboard.press("End");
      await waitForBody(page, "data-following", "true");

      // End while Home's scroll animation still runs: the animation's last frames do not take
      // the view from live again.
      await page.keyboard.press("Home");
      await page.waitForFunction(
        () => {
          const t = document.getElementById("transcript")!;
          return t.scrollTop < t.scrollHeight - t.clientHeight - 200;
        },
        undefined,
        { polling: "raf" },
      );
      await page.keyboard.press("End");
      expect(await afterScrolling(page)).toEqual({ leftLive: false, following: "true" });
      expect((await scrollState(page)).bottomGap).toBeLessThan(2);
    });

    // The reader who turned the wheel has given no element the focus, or has it on the text or
    // on a button: End returns to live in each case.
    it("returns to live with End after the wheel, wherever the focus is", async ({ onTestFinished }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      server.publish(1, numbered(0, 60));
      const page = await open(server, { viewport: { width: 360, height: 740 } });
      await waitForCount(page, 1);
      for (const focus of ["nothing", "#transcript", "#btn-download"]) {
        await page.evaluate((f) => {
          if (f === "nothing") (document.activeElement as HTMLElement | null)?.blur();
          else document.querySelector<HTMLElement>(f)!.focus();
        }, focus);
        await wheelBack(page);
        await page.keyboard.press("End");
        await waitForBody(page, "data-following", "true");
        expect((await scrollState(page)).bottomGap, focus).toBeLessThan(2);
      }
    });
  });

  it("tells the reader when the server can't be reached and follows again by itself", async ({ onTestFinished }) => {
    const { serve, open } = session(onTestFinished);
    const server = await serve();
    server.publish(7, [A]);
    const page = await open(server, { viewport: { width: 360, height: 740 } });
    await waitForCount(page, 7);
    const notice = page.locator("#notice");
    await waitForConnection(page, "live");

    // The server goes away.
    await server.stop();
    await waitForConnection(page, "offline");
    expect(await notice.textContent()).toMatch(/Can't reach the caption server\.\s+Last update \d+ s ago\./);
    await screenshot(page, "reader-phone-offline.png");

    // It comes back; the program was started again, so its count begins anew.
    server.publish(1, [B]);
    await server.start();
    await waitForCount(page, 1);
    await waitForConnection(page, "live");
    expect(await shown(page)).toEqual([A, SEPARATOR, B]);

    // The server goes silent: it takes the request and never answers.
    server.hold();
    server.publish(2, [B + C]);
    await waitForConnection(page, "offline");
    server.release();
    await waitForCount(page, 2);
    await waitForConnection(page, "live");
    expect(await shown(page)).toEqual([A, SEPARATOR, B + C]);
  });

  describe("reader settings", () => {
    interface Look {
      scheme: string;
      size: number;
      lineHeight: number;
      color: string;
      background: string;
      weight: string;
      family: string;
      band: number | null;
      sizeControl: string;
    }
    function look(page: Page): Promise<Look> {
      return page.evaluate(() => {
        const t = document.getElementById("transcript")!;
        const s = getComputedStyle(t);
        const size = parseFloat(s.fontSize);
        const lineHeight = parseFloat(s.lineHeight);
        return {
          scheme: document.documentElement.dataset.scheme ?? "",
          size,
          lineHeight: Math.round((lineHeight / size) * 100) / 100,
          color: s.color,
          background: getComputedStyle(document.body).backgroundColor,
          weight: s.fontWeight,
          family: s.fontFamily,
          band: document.body.classList.contains("lines") ? Math.round(t.clientHeight / lineHeight) : null,
          sizeControl: (document.getElementById("set-size") as HTMLInputElement).value,
        };
      });
    }

    it.for([
      {
        address: "#size=200&theme=dark&lines=3",
        want: { scheme: "dark", scale: 2, lineHeight: 1.5, band: 3, sizeControl: "200", color: "rgb(236, 236, 236)" },
      },
      {
        address: "#theme=contrast&font=serif&spacing=2&bold=1",
        want: { scheme: "contrast", scale: 1, lineHeight: 2, band: null, color: "rgb(255, 255, 0)", weight: "700" },
        family: "Noto Serif",
      },
      {
        address: "#theme=custom&fg=112233&bg=FFEEDD",
        want: { scheme: "custom", color: "rgb(17, 34, 51)", background: "rgb(255, 238, 221)" },
      },
      {
        address: "#size=big&theme=pink&lines=-2&spacing=9&bold=maybe",
        want: { scheme: "light", scale: 1, lineHeight: 3, band: null, weight: "400", sizeControl: "100" },
      },
    ])("applies $address from the address", async ({ address, want, family }, { onTestFinished }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      server.publish(1, numbered(0, 20));
      const plain = await open(server);
      const base = (await look(plain)).size;
      const page = await open(server, { path: "/" + address });
      await waitForCount(page, 1);
      const got = await look(page);
      const { scale, ...rest } = want;
      expect(got).toMatchObject(rest);
      if (scale !== undefined) expect(got.size / base).toBeCloseTo(scale, 2);
      if (family !== undefined) expect(got.family).toContain(family);
    });

    it("are reached from the keyboard, remembered by the browser and overridden by the address", async ({
      onTestFinished,
    }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      server.publish(1, [A, B]);
      const page = await open(server);
      await waitForCount(page, 1);
      const base = (await look(page)).size;

      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => document.activeElement?.id)).toBe("btn-settings");
      expect(await page.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle)).toBe("solid");
      await page.keyboard.press("Enter");
      expect(await page.locator("#settings").isVisible()).toBe(true);
      expect(await page.evaluate(() => document.activeElement?.id)).toBe("set-size");
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowRight");
      await page.selectOption("#set-theme", "dark");
      await page.keyboard.press("Escape");
      expect(await page.locator("#settings").isVisible()).toBe(false);
      expect(await page.evaluate(() => document.activeElement?.id)).toBe("btn-settings");
      const changed = await look(page);
      expect(changed.scheme).toBe("dark");
      expect(changed.size / base).toBeCloseTo(1.2, 2);

      await page.reload();
      await waitForCount(page, 1);
      expect(await look(page)).toMatchObject({ scheme: "dark", sizeControl: "120" });

      // Picking a text colour keeps the background the preset showed.
      await page.click("#btn-settings");
      await page.fill("#set-fg", "#ff8800");
      expect(await look(page)).toMatchObject({
        scheme: "custom",
        color: "rgb(255, 136, 0)",
        background: "rgb(16, 17, 20)",
      });

      await page.goto(server.origin + "/#theme=light&lines=2");
      await waitForCount(page, 1);
      expect(await look(page)).toMatchObject({ scheme: "light", sizeControl: "120", band: 2 });
      expect(await page.locator("#set-link").getAttribute("href")).toBe("#size=120&theme=light&lines=2");
    });
  });

  it("shows only the last lines in the lines band, with the newest at the foot", async ({ onTestFinished }) => {
    const { serve, open } = session(onTestFinished);
    const server = await serve();
    server.publish(1, numbered(0, 30));
    const page = await open(server, { path: "/#lines=3", viewport: { width: 1280, height: 720 } });
    await waitForCount(page, 1);
    const seen = await page.evaluate(() => {
      const t = document.getElementById("transcript")!;
      const box = t.getBoundingClientRect();
      // One box per line of text: the text nodes' own boxes, not their paragraphs'.
      const rects = Array.from(document.querySelectorAll("#live > .p")).flatMap((p) => {
        const range = document.createRange();
        range.selectNodeContents(p.firstChild!);
        return Array.from(range.getClientRects()).filter((r) => r.width > 0);
      });
      const visible = rects.filter((r) => r.bottom > box.top + 1 && r.top < box.bottom - 1);
      const partial = visible.filter((r) => r.top < box.top - 1 || r.bottom > box.bottom + 1);
      const last = rects[rects.length - 1]!;
      return {
        lines: new Set(visible.map((r) => Math.round(r.top))).size,
        partial: partial.length,
        newestVisible: last.bottom <= box.bottom + 1 && last.top >= box.top - 1,
        bandAtFoot: window.innerHeight - box.bottom < parseFloat(getComputedStyle(t).lineHeight) / 2,
      };
    });
    expect(seen).toEqual({ lines: 3, partial: 0, newestVisible: true, bandAtFoot: true });
  });

  // An erasure comes as the empty lines that fill the operator's display; a taller screen, or a
  // narrower one whose lines wrap, must still show nothing from before it while it follows.
  it.for([
    { name: "a phone", viewport: { width: 360, height: 740 }, path: "/" },
    { name: "a tablet", viewport: { width: 768, height: 1024 }, path: "/" },
    { name: "a projector", viewport: { width: 1920, height: 1080 }, path: "/" },
    { name: "the lines band", viewport: { width: 1280, height: 720 }, path: "/#lines=3" },
  ])("after an erase shows nothing from before it on $name, new lines as usual", async (want, { onTestFinished }) => {
    const { serve, open } = session(onTestFinished);
    const server = await serve();
    // Ending in an empty paragraph (a block's empty line), which a run of empty ones joins above.
    const before = [...numbered(0, 7), ""];
    const numbers = (from: number, n: number) => Array.from({ length: n }, (_, i) => from + i);
    const empty = (n: number) => Array.from({ length: n }, () => "");
    const after = ["After the erase.", "And the next line."];
    server.publish(1, before, { s: 0, p: numbers(0, 8), e: -1 });
    const page = await open(server, { path: want.path, viewport: want.viewport });
    await waitForCount(page, 1);
    expect(await textsInView(page)).toContain(before[6]);

    const erased = [...before, ...empty(6)];
    server.publish(2, erased, { s: 0, p: numbers(0, 14), e: 8 });
    await waitForCount(page, 2);
    expect(await textsInView(page)).toEqual([]);

    server.publish(3, [...erased, after[0]!], { s: 0, p: numbers(0, 15), e: 8 });
    await waitForCount(page, 3);
    expect(await textsInView(page)).toEqual([after[0]]);

    // The operator's display scrolled: the text before and the erasure's first lines left its top.
    server.publish(4, [...empty(3), ...after], { s: 11, p: numbers(11, 5), e: -1 });
    await waitForCount(page, 4);
    expect(await textsInView(page)).toEqual(after);
    expect(await page.getAttribute("body", "data-following")).toBe("true");

    // Scrolling back and the download still have what was erased.
    const texts = [...numbered(0, 7), ...after];
    expect((await shown(page)).filter((t) => t !== "")).toEqual(texts);
    await page.evaluate(() => document.getElementById("transcript")!.scrollTo(0, 0));
    expect(await textsInView(page)).toContain(before[0]);
    await revealControls(page);
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#btn-download")]);
    const lines = (await readFile(await download.path(), "utf8")).split("\n").filter((t) => t !== "");
    expect(lines).toEqual(texts);
  });

  it("announces only new text in the screen-reader log, which the reader can switch off", async ({
    onTestFinished,
  }) => {
    const { serve, open } = session(onTestFinished);
    const server = await serve();
    server.publish(1, [A, B]);
    const page = await open(server);
    await waitForCount(page, 1);
    const log = await page.evaluate(() => {
      const el = document.getElementById("sr-log")!;
      return [el.getAttribute("role"), el.getAttribute("aria-live"), el.getAttribute("aria-atomic")];
    });
    expect(log).toEqual(["log", "polite", "false"]);
    expect(await announced(page)).toEqual([]);

    await step(server, page, 2, [B, C]); // A scrolled off, C is new
    await step(server, page, 3, [B, C + " " + D]); // C runs on
    await step(server, page, 4, [B]); // undo
    await step(server, page, 5, [B, D]); // the same text said again after the undo
    expect(await announced(page)).toEqual([C, D, D]);

    await page.click("#btn-settings");
    await page.uncheck("#set-announce");
    expect(await page.getAttribute("#sr-log", "aria-live")).toBe("off");
    await step(server, page, 6, [B, D, E]);
    expect(await announced(page)).toEqual([]);
    await page.check("#set-announce");
    await step(server, page, 7, [B, D, E, F]);
    expect(await announced(page)).toEqual([F]);
  });

  it("downloads the text so far, scrolled-off paragraphs included", async ({ onTestFinished }) => {
    const { serve, open } = session(onTestFinished);
    const server = await serve();
    server.publish(1, [A, B, C]);
    const page = await open(server);
    await waitForCount(page, 1);
    const japanese = "次に、昨年度の数字です。";
    await step(server, page, 2, [C, japanese]);
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#btn-download")]);
    expect(download.suggestedFilename()).toMatch(/^captions-\d{4}-\d\d-\d\d-\d{4}\.txt$/);
    expect(await readFile(await download.path(), "utf8")).toBe([A, B, C, japanese].join("\n") + "\n");
  });

  it.for([
    { lang: "ja", locale: "en-US", pageLang: "ja", jump: "最新に戻る", status: "ライブ", uiLang: null },
    { lang: "th", locale: "en-US", pageLang: "th", jump: "ไปที่ล่าสุด", status: "สด", uiLang: null },
    { lang: "ko", locale: "en-US", pageLang: "ko", jump: "Jump to live", status: "Live", uiLang: "en" },
    { lang: null, locale: "de-DE", pageLang: "de-DE", jump: "Jump to live", status: "Live", uiLang: "en" },
  ])("takes the language $lang (browser $locale) for the page", async (want, { onTestFinished }) => {
    const { lang, locale, ...expected } = want;
    const { serve, open } = session(onTestFinished);
    const server = await serve(lang);
    server.publish(1, [A]);
    const page = await open(server, { locale });
    await waitForCount(page, 1);
    // The status names the live state: read while the page is live.
    const got = await (
      await page.waitForFunction(
        () =>
          document.body.getAttribute("data-connection") === "live" && {
            pageLang: document.documentElement.lang,
            jump: document.querySelector("#jump-live [data-t]")!.textContent,
            status: document.getElementById("status")!.textContent,
            uiLang: document.getElementById("settings")!.getAttribute("lang"),
            untranslated: Array.from(document.querySelectorAll("[data-t]"))
              .filter((el) => !el.textContent || el.textContent === "undefined")
              .map((el) => el.getAttribute("data-t")),
          },
        undefined,
        { timeout: STEP_BOUND, polling: 100 },
      )
    ).jsonValue();
    expect(got).toEqual({ ...expected, untranslated: [] });
  });

  it("goes to full screen and back, the controls stepping aside", async ({ onTestFinished }) => {
    const { serve, open } = session(onTestFinished);
    const server = await serve();
    server.publish(1, [A]);
    const page = await open(server);
    await waitForCount(page, 1);
    // The page follows the change when its event comes, which may be a
    // frame after the browser's own state.
    const immersive = () => page.evaluate(() => document.body.classList.contains("immersive"));
    await page.click("#btn-fullscreen");
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await expect.poll(immersive).toBe(true);
    expect(await page.textContent("#fullscreen-label")).toBe("Exit full screen");
    await revealControls(page);
    await page.click("#btn-fullscreen");
    await page.waitForFunction(() => document.fullscreenElement === null);
    await expect.poll(immersive).toBe(false);
    expect(await page.textContent("#fullscreen-label")).toBe("Full screen");
  });

  // Large screenshots: one at a time.
  describe.sequential("at phone and projector sizes", () => {
    const captions = [
      "Good morning, everyone, and welcome to the spring meeting of the residents' association.",
      "Today we look at the budget for the coming year, the new library and the repairs to the hall.",
      "First, the figures from last year: we spent a little less than planned, mostly on heating.",
      "The library opens in September. It will have a quiet room and a corner for children.",
      "The hall will be closed in August while the roof is repaired.",
      "Questions are welcome at the end; there is a microphone at the front.",
      "A long address for the minutes: https://example.org/minutes/2025/spring-meeting-of-the-residents-association",
    ];

    it.for([
      { name: "phone", viewport: { width: 360, height: 740 } },
      { name: "1080p", viewport: { width: 1920, height: 1080 } },
      { name: "4k", viewport: { width: 3840, height: 2160 } },
    ])(
      "is readable on a $name screen, light and dark, and asks for nothing but the page and the feed",
      async ({ name, viewport }, { onTestFinished }) => {
        const { serve, open } = session(onTestFinished);
        const server = await serve();
        server.publish(1, captions);
        for (const colorScheme of ["light", "dark"] as const) {
          const page = await open(server, { viewport, colorScheme });
          const requests: string[] = [];
          page.on("request", (r) => requests.push(r.url()));
          await page.reload();
          await waitForCount(page, 1);
          await waitForBody(page, "data-connection", "live");
          expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(viewport.width);
          await screenshot(page, `reader-${name}-${colorScheme}.png`);
          expect(new Set(requests)).toEqual(new Set([server.origin + "/", server.origin + "/j"]));
        }
        expect(new Set(server.targets)).toEqual(new Set(["/", "/j"]));
      },
    );

    it("fits 320 px and shows the settings, the lines band and Japanese captions", async ({ onTestFinished }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      server.publish(1, captions);
      const narrow = await open(server, { viewport: { width: 320, height: 640 } });
      await waitForCount(narrow, 1);
      await narrow.click("#btn-settings");
      const widths = await narrow.evaluate(() => [
        document.documentElement.scrollWidth,
        document.getElementById("settings")!.scrollWidth,
      ]);
      expect(Math.max(...widths)).toBeLessThanOrEqual(320);
      await screenshot(narrow, "reader-320-settings.png");

      const band = await open(server, {
        path: "/#lines=3&size=180&theme=contrast",
        viewport: { width: 1920, height: 1080 },
      });
      await waitForCount(band, 1);
      await screenshot(band, "reader-1080p-lines-contrast.png");

      const ja = await serve("ja");
      ja.publish(1, [
        "皆さん、おはようございます。春の定例会を始めます。",
        "今日は来年度の予算と、新しい図書館、ホールの修理についてお話しします。",
        "まず、昨年度の数字です。暖房費を中心に、予定より少し少なく済みました。",
      ]);
      const phone = await open(ja, { viewport: { width: 360, height: 740 }, colorScheme: "dark" });
      await waitForCount(phone, 1);
      await screenshot(phone, "reader-phone-ja-dark.png");
    });
  });

  // The settings panel scales with the controls' type, which grows with
  // the screen: laid out for a phone's, it was cramped on a projector.
  // Large screenshots: one at a time.
  describe.sequential("its settings panel", () => {
    it.for([
      { name: "1080p", viewport: { width: 1920, height: 1080 } },
      { name: "4k", viewport: { width: 3840, height: 2160 } },
    ])(
      "lays the settings panel out on a $name screen below the toolbar, each label on one line",
      async ({ name, viewport }, { onTestFinished }) => {
        const { serve, open } = session(onTestFinished);
        const server = await serve();
        server.publish(1, [A, B]);
        const page = await open(server, { viewport });
        await waitForCount(page, 1);
        await page.click("#btn-settings");
        await page.waitForFunction(() => !document.getElementById("settings")!.hidden);
        const layout = await page.evaluate(() => {
          const rect = (el: Element) => el.getBoundingClientRect();
          const panel = rect(document.getElementById("settings")!);
          const covers = (id: string) => {
            const r = rect(document.getElementById(id)!);
            return r.left < panel.right && r.right > panel.left && r.top < panel.bottom && r.bottom > panel.top;
          };
          const labels = Array.from(document.querySelectorAll("#settings [data-t]"))
            .filter((el) => el.tagName === "SPAN" && !el.classList.contains("hint"))
            .filter((el) => rect(el).height > 1.5 * parseFloat(getComputedStyle(el).lineHeight))
            .map((el) => el.getAttribute("data-t"));
          const swatches = ["set-fg", "set-bg"].map((id) => Math.round(rect(document.getElementById(id)!).top));
          return {
            covered: ["btn-settings", "btn-fullscreen", "btn-download"].filter(covers),
            wrapped: labels,
            swatchesLevel: swatches[0] === swatches[1],
            overflowing:
              document.getElementById("settings")!.scrollWidth > document.getElementById("settings")!.clientWidth,
          };
        });
        await screenshot(page, `reader-${name}-settings.png`);
        expect(layout).toEqual({ covered: [], wrapped: [], swatchesLevel: true, overflowing: false });
      },
    );
  });

  // The program's feed says where its paragraphs stand: how many have left
  // the top of the display so far, and each paragraph's number. The page
  // places them by that, so that texts that repeat, as "(applause)" and
  // "Yes." do in any talk, are never paired with the wrong paragraph.
  // One case at a time: the cases before them already keep a loaded machine busy.
  describe.sequential("placing repeated lines by the feed's paragraph numbers", () => {
    const AP = "(applause)";
    const YES = "Yes.";
    type Op = ["add", ...string[]] | ["scrollOff", number] | ["takeBack", number] | ["runOn", number, string];

    // The paragraphs of a display as the feed publishes them.
    class FeedDisplay {
      private next = 0;
      private leftTop = 0;
      private rows: { n: number; text: string }[] = [];
      apply([op, ...args]: Op): void {
        if (op === "add") for (const text of args as string[]) this.rows.push({ n: this.next++, text });
        else if (op === "scrollOff") this.leftTop += this.rows.splice(0, args[0] as number).length;
        else if (op === "takeBack") this.rows.splice(args[0] as number, 1);
        else this.rows[args[0] as number]!.text += args[1] as string;
      }
      get texts(): string[] {
        return this.rows.map((r) => r.text);
      }
      get placement(): Placement {
        return { s: this.leftTop, p: this.rows.map((r) => r.n) };
      }
    }

    // Each case: the display's paragraphs at the start, then the polls, each
    // a list of what happened on the display before it; and the paragraphs
    // the reader shows at the end, those that scrolled off included.
    it.for<{ name: string; start: string[]; polls: Op[][]; shown: string[] }>([
      {
        name: "a repeated line at the top scrolls off one by one",
        start: [AP, AP, YES, A],
        polls: [
          [["scrollOff", 1]],
          [
            ["scrollOff", 1],
            ["add", B],
          ],
        ],
        shown: [AP, AP, YES, A, B],
      },
      {
        name: "a talk with two lines said twice scrolls off while it goes on",
        start: [A, YES, AP, YES, AP, B, C],
        polls: [
          [["scrollOff", 1]],
          [
            ["scrollOff", 2],
            ["add", D, E],
          ],
          [["scrollOff", 3]],
        ],
        shown: [A, YES, AP, YES, AP, B, C, D, E],
      },
      {
        name: "the twin of a line that scrolled off is taken back in the same poll",
        start: [YES, A, YES],
        polls: [
          [
            ["scrollOff", 1],
            ["takeBack", 0],
          ],
          [["add", B]],
        ],
        shown: [YES, YES, B],
      },
      {
        name: "a repeated line in the middle is taken back, the one above it stays",
        start: [A, YES, YES, B],
        polls: [[["takeBack", 2]], [["runOn", 1, " Indeed."]], [["scrollOff", 2]]],
        shown: [A, YES + " Indeed.", B],
      },
      {
        name: "the last of a line said three times is taken back and said again",
        start: [A, YES, YES, YES],
        polls: [[["takeBack", 3]], [["add", YES]], [["scrollOff", 3]], [["add", B]]],
        shown: [A, YES, YES, YES, B],
      },
      {
        name: "the only line is taken back rather than scrolled off",
        start: [YES],
        polls: [[["takeBack", 0]], [["add", YES]]],
        shown: [YES],
      },
      {
        name: "more left the top than the reader saw: a mark of missed text",
        start: [A, B],
        polls: [
          [
            ["add", YES, C, YES],
            ["scrollOff", 4],
          ],
        ],
        shown: [A, B, SEPARATOR, YES],
      },
    ])("$name", async ({ start, polls, shown: expected }, { onTestFinished }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      const display = new FeedDisplay();
      display.apply(["add", ...start]);
      server.publish(1, display.texts, display.placement);
      const page = await open(server);
      await waitForCount(page, 1);
      for (const [k, ops] of polls.entries()) {
        for (const op of ops) display.apply(op);
        server.publish(k + 2, display.texts, display.placement);
        await waitForCount(page, k + 2);
        expect(await liveTexts(page)).toEqual(display.texts);
      }
      expect(await shown(page)).toEqual(expected);
    });

    it("keeps both of a repeated pair in the downloaded text", async ({ onTestFinished }) => {
      const { serve, open } = session(onTestFinished);
      const server = await serve();
      server.publish(1, [AP, AP, YES], { s: 0, p: [0, 1, 2] });
      const page = await open(server);
      await waitForCount(page, 1);
      server.publish(2, [AP, YES, YES], { s: 1, p: [1, 2, 3] });
      await waitForCount(page, 2);
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#btn-download")]);
      expect(await readFile(await download.path(), "utf8")).toBe([AP, AP, YES, YES].join("\n") + "\n");
    });
  });
});
