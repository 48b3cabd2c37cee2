// The function-key pane, the log pane and the exit logs in the real page:
// the texts go to the settings when a field loses the focus and come back
// from a settings file; the log pane shows what the display showed when it
// was opened; closing the window writes the display and chat logs.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeHostCall, FakeHostOptions } from "./fake_host";
import { emitHostEvent, fakeHostState, screenshot } from "./support/browser_fixture";
import { first, openLoggedIn as openLoggedInPage, receiveNative, useEntryFixture } from "./support/logged_in_page";
import { waitForParagraphs } from "./support/main_display";

const SETTINGS = "/fkey/settings.tv2";
const FIELDS = ["#fkey01", "#fkey02", "#fkey03", "#fkey04", "#fkey05", "#fkey06", "#fkey07", "#fkey11", "#fkey12"];

function fieldTexts(page: Page): Promise<string[]> {
  return page.evaluate((ids) => ids.map((id) => document.querySelector<HTMLInputElement>(id)!.value), FIELDS);
}

// The settings file that the page's last save wrote.
async function savedSettings(page: Page, path: string): Promise<Record<string, unknown>> {
  await page.waitForFunction((p) => {
    const host = (globalThis as unknown as { __fakeHost: { state: { files: Record<string, string> } } }).__fakeHost;
    return host.state.files[p] !== undefined;
  }, path);
  return JSON.parse((await fakeHostState(page)).files[path]!) as Record<string, unknown>;
}

describe("the function keys in the page", () => {
  const env = useEntryFixture("tests/browser/caption_entry.ts");

  function openLoggedIn(settings: Record<string, unknown> = {}, host: FakeHostOptions = {}): Promise<Page> {
    return openLoggedInPage(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12, main_line_scroll: 60, ...settings },
      host,
    });
  }

  it("stores the texts when a field loses the focus, so the next settings save writes them", async () => {
    const page = await openLoggedIn({}, { saveAnswers: ["/fkey/saved.tv2"] });
    await page.keyboard.press("Control+f");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("fkey01");
    await page.click("#fkey03");
    await page.keyboard.type("ありがとうございました");
    await page.click("#fkey12");
    await page.keyboard.type("<b>拍手</b>");
    // Focus leaves the field for the input pane.
    await page.keyboard.press("Control+i");
    await page.keyboard.press("Control+s");
    const saved = await savedSettings(page, "/fkey/saved.tv2");
    expect(saved.fkey_texts).toEqual(["", "", "ありがとうございました", "", "", "", "", "", "<b>拍手</b>"]);
    await page.context().close();
  });

  it("puts the settings' texts into the fields, a shorter list leaving the other fields as they were", async () => {
    const page = await openLoggedIn(
      {
        fkey_texts: ["one", "two", "three", "four", "five", "six", "seven", "eleven", "twelve"],
        fkey_font_size: 20,
        fkey_font_bold: true,
        fkey_color_text: "#ffff00",
        fkey_color_background: "#000080",
      },
      { openAnswers: ["/fkey/three.tv2"], files: { "/fkey/three.tv2": JSON.stringify({ fkey_texts: ["a", "b", "c"] }) } },
    );
    expect(await fieldTexts(page)).toEqual(["one", "two", "three", "four", "five", "six", "seven", "eleven", "twelve"]);
    const looks = await page.evaluate(() =>
      ["#fkey05", "#fkey-table .fkey-label", "#fkey-table .fkey-literal"].map((s) => {
        const style = getComputedStyle(document.querySelector(s)!);
        return [style.fontSize, style.fontWeight, style.color, style.backgroundColor];
      }),
    );
    for (const look of looks) expect(look).toEqual(["26.6667px", "700", "rgb(255, 255, 0)", "rgb(0, 0, 128)"]);
    await screenshot(page, "fkey_pane.png");
    await page.keyboard.press("Control+o");
    await page.waitForFunction(() => document.querySelector<HTMLInputElement>("#fkey01")!.value === "a");
    expect(await fieldTexts(page)).toEqual(["a", "b", "c", "four", "five", "six", "seven", "eleven", "twelve"]);
    await page.context().close();
  });
});

