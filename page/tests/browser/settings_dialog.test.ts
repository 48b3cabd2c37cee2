// The settings dialog in Chromium against the fake host, driven by keys and
// clicks: each section opened from where the user opens it, changes applied
// at once to what shows them (and only valid ones), settings files opened
// and saved through the host's file dialogs, the default file, the reset,
// and the log folder.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeHostOptions } from "./fake_host";
import { fakeHostState, mouseDrag, screenshot } from "./support/browser_fixture";
import { useBrowserFixture } from "./support/logged_in_page";
import { waitForSettings } from "./support/settings_dialog";

const SAVED = ["/out/1.tv2", "/out/2.tv2", "/out/3.tv2", "/out/4.tv2"];
const DEFAULT_FILE = "/home/user/.config/tavuro2/tavuro2.tv2";

const SECTIONS = ["general", "main", "input", "chat", "monitor", "pft", "pftmon", "fkey"];

async function isOpen(page: Page): Promise<boolean> {
  return page.evaluate(() => (document.getElementById("config") as HTMLDialogElement).open);
}

// The section whose radio is checked and the item areas on screen.
function shownSection(page: Page): Promise<{ checked: string[]; shown: string[] }> {
  return page.evaluate((sections) => {
    const radio = (s: string) => document.getElementById(`config-menu-${s}`) as HTMLInputElement;
    const area = (s: string) => document.getElementById(`config-items-${s}`)!;
    return {
      checked: sections.filter((s) => radio(s).checked),
      shown: sections.filter((s) => area(s).offsetParent !== null),
    };
  }, SECTIONS);
}

// Types into a field as the user does, after emptying it.
async function typeInto(page: Page, id: string, text: string): Promise<void> {
  await page.locator(`#${id}`).fill("");
  await page.locator(`#${id}`).focus();
  await page.keyboard.type(text);
}

// The settings written to a file of the fake host, once it is there.
async function writtenSettings(page: Page, path: string): Promise<Record<string, unknown>> {
  await page.waitForFunction(
    (p) =>
      p in
      (globalThis as unknown as { __fakeHost: { state: { files: Record<string, string> } } }).__fakeHost.state.files,
    path,
    { timeout: 15000 },
  );
  return JSON.parse((await fakeHostState(page)).files[path]!) as Record<string, unknown>;
}

// "Save" with the next answer of the save dialog; gives the written settings.
async function saveSettings(page: Page, path: string): Promise<Record<string, unknown>> {
  await page.click("#config-save");
  return writtenSettings(page, path);
}

interface Rgb {
  r: number;
  g: number;
  b: number;
}

// The pixels of a rectangle of the page as it is drawn, row by row.
async function pixelsOf(page: Page, clip: { x: number; y: number; width: number; height: number }): Promise<Rgb[][]> {
  const png = (await page.screenshot({ clip })).toString("base64");
  return page.evaluate(async (data) => {
    const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
    const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d")!;
    context.drawImage(bitmap, 0, 0);
    const { data: bytes } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    return Array.from({ length: bitmap.height }, (_, y) =>
      Array.from({ length: bitmap.width }, (_, x) => {
        const i = (y * bitmap.width + x) * 4;
        return { r: bytes[i]!, g: bytes[i + 1]!, b: bytes[i + 2]! };
      }),
    );
  }, png);
}

