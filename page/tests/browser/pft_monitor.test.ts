// The PFT monitor in the real page: the own editor's view as the caret
// moves, an IPtalk member's views as they arrive line by line, the rule
// exactly under the lines above (compared on the rendered rectangles), and
// a team of two pages where one member reads from its editor, sends a line
// and a long block, and the other sees the same captions and where the
// reader is.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { emitHostEvent, readUntil, screenshot } from "./support/browser_fixture";
import { openLoggedIn, openLoggedInTeam, useEntryFixture } from "./support/logged_in_page";
import { displayedParagraphs, waitForParagraphs } from "./support/main_display";

const SETTINGS = "/pftmon/settings.tv2";
const I = "10.213.0.9";

interface Shown {
  above: string;
  text: string;
  state: string;
}

function shown(page: Page): Promise<Shown> {
  return page.evaluate(() => ({
    above: document.getElementById("pftMon-above")!.textContent ?? "",
    text: document.getElementById("pftMon-log-text")!.textContent ?? "",
    state: document.getElementById("pftMon-state-text")!.textContent ?? "",
  }));
}

function waitForShown(page: Page, check: (s: Shown) => boolean): Promise<Shown> {
  return readUntil(() => shown(page), check);
}

// Where the rule lies against the shown lines: its top edge measured from
// the text's top, in line heights, and the glyph boxes of the last line
// above it and the first line below it.
function ruleGeometry(page: Page) {
  return page.evaluate(() => {
    const text = document.getElementById("pftMon-log-text")!;
    const above = document.getElementById("pftMon-above")!;
    const style = getComputedStyle(above);
    const lineHeight = parseFloat(getComputedStyle(text).lineHeight);
    const border = parseFloat(style.borderBottomWidth);
    const ruleTop = above.getBoundingClientRect().bottom - border;
    const textTop = text.getBoundingClientRect().top;
    const node = text.firstChild;
    const lines = (text.textContent ?? "").split("\n");
    const glyphs = (index: number): { top: number; bottom: number } | null => {
      const line = lines[index];
      if (node === null || line === undefined || line === "") return null;
      const start = lines.slice(0, index).reduce((n, l) => n + l.length + 1, 0);
      const range = document.createRange();
      range.setStart(node, start);
      range.setEnd(node, start + line.length);
      const r = range.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom };
    };
    const aboveText = above.textContent ?? "";
    const n = aboveText === "" ? 0 : aboveText.split("\n").length;
    return {
      border,
      linesAbove: (ruleTop - textTop) / lineHeight,
      lastAbove: n > 0 ? glyphs(n - 1) : null,
      firstBelow: glyphs(n),
      ruleTop,
      overlayColor: style.color,
    };
  });
}

// The rule lies exactly under `n` lines: n line heights below the text's
// top, between the glyphs of the lines around it.
async function expectRuleUnder(page: Page, n: number): Promise<void> {
  const g = await ruleGeometry(page);
  expect(g.border).toBe(2);
  expect(g.overlayColor).toBe("rgba(0, 0, 0, 0)");
  expect(Math.abs(g.linesAbove - n)).toBeLessThan(0.02);
  if (g.lastAbove !== null) expect(g.lastAbove.bottom).toBeLessThanOrEqual(g.ruleTop + 0.5);
  if (g.firstBelow !== null) expect(g.firstBelow.top).toBeGreaterThanOrEqual(g.ruleTop - 0.5);
}

async function typeInto(page: Page, n: number, text: string): Promise<void> {
  await page.locator(`#pft${n}-text`).fill(text);
  await page.evaluate((i) => {
    const area = document.getElementById(`pft${i}-text`) as HTMLTextAreaElement;
    area.focus();
    area.setSelectionRange(0, 0);
  }, n);
}

