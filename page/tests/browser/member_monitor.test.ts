// The member monitor in the real page: members entered by their datagrams
// (raised as "received" events by the fake host), names as text, the end of
// a long input in the table's font, the complement counts, the state column
// under a controlled clock with the lost colour, row moves, and column
// widths kept in the settings.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Config } from "../../scripts/frame/config";
import type { MonitorHook } from "./monitor_entry";
import { emitHostEvent, fakeHostState, mouseDrag, readUntil, screenshot } from "./support/browser_fixture";
import { callPageHook } from "./support/page_hook";
import { waitForSettings } from "./support/settings_dialog";
import {
  first,
  item,
  openLoggedIn as openLoggedInPage,
  receiveNative as receive,
  useEntryFixture,
} from "./support/logged_in_page";

const B = "10.213.0.2";
const C = "10.213.0.3";
const D = "10.213.0.4";
const I = "10.213.0.9";
const SETTINGS = "/monitor/settings.tv2";
const SAVED = "/monitor/saved.tv2";
const OTHER = "/monitor/other.tv2";
const HIDDEN = "/monitor/hidden.tv2";
const START = Date.UTC(2026, 0, 5, 9, 0, 0);

// Calls one method of the page's monitor hook.
function callHook<K extends keyof MonitorHook>(page: Page, name: K, ...args: Parameters<MonitorHook[K]>) {
  return callPageHook<MonitorHook, K>(page, "__monitorTest", name, ...args);
}

interface Row {
  cells: string[];
  title: string;
}

function rows(page: Page): Promise<Row[]> {
  return page.evaluate(() =>
    Array.from((document.getElementById("monitor-table") as HTMLTableElement).rows)
      .slice(1)
      .map((row) => ({
        cells: Array.from(row.cells).map((c) => c.textContent ?? ""),
        title: row.cells[2]?.title ?? "",
      })),
  );
}

// Waits (bounded) until the rows satisfy the check; returns the last seen.
function waitForRows(page: Page, check: (r: Row[]) => boolean): Promise<Row[]> {
  return readUntil(() => rows(page), check);
}

const background = (page: Page) =>
  page.evaluate(() => getComputedStyle(document.getElementById("monitor-body")!).backgroundColor);

// How an input cell's text fits the cell, measured in the cell's own font:
// whether the text shown fits, and whether one more character of the input
// would have fitted too.
function inputFit(page: Page, row: number, input: string): Promise<{ fits: boolean; oneMoreFits: boolean }> {
  return page.evaluate(
    ([r, text]) => {
      const cell = (document.getElementById("monitor-table") as HTMLTableElement).rows[r]!.cells[1]!;
      const shown = cell.textContent ?? "";
      const style = getComputedStyle(cell);
      const content =
        cell.getBoundingClientRect().width -
        ["paddingLeft", "paddingRight", "borderLeftWidth", "borderRightWidth"].reduce(
          (sum, key) => sum + parseFloat(style[key as "paddingLeft"]),
          0,
        );
      const probe = document.createElement("span");
      probe.style.cssText = "position:absolute;left:-20000px;top:0;white-space:nowrap";
      probe.style.font = style.font;
      document.body.appendChild(probe);
      const widthOf = (t: string) => {
        probe.textContent = t;
        return probe.getBoundingClientRect().width;
      };
      const result = {
        fits: widthOf(shown) <= content,
        oneMoreFits: widthOf(text.slice(-(shown.length + 1))) <= content,
      };
      probe.remove();
      return result;
    },
    [row, input] as const,
  );
}

