// The main display's feed to the web server, in the real page against the
// fake host, and the reader page on top of it: the feed carries the newest
// paragraphs, numbered, with the count of those that left its top and where
// the lowest erasure starts, and is
// renewed by every change of what the display holds, an own take-back and
// the scroll steps included.
import type { Page, Route } from "playwright-core";
import { describe, expect, it } from "vitest";
import { fakeHostState } from "./support/browser_fixture";
import { displayedParagraphs, waitForParagraphs, waitForScrolledAway } from "./support/main_display";
import {
  first,
  openLoggedIn as openLoggedInPage,
  receiveNative as receive,
  useEntryFixture,
} from "./support/logged_in_page";
import { readerPage } from "../reader/support/feed_server";

const B = "10.213.0.2";
const SETTINGS = "/captions/settings.tv2";
const RESOURCES = "/usr/share/tavuro2";

interface FeedDocument {
  c: number;
  j: string[];
  s: number;
  p: number[];
  e: number;
}

type Hook = {
  __captionTest: {
    startWebServer(): Promise<string>;
    sendMain(text: string, continueLine: boolean): Promise<unknown>;
    undo(): Promise<string | null>;
  };
};

// The document the host serves now: the one of the greatest count handed
// to it, as the host keeps it.
async function servedDocument(page: Page): Promise<FeedDocument> {
  const docs = (await fakeHostState(page)).calls
    .filter((c) => c.cmd === "update_http_content" || c.cmd === "start_http_server")
    .map((c) => JSON.parse(c.args.json as string) as FeedDocument);
  return docs.reduce((a, b) => (b.c > a.c ? b : a));
}

const joined = (paragraphs: string[][]) => paragraphs.map((spans) => spans.join(""));

// Enter on an input line with the text; F9 with none (gives the text taken back).
function enterOrUndo(page: Page, text: string | null): Promise<unknown> {
  return page.evaluate((t) => {
    const hook = (globalThis as unknown as Hook).__captionTest;
    return t === null ? hook.undo() : hook.sendMain(t, false);
  }, text);
}