// WCAG's contrast ratio of two colours.
function contrast(a: Rgb, b: Rgb): number {
  const luminance = ({ r, g, b }: Rgb) => {
    const linear = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

const mainStyle = (page: Page) =>
  page.evaluate(() => {
    const s = (document.getElementById("main-scrollview-container") as HTMLElement).style;
    return {
      fontSize: s.fontSize,
      color: s.color,
      background: s.backgroundColor,
      weight: s.fontWeight,
      family: s.fontFamily,
    };
  });

describe("the settings dialog", () => {
  const fixture = useBrowserFixture();

  async function openPage(options: FakeHostOptions = {}): Promise<Page> {
    return fixture().open({ fonts: ["Noto Sans", "DejaVu Serif"], saveAnswers: SAVED, ...options });
  }

  it("opens at the section of the gear button, Ctrl+Y and the section blocks, from its own place, and gives the focus back", async () => {
    const page = await openPage();
    // Closing gives the focus back to the pane that had it.
    const focusedBefore = await page.evaluate(() => document.activeElement?.id);
    expect(focusedBefore).toMatch(/^input-/);
    await page.keyboard.press("Control+y");
    await waitForSettings(page);
    await page.click("#config-close-button");
    await waitForSettings(page, false);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe(focusedBefore);

    const cases: [string, () => Promise<unknown>, string][] = [
      ["gear of the PFT monitor", () => page.click("#pftmon-config"), "pftmon"],
      ["gear of the PFT pane", () => page.click("#pft-config"), "pft"],
      ["gear of the main display", () => page.click("#main-config"), "main"],
      ["gear of the input monitor", () => page.click("#monitor-config"), "monitor"],
      ["Ctrl+Y", () => page.keyboard.press("Control+y"), "general"],
    ];
    for (const [how, openIt, section] of cases) {
      await openIt();
      await waitForSettings(page);
      expect(await shownSection(page), how).toEqual({ checked: [section], shown: [section] });
      await page.click("#config-close-button");
      await waitForSettings(page, false);
    }

    await page.keyboard.press("Control+y");
    await waitForSettings(page);
    for (const section of ["chat", "fkey", "input", "pftmon", "general"]) {
      await page.click(`#config-menu-${section}-container`);
      expect(await shownSection(page), section).toEqual({ checked: [section], shown: [section] });
    }

    // Dragged away, closed by a click on the backdrop, opened again: back at its place.
    const box = async () => {
      const b = (await page.locator("#config").boundingBox())!;
      return { x: Math.round(b.x), y: Math.round(b.y), width: Math.round(b.width), height: Math.round(b.height) };
    };
    const styled = await box();
    const grip = { x: styled.x + styled.width / 2, y: styled.y + 20 };
    await mouseDrag(page, grip, { x: grip.x + 100, y: grip.y + 80 });
    await page.waitForFunction((x) => document.getElementById("config")!.getBoundingClientRect().x > x + 50, styled.x, {
      timeout: 15000,
    });
    await page.mouse.click(5, 5);
    await waitForSettings(page, false);
    await page.keyboard.press("Control+y");
    await waitForSettings(page);
    expect(await box()).toEqual(styled);
    await page.context().close();
  });

  it("applies a valid change at once to what shows it and leaves an invalid one unapplied", async () => {
    const page = await openPage();
    await page.click("#main-config");
    await waitForSettings(page);
    const before = await mainStyle(page);

    // Below the minimum, then valid at the second keystroke.
    await typeInto(page, "config_main_font_size", "9");
    expect((await mainStyle(page)).fontSize).toBe(before.fontSize);
    await typeInto(page, "config_main_font_size", "12");
    expect((await mainStyle(page)).fontSize).toBe("12pt");
    // Off the step of 5, then on it.
    await typeInto(page, "config_main_line_height", "102");
    await typeInto(page, "config_main_line_scroll", "75");
    let saved = await saveSettings(page, SAVED[0]!);
    expect(saved).toMatchObject({ main_font_size: 12, main_line_height: 130, main_line_scroll: 500 });
    await typeInto(page, "config_main_line_height", "105");
    await typeInto(page, "config_main_line_scroll", "1500");
    await page.locator("#config_main_color_text").fill("#ff0000");
    await page.locator("#config_main_color_background").fill("#003366");
    await page.click("label[for=config_main_font_bold]");
    await page.selectOption("#config_main_font_family", "DejaVu Serif");
    expect(await mainStyle(page)).toMatchObject({
      fontSize: "12pt",
      color: "rgb(255, 0, 0)",
      background: "rgb(0, 51, 102)",
      weight: "bold",
      family: expect.stringContaining("DejaVu Serif") as unknown,
    });
    // "Gothic (default)" stores the empty family: the pane takes the window's font.
    expect(await page.locator("#config_main_font_family option").first().textContent()).toBe("Gothic (default)");
    await page.selectOption("#config_main_font_family", "");
    expect((await mainStyle(page)).family).not.toContain("DejaVu Serif");
    saved = await saveSettings(page, SAVED[1]!);
    expect(saved).toMatchObject({
      main_line_height: 105,
      main_line_scroll: 1500,
      main_color_text: "#ff0000",
      main_color_background: "#003366",
      main_font_bold: !before.weight.includes("bold"),
      main_font_family: "",
    });

    // A pane's "Show": hidden at once, shown again.
    await page.click("#config-menu-input-container");
    const inputShown = () => page.evaluate(() => document.getElementById("input-container")!.offsetParent !== null);
    expect(await inputShown()).toBe(true);
    await page.click("label[for=config_input_show]");
    expect(await inputShown()).toBe(false);
    await page.click("label[for=config_input_show]");
    expect(await inputShown()).toBe(true);

    // The language: the dialog and the panes turn Japanese at once.
    await page.click("#config-menu-general-container");
    await page.selectOption("#config_misc_locale", "ja");
    expect(await page.locator("#config-title-text").textContent()).toBe("設定");
    expect(await page.locator("#main-title").textContent()).toBe("メイン表示部");
    expect((await saveSettings(page, SAVED[2]!)).misc_locale).toBe("ja");
    await screenshot(page, "settings-dialog-general-ja.png");
    await page.context().close();
  });

  it.each(["light", "dark"] as const)(
    "draws an unticked box empty and a ticked one with its green check, in a %s desktop",
    async (colorScheme) => {
      const page = await openPage();
      await page.emulateMedia({ colorScheme });
      await page.click("#main-config");
      await waitForSettings(page);
      const BACKGROUND = { r: 0xdd, g: 0xdd, b: 0xff };
      // The mark that the label shows: a square of the label's font size.
      const mark = async () => {
        const box = (await page.locator("label[for=config_main_font_bold] > span:visible").first().boundingBox())!;
        const side = Math.round(box.height);
        return pixelsOf(page, { x: Math.round(box.x), y: Math.round(box.y), width: side, height: side });
      };
      const part = <T>(list: T[], from: number, to: number) =>
        list.slice(Math.round(list.length * from), Math.round(list.length * to));
      const green = (pixels: Rgb[][]) => pixels.flat().filter((p) => p.g > 150 && p.r < 100 && p.b < 100);

      expect(await page.locator("#config_main_font_bold").isChecked()).toBe(false);
      const unticked = await mark();
      // Empty: the middle is the dialog's own colour; the outline stands out from it on both sides.
      const middle = part(unticked, 0.3, 0.7).flatMap((row) => part(row, 0.25, 0.75));
      expect(middle.filter((p) => contrast(p, BACKGROUND) > 1.1)).toEqual([]);
      const across = unticked[Math.floor(unticked.length / 2)]!;
      for (const side of [part(across, 0, 0.25), part(across, 0.75, 1)]) {
        expect(Math.max(...side.map((p) => contrast(p, BACKGROUND)))).toBeGreaterThanOrEqual(3);
      }
      expect(green(unticked)).toEqual([]);

      await page.click("label[for=config_main_font_bold]");
      expect(await page.locator("#config_main_font_bold").isChecked()).toBe(true);
      // The check, filling most of the square.
      const ticked = await mark();
      expect(green(ticked).length).toBeGreaterThan(ticked.flat().length / 3);
      await screenshot(page, `settings-dialog-checkboxes-${colorScheme}.png`);
      await page.context().close();
    },
  );

  it("lists each installed font once after the default one, whose name follows a change of language at once", async () => {
    // The system lists a family once for each of its styles.
    const page = await openPage({ fonts: ["Noto Sans", "DejaVu Sans", "DejaVu Serif", "DejaVu Sans", "Noto Sans"] });
    await page.keyboard.press("Control+y");
    await waitForSettings(page);
    const lists = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll("#config select.fonts"), (select) =>
          Array.from((select as HTMLSelectElement).options, (o) => o.textContent),
        ),
      );
    const families = ["DejaVu Sans", "DejaVu Serif", "Noto Sans"];
    const before = await lists();
    expect(before).toHaveLength(8);
    expect(new Set(before.map((l) => JSON.stringify(l)))).toEqual(
      new Set([JSON.stringify(["Gothic (default)", ...families])]),
    );
    for (const [locale, name] of [
      ["ja", "ゴシック体（既定）"],
      ["en", "Gothic (default)"],
    ] as const) {
      await page.selectOption("#config_misc_locale", locale);
      expect(new Set((await lists()).map((l) => l[0]))).toEqual(new Set([name]));
    }
    await page.context().close();
  });

  it("opens and saves settings files, writes the default file and resets every setting", async () => {
    const page = await openPage({
      openAnswers: ["/in/team.tv2"],
      files: { "/in/team.tv2": JSON.stringify({ main_font_size: 40, chat_font_size: 20 }) },
    });
    await page.keyboard.press("Control+y");
    await waitForSettings(page);
    await page.click("#config-open");
    await page.waitForFunction(
      () => (document.getElementById("config_main_font_size") as HTMLInputElement).value === "40",
      undefined,
      {
        timeout: 15000,
      },
    );
    expect(await page.locator("#config_chat_font_size").inputValue()).toBe("20");
    expect(await isOpen(page)).toBe(true);
    expect(await saveSettings(page, SAVED[0]!)).toMatchObject({ main_font_size: 40, chat_font_size: 20 });

    await page.click("#config-save-as-init");
    expect(await writtenSettings(page, DEFAULT_FILE)).toMatchObject({ main_font_size: 40 });

    await page.click("#config-reset");
    await page.waitForFunction(
      () => (document.getElementById("config_main_font_size") as HTMLInputElement).value === "24",
      undefined,
      {
        timeout: 15000,
      },
    );
    expect({
      height: await page.locator("#config_main_line_height").inputValue(),
      scroll: await page.locator("#config_main_line_scroll").inputValue(),
      chat: await page.locator("#config_chat_font_size").inputValue(),
    }).toEqual({ height: "130", scroll: "500", chat: expect.not.stringMatching(/^20$/) as unknown });
    expect((await mainStyle(page)).fontSize).toBe("24pt");
    await page.context().close();
  });

  // A full disk or a folder without write permission: both saves say so in
  // the same box, the default file's as much as a chosen one's.
  it.for(["config-save", "config-save-as-init"])("shows the file error box when %s cannot write", async (button) => {
    const refusal = "File::create|PermissionDenied|Permission denied (os error 13)";
    const page = await openPage({ answers: { save_text_file: { err: refusal } } });
    await page.keyboard.press("Control+y");
    await waitForSettings(page);
    await page.click(`#${button}`);
    await page.waitForFunction(
      () =>
        (globalThis as unknown as { __fakeHost: { state: { calls: { cmd: string }[] } } }).__fakeHost.state.calls.some(
          (c) => c.cmd === "dialog.message",
        ),
      undefined,
      { timeout: 15000 },
    );
    const box = (await fakeHostState(page)).calls.find((c) => c.cmd === "dialog.message")!;
    expect(box.args).toMatchObject({ kind: "error", title: "Error" });
    expect(box.args.message).toContain(
      '{"origin":"File::create","category":"PermissionDenied","message":"Permission denied (os error 13)"}',
    );
    await page.context().close();
  });

  it("shows the default log folder until one is chosen, and Reset empties it again", async () => {
    const page = await openPage({ openAnswers: ["/media/usb/logs"] });
    await page.keyboard.press("Control+y");
    await waitForSettings(page);
    await page.click("#config-misc-logs");
    const folder = () =>
      page.evaluate(() => ({
        field: (document.getElementById("config_misc_log_path") as HTMLInputElement).offsetParent !== null,
        value: (document.getElementById("config_misc_log_path") as HTMLInputElement).value,
        defaultText: document.getElementById("config-misc-log-path-default-text")!.offsetParent !== null,
      }));
    expect(await folder()).toEqual({ field: false, value: "", defaultText: true });
    expect(await page.locator("#config-misc-log-path-default-text").textContent()).toBe(
      "(tavuro2 folder in Documents)",
    );
    await page.click("#config-misc-log-path-set");
    await page.waitForFunction(
      () => (document.getElementById("config_misc_log_path") as HTMLInputElement).value !== "",
      undefined,
      {
        timeout: 15000,
      },
    );
    expect(await folder()).toEqual({ field: true, value: "/media/usb/logs", defaultText: false });
    expect((await saveSettings(page, SAVED[0]!)).misc_log_path).toBe("/media/usb/logs");
    await page.click("#config-misc-log-path-reset");
    expect(await folder()).toEqual({ field: false, value: "", defaultText: true });
    expect((await saveSettings(page, SAVED[1]!)).misc_log_path).toBe("");

    // Cancelling the folder choice changes nothing; the log window's button closes the dialog.
    await page.click("#config-misc-log-path-set");
    await page.waitForFunction(
      () =>
        (globalThis as unknown as { __fakeHost: { callsOf(c: string): unknown[] } }).__fakeHost.callsOf("dialog.open")
          .length === 2,
      undefined,
      { timeout: 15000 },
    );
    expect(await folder()).toEqual({ field: false, value: "", defaultText: true });
    await page.click("#config-show-log");
    await waitForSettings(page, false);
    await page.context().close();
  });
});
