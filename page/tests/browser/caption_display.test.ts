// The main display in the real page: datagrams raised as "received" events
// by the fake host appear in order, continued lines run on, an undo removes
// a line, scrolling brings the last line into view and gross blocks jump.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { splitDisplayBody } from "../../scripts/messaging/native/native_datagram";
import { DRAWN_AT_EACH_END, MAX_WAITING_PARAGRAPHS } from "../../scripts/display/pane_main";
import { paragraphsOfBodies } from "../display/paragraph_model";
import { emitHostEvent, fakeHostState, screenshot } from "./support/browser_fixture";
import { displayedParagraphs, waitForParagraphs, waitForScrolledAway } from "./support/main_display";
import {
  first,
  item,
  openLoggedIn as openLoggedInPage,
  OWN,
  receiveNative as receive,
  useEntryFixture,
} from "./support/logged_in_page";

const B = "10.213.0.2";
const C = "10.213.0.3";
const ZW = "\u200B";
const SETTINGS = "/captions/settings.tv2";

function textBottomAndPaneBottom(page: Page): Promise<[number, number]> {
  return page.evaluate(() => {
    const view = document.getElementById("main-scrollview")!.getBoundingClientRect();
    const pane = document.getElementById("main-scrollview-container")!.getBoundingClientRect();
    return [view.bottom, pane.bottom] as [number, number];
  });
}