describe("the main display's feed", () => {
  const env = useEntryFixture("tests/browser/caption_entry.ts");

  // The scroll steps run at `animationRate` times their speed, 0 holds them.
  async function openServing(settings: Record<string, unknown> = {}, animationRate?: number): Promise<Page> {
    const page = await openLoggedInPage(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12, main_line_scroll: 60, ...settings },
      animationRate,
      host: { resourceDir: RESOURCES, files: { [`${RESOURCES}/rsrc/index.html`]: await readerPage() } },
    });
    expect(await page.evaluate(() => (globalThis as unknown as Hook).__captionTest.startWebServer())).toBe("");
    return page;
  }

  it("carries the text in the order of the display, its keys after the count and the paragraphs", async () => {
    const page = await openServing();
    await receive(page, B, first("D", 1000, "one"));
    await receive(page, B, first("D", 2000, "two"));
    await waitForParagraphs(page, (p) => p.length === 2);
    await expect.poll(async () => (await servedDocument(page)).j).toEqual(["one", "two"]);
    const calls = (await fakeHostState(page)).calls.filter((c) => c.cmd === "update_http_content");
    const text = calls.at(-1)!.args.json as string;
    expect(Object.keys(JSON.parse(text) as object)).toEqual(["c", "j", "s", "p", "e"]);
    const doc = JSON.parse(text) as FeedDocument;
    expect(doc.s).toBe(0);
    expect(doc.p[1]).toBeGreaterThan(doc.p[0]!);
    await page.context().close();
  });

  it("is renewed by an own take-back and by the scroll steps that remove paragraphs", async () => {
    const page = await openServing();
    const hook = (text: string | null) => enterOrUndo(page, text);
    await hook("kept");
    await hook("taken back");
    await expect.poll(async () => (await servedDocument(page)).j).toEqual(["kept", "taken back"]);
    expect(await hook(null)).toBe("taken back");
    await expect.poll(async () => (await servedDocument(page)).j).toEqual(["kept"]);

    // 30 lines on a pane of fewer: the steps scroll the first ones away
    // after the last caption came.
    for (let i = 0; i < 30; i++) await receive(page, B, first("D", 1000 + i, `line ${i}`));
    await waitForScrolledAway(page, 31);
    const shown = joined(await displayedParagraphs(page));
    const doc = await servedDocument(page);
    expect(doc.j).toEqual(shown);
    expect(doc.s + doc.j.length).toBe(31);
    await page.context().close();
  });

  it("says where the lowest erasure starts, as long as its first paragraph is in the feed", async () => {
    const page = await openServing({}, 0);
    const served = () => servedDocument(page);
    await receive(page, B, first("D", 1000, "before"));
    await receive(page, B, first("D", 2000, "the private line"));
    await expect.poll(async () => (await served()).j).toEqual(["before", "the private line"]);
    expect((await served()).e).toBe(-1);

    await receive(page, B, first("E", 3000, ""));
    await expect.poll(async () => (await served()).j.length).toBeGreaterThan(2);
    let doc = await served();
    expect(doc.e).toBe(2);
    expect(doc.j.slice(0, 2)).toEqual(["before", "the private line"]);
    expect(doc.j.slice(2).every((t) => t === "")).toBe(true);

    await receive(page, B, first("D", 4000, "after the erase"));
    await expect.poll(async () => (await served()).j.at(-1)).toBe("after the erase");
    expect((await served()).e).toBe(2);

    // A second erasure below: the screen starts from it.
    await receive(page, B, first("E", 5000, ""));
    await expect.poll(async () => (await served()).e).toBeGreaterThan(2);
    doc = await served();
    expect(doc.j[doc.e - 1]).toBe("after the erase");
    expect(doc.j.slice(doc.e).every((t) => t === "")).toBe(true);

    // 101 lines later both erasures have left the top of the feed.
    for (let i = 0; i < 101; i++) await receive(page, B, first("D", 6000 + i, `line ${i}`));
    await expect.poll(async () => (await served()).j.at(-1)).toBe("line 100");
    doc = await served();
    expect(doc.j[0]).toBe("line 0");
    expect(doc.e).toBe(-1);
    await page.context().close();
  }, 60_000);

  // 151 datagrams one after the other: a loaded machine takes its time.
  it("carries the newest 101 paragraphs of at most 101 lines each, and counts those above them as gone from its top", async () => {
    const page = await openServing({}, 0);
    const ZW = "\u200B";
    for (let i = 0; i < 150; i++) await receive(page, B, first("D", 1000 + i, `w${i}` + ZW));
    await waitForParagraphs(page, (p) => p[0]?.length === 150);
    await expect
      .poll(async () => (await servedDocument(page)).j[0])
      .toBe(Array.from({ length: 101 }, (_, i) => `w${i}`).join(""));
    const rows = Array.from({ length: 120 }, (_, i) => `r${i}`);
    await receive(page, B, first("G", 2000, rows.join("\r\n")));
    await receive(page, B, first("D", 3000, "the newest line"));
    await waitForParagraphs(page, (p) => p.length === 122);
    await expect.poll(async () => (await servedDocument(page)).j.at(-1)).toBe("the newest line");
    const doc = await servedDocument(page);
    expect(doc.j).toEqual([...rows.slice(20), "the newest line"]);
    expect(doc.s).toBe(21);
    expect(doc.p).toEqual([...doc.p].sort((a, b) => a - b));
    expect(new Set(doc.p).size).toBe(101);
    await page.context().close();
  }, 60_000);

  describe("under the reader page", () => {
    // A reader page whose "/j" the display's page answers, as the host would.
    async function openReader(display: Page): Promise<{ reader: Page; served: FeedDocument[] }> {
      const served: FeedDocument[] = [];
      const html = (await readerPage()).replaceAll("%LANG%", "en");
      const context = await display
        .context()
        .browser()!
        .newContext({ viewport: { width: 800, height: 600 } });
      await context.route("http://reader.test/**", async (route: Route) => {
        if (new URL(route.request().url()).pathname === "/j") {
          const doc = await servedDocument(display);
          served.push(doc);
          await route.fulfill({ body: JSON.stringify(doc), contentType: "application/json" });
        } else {
          await route.fulfill({ body: html, contentType: "text/html; charset=utf-8" });
        }
      });
      const reader = await context.newPage();
      await reader.goto("http://reader.test/");
      return { reader, served };
    }
    const readerTexts = (reader: Page) =>
      reader.evaluate(() =>
        Array.from(document.querySelectorAll("#history > .p, #live > .p"), (el) => el.textContent ?? ""),
      );

    // What the reader's next poll after the display changed gives: the served
    // documents are counted before the change, and the first one after it is
    // the one looked at.
    async function nextPoll(served: FeedDocument[], change: () => Promise<unknown>): Promise<FeedDocument> {
      await change();
      const seen = served.length;
      await expect.poll(() => served.length, { timeout: 30_000 }).toBeGreaterThan(seen);
      return served[seen]!;
    }

    it("loses a taken-back line and shows the newest line after a burst of blocks at its next poll", async () => {
      const display = await openServing({ main_line_scroll: 500 });
      const { reader, served } = await openReader(display);
      const hook = (text: string | null) => enterOrUndo(display, text);
      await hook("Good morning.");
      await hook("A line said by mistake.");
      await expect
        .poll(() => readerTexts(reader), { timeout: 30_000 })
        .toEqual(["Good morning.", "A line said by mistake."]);

      const afterUndo = await nextPoll(served, async () => {
        await hook(null);
        await waitForParagraphs(display, (p) => p.length === 1);
      });
      expect(afterUndo.j).toEqual(["Good morning."]);
      await expect.poll(() => readerTexts(reader), { timeout: 30_000 }).toEqual(["Good morning."]);

      const blocks = Array.from({ length: 6 }, (_, b) => Array.from({ length: 20 }, (_, i) => `block ${b} row ${i}`));
      const spoken = "And now the questions.";
      const afterBurst = await nextPoll(served, async () => {
        for (const [b, rows] of blocks.entries()) await receive(display, B, first("G", 5000 + b, rows.join("\r\n")));
        await receive(display, B, first("D", 6000, spoken));
        await waitForParagraphs(display, (p) => joined(p).at(-1) === spoken);
      });
      expect(afterBurst.j.slice(-2)).toEqual([blocks[5]![19], spoken]);
      await expect.poll(async () => (await readerTexts(reader)).at(-1), { timeout: 30_000 }).toBe(spoken);
      // What the display scrolled away before a poll of the reader's came is
      // missing there (behind a mark); nothing is there twice or out of order.
      const all = ["Good morning.", ...blocks.flat(), spoken];
      const places = (await readerTexts(reader)).map((text) => all.indexOf(text));
      expect(places.every((at, i) => at >= 0 && (i === 0 || at > places[i - 1]!))).toBe(true);
      await reader.context().close();
      await display.context().close();
    }, 90_000);
  });
});