describe("the member monitor in the page", () => {
  const env = useEntryFixture("tests/browser/monitor_entry.ts");

  // Opens the page with the monitor hook in place of the page script and
  // logs in on channel 1, group A; with `clock`, the page's time is
  // Playwright's fake clock, running until the test pauses it.
  function openLoggedIn(settings: Partial<Config> = {}, clock = false, files: Record<string, string> = {}) {
    return openLoggedInPage(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12, ...settings },
      host: { files, saveAnswers: [SAVED], openAnswers: [OTHER, SAVED, HIDDEN] },
      prepare: async (context) => {
        if (clock) await context.clock.install({ time: START });
      },
    });
  }

  it("shows each member's name as text and the longest end of its input that fits, in the table's font", async () => {
    const page = await openLoggedIn({ monitor_font_size: 10 });
    const headers = await page.evaluate(() =>
      Array.from((document.getElementById("monitor-table") as HTMLTableElement).rows[0]!.cells).map(
        (c) => c.textContent,
      ),
    );
    expect(headers).toEqual(["name", "current input window", "connect", "IP address"]);

    await receive(page, B, first("L", 1000, "<b>bee</b>"));
    await receive(page, C, first("L", 1000, ""));
    const input = "字幕をつけています、".repeat(8) + "and the end of it";
    await receive(page, B, first("M", 1100, input));
    let shown = await waitForRows(page, (r) => r.length === 2 && r[0]!.cells[1] !== "");
    expect(shown.map((r) => [r.cells[0], r.cells[2], r.cells[3]])).toEqual([
      ["<b>bee</b>", "OK", B],
      [C, "OK", C],
    ]);
    expect(await page.locator("#monitor-table b").count()).toBe(0);
    const tail = shown[0]!.cells[1]!;
    expect(tail.length).toBeLessThan(input.length);
    expect(input.endsWith(tail)).toBe(true);
    expect(await inputFit(page, 1, input)).toEqual({ fits: true, oneMoreFits: false });
    await screenshot(page, "member_monitor_rows.png");

    // A huge input costs no more than a short one and shows its end alike.
    const huge = "長".repeat(20_000) + " the last words";
    await callHook(page, "update", { conntype: 6722, ip: I, lastUpdate: 0, input: huge }, "M");
    expect((await rows(page))[2]!.cells[1]).toMatch(/長 the last words$/);
    expect(await inputFit(page, 3, huge)).toEqual({ fits: true, oneMoreFits: false });

    // A larger font fits a shorter end, again the longest that fits.
    await callHook(page, "applySettings", { monitor_font_size: 16 });
    shown = await rows(page);
    expect(shown[0]!.cells[1]!.length).toBeLessThan(tail.length);
    expect(input.endsWith(shown[0]!.cells[1]!)).toBe(true);
    expect(await inputFit(page, 1, input)).toEqual({ fits: true, oneMoreFits: false });
    await page.context().close();
  });

  it("shows each header whole at the default widths, in every language", async () => {
    const page = await openLoggedIn();
    // How far each header's text reaches beyond its cell, in px.
    const overflow = () =>
      page.evaluate(() =>
        Array.from((document.getElementById("monitor-table") as HTMLTableElement).rows[0]!.cells).map((cell) => {
          const text = cell.firstElementChild!.getBoundingClientRect();
          const box = cell.getBoundingClientRect();
          return Math.max(0, Math.round(text.right - box.right), Math.round(box.left - text.left));
        }),
      );
    for (const locale of ["en", "ja", "th"]) {
      await page.keyboard.press("Control+y");
      await waitForSettings(page);
      await page.selectOption("#config_misc_locale", locale);
      await page.keyboard.press("Escape");
      await expect.poll(overflow, { message: locale }).toEqual([0, 0, 0, 0]);
      await screenshot(page, `member_monitor_headers_${locale}.png`);
    }
    await page.context().close();
  });

  it("counts each member's received and filled-in messages, and drops a member that logs off", async () => {
    const page = await openLoggedIn();
    await receive(page, B, first("L", 1000, "bee"));
    await receive(page, C, first("L", 1000, "cee"));
    // One caption received, then one whose history item fills a lost one in.
    await receive(page, B, first("D", 2000, "one"));
    await receive(
      page,
      B,
      first("D", 4000, "three") + item(B, 4000, 4000, "D", 0, "three") + item(B, 3000, 4000, "D", 0, "two"),
    );
    let shown = await waitForRows(page, (r) => r[0]?.title === "Complements:1/3");
    expect(shown.map((r) => r.title)).toEqual(["Complements:1/3", "Complements:0/0"]);

    // A log-off takes the member out.
    await receive(page, B, first("F", 5000, ""));
    shown = await waitForRows(page, (r) => r.length === 1);
    expect(shown.map((r) => r.cells[0])).toEqual(["cee"]);
    await page.context().close();
  });

  it("counts a silent member's seconds in tens, takes the lost colour from 10 on, and never for IPtalk", async () => {
    const page = await openLoggedIn({}, true);
    const normal = await background(page);
    expect(normal).toBe("rgb(0, 0, 0)");
    await page.clock.pauseAt(START + 60_000);
    await receive(page, B, first("L", 1000, "bee"));
    await emitHostEvent(page, "received", { conntype: 6722, sender_ip: I, message: `${I},iptalk,Req,1` });
    const states = async () => (await rows(page)).map((r) => r.cells[2]);
    await waitForRows(page, (r) => r.length === 2);
    expect(await states()).toEqual(["OK", ""]);

    // The refresh runs each second, so each step below ends with one refresh
    // in its last second.
    const steps: [number, string, string][] = [
      [9_900, "OK", normal],
      [11_000, "10", "rgb(0, 128, 128)"],
      [19_900, "10", "rgb(0, 128, 128)"],
      [21_000, "20", "rgb(0, 128, 128)"],
    ];
    let elapsed = 0;
    for (const [at, state, colour] of steps) {
      await page.clock.runFor(at - elapsed);
      elapsed = at;
      expect([at, await states(), await background(page)]).toEqual([at, [state, ""], colour]);
    }
    // Heard from again: "OK" and the pane's own colour at the next refresh.
    await receive(page, B, first("M", 2000, "back"));
    await page.clock.runFor(1000);
    expect([await states(), await background(page)]).toEqual([["OK", ""], normal]);
    expect((await rows(page))[1]!.title).toBe("Complements:0/0");
    await page.context().close();
  });

  it("moves a member row up or down from the menu of that row only, and focuses on a click", async () => {
    const page = await openLoggedIn();
    for (const [ip, name] of [
      [B, "bee"],
      [C, "cee"],
      [D, "dee"],
    ] as const) {
      await receive(page, ip, first("L", 1000, name));
    }
    await waitForRows(page, (r) => r.length === 3);
    const names = async () => (await rows(page)).map((r) => r.cells[0]);
    // Each right click opens the application menu; Esc closes it again.
    const rightClick = async (selector: string) => {
      await page.locator(selector).click({ button: "right" });
      await page.keyboard.press("Escape");
      return callHook(page, "lastMenu");
    };
    const rightClickRow = (n: number) => rightClick(`#monitor-table tr:nth-child(${n + 1})`);

    expect(await rightClickRow(0)).toEqual({ clicked: true, items: [] });
    expect(await rightClickRow(1)).toEqual({ clicked: true, items: ["monitor-row-down"] });
    await callHook(page, "moveDown");
    expect(await names()).toEqual(["cee", "bee", "dee"]);
    expect(await rightClickRow(2)).toEqual({ clicked: true, items: ["monitor-row-up", "monitor-row-down"] });
    expect(await rightClickRow(3)).toEqual({ clicked: true, items: ["monitor-row-up"] });
    await callHook(page, "moveUp");
    expect(await names()).toEqual(["cee", "dee", "bee"]);
    // The header's menu forgets the row of the menu before it.
    await rightClickRow(3);
    await rightClickRow(0);
    await callHook(page, "moveUp");
    await callHook(page, "moveDown");
    expect(await names()).toEqual(["cee", "dee", "bee"]);
    // A right click outside the pane offers nothing.
    expect(await rightClick("#main-display-area")).toEqual({ clicked: false, items: [] });

    const focused = () =>
      page.evaluate(() => Array.from(document.querySelectorAll(".titlebar-in-focus")).map((t) => t.id));
    await page.locator("#monitor-table tr").nth(2).click();
    expect(await focused()).toEqual(["monitor-titlebar"]);
    await page.keyboard.press("Control+i");
    expect(await focused()).toEqual(["input-titlebar"]);
    await page.keyboard.press("Control+m");
    expect(await focused()).toEqual(["monitor-titlebar"]);
    await page.context().close();
  });

  it("keeps dragged column widths in the settings, and applies the widths of settings loaded later", async () => {
    const other = {
      monitor_column_name_width: 20,
      monitor_column_input_width: 40,
      monitor_column_state_width: 20,
      monitor_column_ip_width: 20,
    };
    const page = await openLoggedIn({}, false, {
      [OTHER]: JSON.stringify(other),
      [HIDDEN]: JSON.stringify({ monitor_show: false }),
    });
    await receive(page, B, first("L", 1000, "bee"));
    await waitForRows(page, (r) => r.length === 1);
    // An input that fills the column, and one that fits it whole, follow
    // every width the column takes.
    const long = "captions-that-a-member-goes-on-typing-".repeat(6) + "on";
    await receive(page, C, first("L", 1000, "sea"));
    await receive(page, B, first("M", 1100, long));
    await receive(page, C, first("M", 1100, "short words"));
    await waitForRows(page, (r) => r.length === 2 && r[0]!.cells[1] !== "");
    const inputsFit = async () => {
      expect(await inputFit(page, 1, long)).toEqual({ fits: true, oneMoreFits: false });
      expect((await rows(page))[1]!.cells[1]).toBe("short words");
    };
    await inputsFit();
    const columnWidths = () =>
      page.evaluate(() => {
        const table = document.getElementById("monitor-table") as HTMLTableElement;
        const total = table.getBoundingClientRect().width;
        const gutter = document.getElementById("monitor-table__column_gutter0")!;
        const cells = Array.from(table.rows[0]!.cells).map((c) => c.getBoundingClientRect());
        return {
          percents: cells.map((c) => Math.round((100 * c.width) / total)),
          gutterAtBoundary: Math.abs(gutter.getBoundingClientRect().left + 6 - cells[1]!.left) < 1.5,
        };
      });
    expect(await columnWidths()).toEqual({ percents: [15, 50, 10, 25], gutterAtBoundary: true });

    const gutter = (await page.locator("#monitor-table__column_gutter0").boundingBox())!;
    const from = { x: gutter.x + gutter.width / 2, y: gutter.y + gutter.height / 2 };
    await mouseDrag(page, from, { x: from.x + 80, y: from.y });
    const dragged = await callHook(page, "columnWidths");
    expect(dragged[0]).toBeGreaterThan(15);
    expect(dragged[1]).toBeLessThan(50);
    expect(dragged.slice(2)).toEqual([10, 25]);
    await expect.poll(async () => (await inputFit(page, 1, long)).fits).toBe(true);
    await inputsFit();

    await page.keyboard.press("Control+s");
    await expect
      .poll(async () => (await fakeHostState(page)).files[SAVED])
      .toContain(`"monitor_column_name_width":${dragged[0]},"monitor_column_input_width":${dragged[1]},`);

    // Loading other settings applies their widths; loading the saved file
    // brings the dragged widths back.
    await page.keyboard.press("Control+o");
    await expect.poll(async () => (await columnWidths()).percents).toEqual([20, 40, 20, 20]);
    expect((await columnWidths()).gutterAtBoundary).toBe(true);
    await expect.poll(async () => (await inputFit(page, 1, long)).fits).toBe(true);
    await inputsFit();
    await page.keyboard.press("Control+o");
    await expect.poll(async () => (await columnWidths()).percents).toEqual(dragged);
    expect((await columnWidths()).gutterAtBoundary).toBe(true);

    // Settings that hide the pane hide it; a hidden pane takes no focus.
    await page.keyboard.press("Control+o");
    const holder = () => page.evaluate(() => document.getElementById("monitor-container")!.parentElement!.id);
    await expect.poll(holder).toBe("tavuro-container-hidden");
    await page.keyboard.press("Control+m");
    expect(await page.locator("#monitor-titlebar.titlebar-in-focus").count()).toBe(0);
    await page.context().close();
  });
});