describe("the PFT monitor", () => {
  const env = useEntryFixture("tests/browser/pft_entry.ts");

  it("follows the own editor's caret with the rule under the lines above, also at the top and under an empty line", async () => {
    const page = await openLoggedIn(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12, pftmon_font_size: 14 },
    });
    expect(await shown(page)).toEqual({ above: "", text: "", state: "" });
    await typeInto(page, 1, ["one", "two", "three", "four", "five", "six 字幕", "seven", "eight"].join("\n"));
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowDown");
    const view = await waitForShown(page, (s) => s.above.startsWith("two"));
    expect(view).toEqual({
      above: "two\nthree\nfour\nfive",
      text: "two\nthree\nfour\nfive\nsix 字幕\nseven\neight",
      state: "me's Pre-Formatted Text",
    });
    await expectRuleUnder(page, 4);
    await screenshot(page, "pft_monitor.png");

    await page.keyboard.press("Control+Home");
    expect(await waitForShown(page, (s) => s.above === "")).toMatchObject({
      above: "",
      text: "one\ntwo\nthree\nfour\nfive\nsix 字幕\nseven\neight",
    });
    await expectRuleUnder(page, 0);

    // Lines above that end with an empty line: the rule under that line.
    await typeInto(page, 1, "a\n\nb");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    expect(await waitForShown(page, (s) => s.text === "a\n\nb")).toMatchObject({ above: "a\n ", text: "a\n\nb" });
    await expectRuleUnder(page, 2);
    await page.context().close();
  });

  it("shows where F1 and Shift+F1 left the caret once their keys are released", async () => {
    const page = await openLoggedIn(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12 },
      animationRate: 0,
    });
    const lines = [
      "<- opening",
      "first line",
      "block one",
      "<- not sent",
      "block two",
      "`@",
      "after the block",
      "last",
    ];
    await typeInto(page, 1, lines.join("\n"));
    // The line after each caret line that the keys leave, and what the monitor then shows.
    const steps: [string, number][] = [
      ["F1", 1],
      ["F1", 2],
      ["Shift+F1", 6],
    ];
    for (const [key, caretLine] of steps) {
      await page.keyboard.press(key);
      const above = lines.slice(Math.max(0, caretLine - 4), caretLine).join("\n");
      const text = lines.slice(Math.max(0, caretLine - 4)).join("\n");
      expect(await waitForShown(page, (s) => s.above === above && s.text === text), `after ${key}`).toMatchObject({
        above,
        text,
      });
    }
    expect(await displayedParagraphs(page)).toEqual([["first line"], ["block one"], ["block two"]]);
    await page.context().close();
  });

  it("shows an IPtalk member's views as text as their lines arrive, the lines below staying until the member's own come", async () => {
    const page = await openLoggedIn(env(), { settingsPath: SETTINGS, settings: { main_font_size: 12 } });
    const fromIptalk = (conntype: number, message: string) =>
      emitHostEvent(page, "received", { conntype, sender_ip: I, message });
    await typeInto(page, 1, "mine\nalso mine");
    await page.keyboard.press("ArrowDown");
    await waitForShown(page, (s) => s.above === "mine");

    await fromIptalk(6722, `${I},<i>ipt</i>,Req,1`);
    await fromIptalk(6735, "$消去$");
    await fromIptalk(6735, "上の行");
    await fromIptalk(6735, "<b>bold?</b>");
    let view = await waitForShown(page, (s) => s.above.includes("bold"));
    expect(view).toEqual({
      above: "上の行\n<b>bold?</b>",
      text: "mine\nalso mine",
      state: "<i>ipt</i>'s Pre-Formatted Text",
    });

    await fromIptalk(6734, "$消去$");
    await fromIptalk(6734, "今の行");
    await fromIptalk(6734, "$改行$");
    await fromIptalk(6734, "次の行");
    view = await waitForShown(page, (s) => s.text.endsWith("次の行"));
    expect(view.text).toBe("上の行\n<b>bold?</b>\n今の行\n \n次の行");
    expect(await page.locator("#pftMon-container b, #pftMon-container i").count()).toBe(0);
    await expectRuleUnder(page, 2);

    // Ctrl+T focuses the pane, Ctrl+A then selects the shown text only.
    await page.keyboard.press("Control+t");
    await page.keyboard.press("Control+a");
    expect(await page.evaluate(() => window.getSelection()?.toString())).toBe(view.text);
    await page.context().close();
  });

  it("shows one member's line and long block on both displays alike, and the reader's place on the other's monitor", async () => {
    const team = await openLoggedInTeam(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12 },
      animationRate: 0,
    });
    const a = team.member("A").page;
    const b = team.member("B").page;
    // 19 long lines and the delimiter: a block far beyond one datagram.
    const long = Array.from({ length: 19 }, (_, i) => `${i} `.padEnd(3000, i % 2 === 0 ? "字" : "x"));
    const after = ["after 1", "after 2", "after 3", "after 4", "after 5"];
    await typeInto(a, 1, ["opening line", ...long, "`@", ...after].join("\n"));
    await a.keyboard.press("F1");
    await a.keyboard.press("Shift+F1");
    // Some 270 datagrams, each a block for B to draw.
    await team.delivered(60_000);
    // The block in pieces, each shown as a paragraph of its own.
    const all = (p: string[][]) => p.map((d) => d.join("")).join("");
    const expected = ["opening line", ...long].join("");
    const onA = await waitForParagraphs(a, (p) => all(p) === expected);
    expect(all(onA)).toBe(expected);
    expect(onA[0]).toEqual(["opening line"]);
    expect(await waitForParagraphs(b, (p) => JSON.stringify(p) === JSON.stringify(onA))).toEqual(onA);
    expect(team.sent.length).toBeGreaterThan(20);
    for (const d of team.sent) expect(d.message.length * 2).toBeLessThanOrEqual(1470);

    // B's monitor: where A reads now, under A's name. B knows the name once
    // a heartbeat of A's has come (A's log-in may have come before B's).
    const names = () =>
      b.evaluate(() =>
        Array.from((document.getElementById("monitor-table") as HTMLTableElement).rows)
          .slice(1)
          .map((row) => row.cells[0]?.textContent ?? ""),
      );
    expect(await readUntil(names, (n) => n.includes("A"), 10_000)).toContain("A");
    for (let i = 0; i < 4; i++) await a.keyboard.press("ArrowDown");
    await team.delivered();
    const view = await waitForShown(b, (s) => s.text.includes("after 5"));
    // The native lines below end with a line end of their own.
    expect(view).toEqual({
      above: after.slice(0, 4).join("\n"),
      text: after.join("\n") + "\n",
      state: "A's Pre-Formatted Text",
    });
    await expectRuleUnder(b, 4);
    expect(await displayedParagraphs(b)).toEqual(onA);
    await team.close();
    // Two pages open one after the other: more than the usual bound.
  }, 300_000);
});