describe("the main display in the page", () => {
  const env = useEntryFixture("tests/browser/caption_entry.ts");

  // Opens the page with the caption hook in place of the page script, small
  // type and fast scrolling, and logs in on channel 1, group A. The scroll
  // steps run at `animationRate` times their speed; HELD keeps them from
  // ending.
  function openLoggedIn(settings: Record<string, unknown> = {}, animationRate?: number): Promise<Page> {
    return openLoggedInPage(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12, main_line_scroll: 60, ...settings },
      animationRate,
    });
  }
  const HELD = 0;

  it("shows captions of two members in order, fills a lost one in, and answers the new members", async () => {
    const page = await openLoggedIn();
    await receive(page, B, first("D", 1000, "first"));
    await receive(page, C, first("D", 50_000, "second"));
    await receive(page, B, first("D", 4000, "fourth"));
    // B's "third" was lost; B's next datagram carries it as a history item.
    // The items' relay time is the datagram's own send time, so that their
    // estimated receipt is the arrival and never falls before the log-in.
    await receive(
      page,
      B,
      first("D", 5000, "fifth") +
        item(B, 5000, 5000, "D", 0, "fifth") +
        item(B, 4000, 5000, "D", 0, "fourth") +
        item(B, 3000, 5000, "D", 0, "third"),
    );
    expect(await waitForParagraphs(page, (p) => p.length === 5)).toEqual([
      ["first"],
      ["second"],
      ["third"],
      ["fourth"],
      ["fifth"],
    ]);
    // Remote text is text: markup in a caption is shown, not parsed.
    await receive(page, C, first("D", 51_000, "<b>bold</b>"));
    expect((await waitForParagraphs(page, (p) => p.length === 6))[5]).toEqual(["<b>bold</b>"]);
    expect(await page.locator("#main-scrollview b").count()).toBe(0);

    const sends = (await fakeHostState(page)).calls.filter((c) => c.cmd === "try_send_message");
    const replies = sends
      .flatMap((c) => c.args.transmits as { message: string }[])
      .filter((t) => t.message.charAt(9) === "R");
    expect(replies).toHaveLength(2);
    await screenshot(page, "caption_display_order.png");
    await page.context().close();
  });

  it("removes a line that its sender takes back", async () => {
    const page = await openLoggedIn();
    await receive(page, B, first("D", 1000, "keep"));
    await receive(page, B, first("D", 2000, "take back"));
    await waitForParagraphs(page, (p) => p.length === 2);
    await receive(page, B, first("U", 3000, "00002000,A,-,10.213.0.2") + item(B, 2000, 3000, "D", 1, "take back"));
    expect(await waitForParagraphs(page, (p) => p.length === 1)).toEqual([["keep"]]);
    await page.context().close();
  });

  it("runs continued lines on in one paragraph, also a long caption that its sender split", async () => {
    // Scrolling would take the first paragraph away while a slow machine is
    // still raising the long caption's pieces.
    const page = await openLoggedIn({}, HELD);
    await receive(page, C, first("D", 1000, "run " + ZW));
    await receive(page, C, first("D", 1001, "on" + ZW));
    // An empty continued line ends the paragraph.
    await receive(page, C, first("D", 1002, ZW));
    const continued = splitDisplayBody("字".repeat(1500) + ZW);
    const alone = splitDisplayBody("語".repeat(1500));
    expect(continued.length).toBeGreaterThan(2);
    for (const [i, piece] of [...continued, ...alone].entries()) await receive(page, B, first("D", 9000 + i, piece));
    const spans = (pieces: string[]) => pieces.map((p) => p.replace(/[\u200B\u2060]/g, ""));
    // A caption that stands alone is one paragraph of its own, closed by its
    // empty last piece.
    const expected = [["run ", "on", ""], spans(continued), spans(alone)];
    expect(await waitForParagraphs(page, (p) => JSON.stringify(p) === JSON.stringify(expected))).toEqual(expected);
    expect((await displayedParagraphs(page)).slice(1).map((p) => p.join(""))).toEqual([
      "字".repeat(1500),
      "語".repeat(1500),
    ]);
    await page.context().close();
  });

  // Two members paste long captions at the same moment: their pieces come
  // in turn, and a third member's short line among them.
  it.each([
    ["", {}],
    [", with every line a paragraph of its own", { main_all_newline: true }],
  ])(
    "keeps two members' long captions whole when their pieces come in turn, a line sent meanwhile outside them%s",
    async (_name, settings) => {
      const page = await openLoggedIn(settings, HELD);
      const aText = "A's words, ".repeat(150);
      const bLines = Array.from({ length: 12 }, (_, i) => `B${i} `.padEnd(90, "字"));
      const a = splitDisplayBody(aText);
      const b = splitDisplayBody(bLines.join("\r\n") + ZW);
      const C_LINE = "C meanwhile";
      for (let i = 0; i < Math.max(a.length, b.length); i++) {
        if (i < a.length) await receive(page, B, first("D", 9000 + i, a[i]!));
        if (i < b.length) await receive(page, C, first("D", 9500 + i, b[i]!));
        if (i === 1) await receive(page, "10.213.0.4", first("D", 9900, C_LINE));
      }
      const expected = [aText, ...bLines, C_LINE];
      const joined = (p: string[][]) => p.map((spans) => spans.join(""));
      const shown = await waitForParagraphs(page, (p) => JSON.stringify(joined(p)) === JSON.stringify(expected));
      expect(joined(shown)).toEqual(expected);
      await page.context().close();
    },
  );

  // A long caption's pieces do not always come in the order sent: the
  // current input that the Enter sends goes out right after the first piece
  // and may carry the last pieces as history items (as may a heartbeat), and
  // datagrams may overtake each other. Each piece is drawn at its place in
  // the running text, also between pieces that ran on into one paragraph
  // before it came.
  const rows = Array.from({ length: 40 }, (_, i) => `${i} `.padEnd(40, i % 2 === 0 ? "x" : "字"));
  const long = splitDisplayBody(rows.join("\r\n"));
  const n = long.length;
  const upTo = (end: number, from = 0) => Array.from({ length: end - from }, (_, i) => from + i);
  // A number is the piece's own datagram; a list, the sender's current input
  // carrying those pieces, newest first.
  it.each<[string, string[], (number | number[])[]]>([
    [
      "the current input after the first piece brings the last ones",
      long,
      [0, upTo(n).slice(-5).reverse(), ...upTo(n, 1)],
    ],
    ["pieces overtaking each other in pairs", long, upTo(n).map((i) => (i % 2 === 0 ? Math.min(i + 1, n - 1) : i - 1))],
    ["a caption's closing piece after the next caption", [...long, "next" + ZW], [...upTo(n - 1), n, n - 1]],
  ])("draws a long caption whose pieces come out of order: %s", async (_case, bodies, datagrams) => {
    expect(long[n - 1]).toBe(ZW);
    expect(new Set(datagrams.flat()).size).toBe(bodies.length);
    const page = await openLoggedIn({}, HELD);
    const T = 9000;
    const input = T + bodies.length;
    for (const d of datagrams) {
      if (typeof d === "number") await receive(page, B, first("D", T + d, bodies[d]!));
      else {
        const items = d.map((i) => item(B, T + i, input, "D", 0, bodies[i]!));
        await receive(page, B, first("M", input, "") + items.join(""));
      }
    }
    const expected = paragraphsOfBodies(bodies);
    const joined = (p: string[][]) => p.map((spans) => spans.join(""));
    const shown = await waitForParagraphs(page, (p) => JSON.stringify(joined(p)) === JSON.stringify(expected));
    expect(joined(shown)).toEqual(expected);
    await page.context().close();
  });

  it("scrolls one line at a time until the last line is in view, and drops what scrolled away", async () => {
    const page = await openLoggedIn();
    for (let i = 0; i < 30; i++) await receive(page, B, first("D", 1000 + i, `line ${i}`));
    // Scrolled to the end: the last line in view, and the first lines, which
    // only a finished scroll step removes, gone. (Whether the text still
    // stands below the pane right after the last line arrived depends on the
    // machine's speed, so that is not checked.)
    await waitForScrolledAway(page, 30);
    const shown = await displayedParagraphs(page);
    expect(shown[shown.length - 1]).toEqual(["line 29"]);
    expect(shown[0]).not.toEqual(["line 0"]);
    await page.context().close();
  });

  it("moves the text up a line a step in even moves of a pixel or more, at most 30 a second", async () => {
    const page = await openLoggedIn({ main_line_scroll: 1000 });
    for (let i = 0; i < 40; i++) await receive(page, B, first("D", 1000 + i, `line ${i}`));
    // The last line's place in every frame for 3 s while the text scrolls.
    const { tops, line } = await page.evaluate(
      () =>
        new Promise<{ tops: number[]; line: number }>((resolve) => {
          const view = document.getElementById("main-scrollview")!;
          const last = view.lastElementChild!;
          const tops: number[] = [];
          const started = performance.now();
          const frame = () => {
            tops.push(last.getBoundingClientRect().top);
            if (performance.now() - started < 3000) requestAnimationFrame(frame);
            else resolve({ tops, line: parseFloat(getComputedStyle(view).lineHeight) });
          };
          requestAnimationFrame(frame);
        }),
    );
    const places = tops.filter((t, i) => i === 0 || t !== tops[i - 1]);
    const moves = places.slice(1).map((t, i) => places[i]! - t);
    expect(moves.length).toBeGreaterThan(2);
    for (const move of moves) {
      expect(move).toBeGreaterThanOrEqual(0.99);
      expect(move).toBeLessThanOrEqual(line + 0.01);
    }
    expect(moves.length).toBeLessThanOrEqual(3 * 30 + 3);
    await page.context().close();
  });

  it("jumps to the end for a gross block at once", async () => {
    const page = await openLoggedIn({}, HELD);
    const lines = Array.from({ length: 40 }, (_, i) => `row ${i}`);
    await receive(page, B, first("G", 1000, lines.join("\r\n")));
    await waitForParagraphs(page, (p) => p.length === 40);
    // The jump comes with the next frame; the scroll step is held.
    const offEnd = async () => {
      const [textBottom, paneBottom] = await textBottomAndPaneBottom(page);
      return Math.abs(textBottom - (paneBottom - 4));
    };
    await expect.poll(offEnd).toBeLessThan(1.5);
    await screenshot(page, "caption_display_gross.png");
    await page.context().close();
  });

  // The rows that show in the pane now, top to bottom.
  function rowsInPane(page: Page): Promise<string[]> {
    return page.evaluate(() => {
      const pane = document.getElementById("main-scrollview-container")!.getBoundingClientRect();
      return Array.from(document.querySelectorAll("#main-scrollview > div"))
        .filter((div) => {
          const r = div.getBoundingClientRect();
          return r.height > 0 && r.bottom > pane.top + 1 && r.top < pane.bottom - 1;
        })
        .map((div) => div.textContent ?? "");
    });
  }
  const undrawn = (page: Page) =>
    page.evaluate(
      () =>
        Array.from(document.querySelectorAll("#main-scrollview > div")).filter((d) => d.getClientRects().length === 0)
          .length,
    );
  const consecutive = (rows: string[]) =>
    rows.every((r, i) => i === 0 || Number(r.slice(1)) === Number(rows[i - 1]!.slice(1)) + 1);

  // 700 rows, 100 to a datagram: more than the display draws at its two ends.
  const ROWS = 700;
  const rowBlocks = (type: string) =>
    Array.from({ length: ROWS / 100 }, (_, b) =>
      first(type, 1000 + b, Array.from({ length: 100 }, (_, i) => `r${b * 100 + i}`).join("\r\n")),
    );

  it("leaves the lines waiting far below the pane undrawn, and shows every one in its turn as the text scrolls", async () => {
    // Steps of 5 ms: the text scrolls through all rows within seconds.
    const page = await openLoggedIn({ main_line_scroll: 50 }, 10);
    // Every row taken off the screen must have scrolled above the pane: lower
    // than the first row left in view.
    await page.evaluate(() => {
      const g = globalThis as unknown as { __early: string[] };
      g.__early = [];
      const view = document.getElementById("main-scrollview")!;
      const pane = document.getElementById("main-scrollview-container")!;
      new MutationObserver((records) => {
        const top = pane.getBoundingClientRect().top;
        const firstShown = Array.from(view.children).find(
          (d) => d.getClientRects().length > 0 && d.getBoundingClientRect().bottom > top,
        );
        const limit = Number((firstShown?.textContent ?? "r999999").slice(1));
        for (const r of records) {
          for (const n of r.removedNodes)
            if (Number((n.textContent ?? "").slice(1)) >= limit) g.__early.push(n.textContent ?? "");
        }
      }).observe(view, { childList: true });
    });
    // The blocks arrive together from a member already known (a new one's
    // first datagram waits for the answer to it), as from a member that sends
    // faster than the display scrolls: one by one, a loaded machine takes
    // longer to hand each over than the display to scroll through it, and
    // nothing waits. The most rows left undrawn at once is sampled at every
    // frame.
    await receive(page, B, first("D", 999, "r-1"));
    await waitForParagraphs(page, (p) => p.flat().includes("r-1"));
    await page.evaluate(
      ([sender, blocks]) => {
        const g = globalThis as unknown as { __mostUndrawn: number; __fakeHost: { emit(n: string, p: unknown): void } };
        g.__mostUndrawn = 0;
        const sample = () => {
          const rows = Array.from(document.querySelectorAll("#main-scrollview > div"));
          g.__mostUndrawn = Math.max(g.__mostUndrawn, rows.filter((d) => d.getClientRects().length === 0).length);
          requestAnimationFrame(sample);
        };
        requestAnimationFrame(sample);
        for (const message of blocks) g.__fakeHost.emit("received", { conntype: 6633, sender_ip: sender, message });
      },
      [B, rowBlocks("D")] as const,
    );
    await waitForParagraphs(page, (p) => p.flat().includes(`r${ROWS - 1}`));
    expect(
      await page.evaluate(() => (globalThis as unknown as { __mostUndrawn: number }).__mostUndrawn),
    ).toBeGreaterThan(0);
    // Sampled while it scrolls: the rows in the pane follow one another, with
    // none left out between the drawn ends, up to the last. How long the
    // scrolling takes is the machine's: the test's own time bounds it.
    const seen = new Set<string>();
    for (;;) {
      const rows = await rowsInPane(page);
      expect(consecutive(rows), rows.join(" ")).toBe(true);
      rows.forEach((r) => seen.add(r));
      const [textBottom, paneBottom] = await textBottomAndPaneBottom(page);
      if (rows.at(-1) === `r${ROWS - 1}` && textBottom <= paneBottom + 1) break;
      await page.waitForTimeout(20);
    }
    expect(await undrawn(page)).toBe(0);
    expect(await page.evaluate(() => (globalThis as unknown as { __early: string[] }).__early)).toEqual([]);
    // Rows pass in steps of one line, so a sample every 20 ms sees most.
    expect(seen.size).toBeGreaterThan(ROWS / 4);
    await page.context().close();
  }, 300_000);

  it("keeps a bounded number of lines waiting, dropping the oldest of them, when captions come far faster than it scrolls", async () => {
    const page = await openLoggedIn({}, HELD);
    const total = 2 * DRAWN_AT_EACH_END + MAX_WAITING_PARAGRAPHS + 500;
    for (let b = 0; b < total / 100; b++) {
      await receive(
        page,
        B,
        first("D", 1000 + b, Array.from({ length: 100 }, (_, i) => `r${b * 100 + i}`).join("\r\n")),
      );
    }
    await waitForParagraphs(page, (p) => p.flat().includes(`r${total - 1}`));
    await page.waitForTimeout(100);
    const rows = await page.evaluate(() =>
      Array.from(document.querySelectorAll("#main-scrollview > div"), (d) => d.textContent ?? ""),
    );
    expect(rows.length).toBe(2 * DRAWN_AT_EACH_END + MAX_WAITING_PARAGRAPHS);
    // What shows and the lines drawn after it stay, and the newest ones.
    const kept = [
      ...Array.from({ length: DRAWN_AT_EACH_END }, (_, i) => i),
      ...Array.from(
        { length: DRAWN_AT_EACH_END + MAX_WAITING_PARAGRAPHS },
        (_, i) => total - DRAWN_AT_EACH_END - MAX_WAITING_PARAGRAPHS + i,
      ),
    ];
    expect(rows).toEqual(kept.map((i) => `r${i}`));
    expect(consecutive(await rowsInPane(page))).toBe(true);
    await page.context().close();
  });

  it("jumps to the last line of a gross block of more rows than it draws at its ends", async () => {
    const page = await openLoggedIn({}, HELD);
    const rows = Array.from({ length: ROWS }, (_, i) => `r${i}`);
    await receive(page, B, first("G", 1000, rows.slice(0, 300).join("\r\n")));
    await receive(page, B, first("G", 1001, rows.slice(300).join("\r\n")));
    await waitForParagraphs(page, (p) => p.length === ROWS);
    await expect.poll(() => undrawn(page)).toBeGreaterThan(0);
    const [textBottom, paneBottom] = await textBottomAndPaneBottom(page);
    expect(Math.abs(textBottom - (paneBottom - 4))).toBeLessThan(1.5);
    const shown = await rowsInPane(page);
    expect(shown.at(-1)).toBe(`r${ROWS - 1}`);
    expect(consecutive(shown)).toBe(true);
    await page.context().close();
  });

  it("fits whole lines into the pane", async () => {
    const page = await openLoggedIn({ main_line_height: 130 });
    const [linePx, contentPx] = await page.evaluate(() => {
      const view = document.getElementById("main-scrollview")!;
      const pane = document.getElementById("main-scrollview-container")!;
      const style = getComputedStyle(pane);
      const content =
        pane.getBoundingClientRect().height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      return [parseFloat(getComputedStyle(view).lineHeight), content];
    });
    const lines = contentPx / linePx;
    expect(Math.abs(lines - Math.round(lines))).toBeLessThan(0.01);
    expect(Math.round(lines)).toBeGreaterThan(1);
    await page.context().close();
  });

  it("answers an IPtalk member's log-in and shows its captions, undo included, as text", async () => {
    const page = await openLoggedIn();
    const D = "10.213.0.4";
    const fromIptalk = (conntype: number, message: string) =>
      emitHostEvent(page, "received", { conntype, sender_ip: D, message });
    await fromIptalk(6722, `${D},はなこ,Req,1`);
    await fromIptalk(6711, "こんにちは、字幕です～");
    await fromIptalk(6711, "<i>取り消す行</i>");
    // IPtalk lines without a line end run on in one paragraph.
    expect(await waitForParagraphs(page, (p) => p[0]?.length === 2)).toEqual([
      ["こんにちは、字幕です～", "<i>取り消す行</i>"],
    ]);
    expect(await page.locator("#main-scrollview i").count()).toBe(0);
    await fromIptalk(6723, "undo");
    expect(await waitForParagraphs(page, (p) => p[0]?.length === 1)).toEqual([["こんにちは、字幕です～"]]);
    const answers = (await fakeHostState(page)).calls
      .filter((c) => c.cmd === "try_send_message")
      .flatMap((c) => c.args.transmits as { conntype: number; ip: string; message: string }[])
      .filter((t) => t.conntype !== 6633);
    expect(answers).toEqual([{ conntype: 6718, ip: D, message: `${OWN},${D},me,Ans` }]);
    await page.context().close();
  });
});
