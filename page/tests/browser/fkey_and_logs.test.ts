// The function-key pane in the real page: the texts go to the settings when
// a field loses the focus and come back from a settings file.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeHostOptions } from "./fake_host";
import { fakeHostState, screenshot } from "./support/browser_fixture";
import { openLoggedIn as openLoggedInPage, useEntryFixture } from "./support/logged_in_page";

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