describe("the log pane and the exit logs in the page", () => {
  const env = useEntryFixture("tests/browser/log_entry.ts");
  const B = "10.213.0.2";
  const LOG_TEXT = "#log-text-area";

  function openLoggedIn(settings: Record<string, unknown> = {}, host: FakeHostOptions = {}): Promise<Page> {
    return openLoggedInPage(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 14, main_line_scroll: 100_000, main_color_text: "#00ff00", ...settings },
      host,
    });
  }

  const showLog = (page: Page) =>
    page.evaluate(() => (globalThis as unknown as { __logTest: { show(): Promise<void> } }).__logTest.show());
  const logText = (page: Page) => page.evaluate((s) => document.querySelector<HTMLTextAreaElement>(s)!.value, LOG_TEXT);

  // Closes the window as the user does and gives the host's calls once the
  // page has asked the window to close.
  async function closeWindow(page: Page): Promise<FakeHostCall[]> {
    await emitHostEvent(page, "window.close_requested", {});
    await page.waitForFunction(() => (globalThis as unknown as { __fakeHost: { state: { closed: boolean } } }).__fakeHost.state.closed);
    return (await fakeHostState(page)).calls;
  }

  it("shows the text of the moment it was opened, on the main display's place, and again the newer text", async () => {
    const page = await openLoggedIn({ main_x: 10, main_y: 5, main_w: 50, main_h: 40 });
    await receiveNative(page, B, first("D", 1000, "<b>first</b>"));
    await receiveNative(page, B, first("D", 2000, "second"));
    expect(await waitForParagraphs(page, (p) => p.length === 2)).toEqual([["<b>first</b>"], ["second"]]);
    await showLog(page);
    expect(await logText(page)).toBe("<b>first</b>\nsecond\n");
    const look = await page.evaluate((s) => {
      const area = document.querySelector(s)!;
      const box = document.getElementById("log-container")!.getBoundingClientRect();
      const style = getComputedStyle(area);
      return {
        parent: document.getElementById("log-container")!.parentElement!.id,
        focused: document.activeElement === area,
        rect: [box.left, box.top, box.width, box.height].map(Math.round),
        font: [style.fontSize, style.color],
      };
    }, LOG_TEXT);
    expect(look).toMatchObject({ focused: true, rect: [100, 35, 500, 280], font: ["18.6667px", "rgb(0, 255, 0)"] });
    expect(look.parent).not.toBe("tavuro-container-hidden");
    await screenshot(page, "log_pane.png");

    // Later captions wait for the next opening.
    await receiveNative(page, B, first("D", 3000, "third"));
    expect(await waitForParagraphs(page, (p) => p.length === 3)).toEqual([["<b>first</b>"], ["second"], ["third"]]);
    expect(await logText(page)).toBe("<b>first</b>\nsecond\n");
    await page.click("#log-go-bottom");
    expect(await page.evaluate((s) => document.querySelector<HTMLTextAreaElement>(s)!.selectionStart, LOG_TEXT)).toBe(20);
    await page.click("#log-go-top");
    expect(await page.evaluate((s) => document.querySelector<HTMLTextAreaElement>(s)!.selectionStart, LOG_TEXT)).toBe(0);
    await showLog(page);
    expect(await logText(page)).toBe("<b>first</b>\nsecond\nthird\n");
    await page.click("#log-close");
    expect(await page.evaluate(() => document.getElementById("log-container")!.parentElement!.id)).toBe("tavuro-container-hidden");
    await page.context().close();
  });

  it("writes the display and chat logs at closing, into the log folder or else Documents/tavuro2, and nothing for an empty log", async () => {
    const written = (calls: FakeHostCall[]) =>
      calls
        .filter((c) => c.cmd === "save_text_file" || c.cmd === "fs.write_text_file")
        .map((c) => {
          const file = (c.args.file ?? c.args) as { path: string; text: string; encoding?: string };
          return { cmd: c.cmd, path: file.path, base: c.args.base, encoding: file.encoding, text: file.text };
        });

    // A log folder that cannot be written: both logs go to Documents.
    const page = await openLoggedIn(
      { misc_log_path: "/read-only/" },
      { answers: { save_text_file: { err: "save_text_file|PermissionDenied|read-only file system" } } },
    );
    await receiveNative(page, B, first("D", 1000, "a caption"));
    await receiveNative(page, B, first("C", 1500, "a chat line"));
    expect(await waitForParagraphs(page, (p) => p.length === 1)).toEqual([["a caption"]]);
    const calls = await closeWindow(page);
    const files = written(calls);
    expect(files.map((f) => [f.cmd, f.path, f.base])).toEqual([
      ["save_text_file", expect.stringMatching(/^\/read-only\/log_\d{8}_\d{6}_display\.log$/), undefined],
      ["fs.write_text_file", expect.stringMatching(/^tavuro2\/log_\d{8}_\d{6}_display\.log$/), "document"],
      ["save_text_file", expect.stringMatching(/^\/read-only\/log_\d{8}_\d{6}_chat\.log$/), undefined],
      ["fs.write_text_file", expect.stringMatching(/^tavuro2\/log_\d{8}_\d{6}_chat\.log$/), "document"],
    ]);
    expect(files[0]!.encoding).toBe("utf-8");
    expect(files[1]!.path.slice(8, 23)).toBe(files[3]!.path.slice(8, 23));
    expect(files[1]!.text).toMatch(/^# tavuro2 0\.29\.0 starts \(.+\)\n\na caption\n\n# tavuro2 0\.29\.0 finishes \(.+\)\n$/);
    expect(files[3]!.text).toMatch(/^# tavuro2 0\.29\.0 starts \(.+\)\n\n\d{6}\.\d{3} a chat line\n\n# tavuro2 0\.29\.0 finishes \(.+\)\n$/);
    expect(calls.some((c) => c.cmd === "fs.mkdir" && c.args.path === "tavuro2" && c.args.base === "document")).toBe(true);
    const messages = (await fakeHostState(page)).logs.map((l) => l.message);
    expect(messages.slice(-1)).toEqual(["finalize finished."]);
    expect(messages.filter((m) => m.startsWith("Failure in saving"))).toEqual([]);
    await page.context().close();

    // Nothing shown and no chat: no file at all, and the window closes.
    const empty = await openLoggedIn();
    expect(written(await closeWindow(empty))).toEqual([]);
    await empty.context().close();
  });
});
