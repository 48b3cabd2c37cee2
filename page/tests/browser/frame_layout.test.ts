import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { emitHostEvent, fakeHostState, mouseDrag, screenshot } from "./support/browser_fixture";
import { useBrowserFixture } from "./support/logged_in_page";

const VIEW = { width: 1000, height: 700 };

// Default rectangles in percent of the window: x, y, w, h (input: no h).
const DEFAULT_RECTS: Record<string, [number, number, number, number | null]> = {
  "main-container": [0, 0, 40, 45],
  "input-container": [0, 45, 40, null],
  "chat-container": [40, 0, 25, 45],
  "monitor-container": [0, 60, 40, 40],
  "fkey-container": [40, 45, 25, 55],
  "pft-container": [65, 0, 35, 50],
  "pftMon-container": [65, 50, 35, 50],
};

interface PaneBox {
  id: string;
  parent: string;
  left: number;
  top: number;
  width: number;
  height: number;
  z: string;
  focused: boolean;
}

function paneBoxes(page: Page): Promise<PaneBox[]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLElement>(".pane-flex")).map((e) => {
      const r = e.getBoundingClientRect();
      return {
        id: e.id,
        parent: e.parentElement!.id,
        left: r.left,
        top: r.top,
        width: r.width,
        height: r.height,
        z: e.style.zIndex,
        focused: e.querySelector(".titlebar")!.classList.contains("titlebar-in-focus"),
      };
    }),
  );
}

async function dragBy(page: Page, selector: string, dx: number, dy: number): Promise<void> {
  const box = (await page.locator(selector).boundingBox())!;
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await mouseDrag(page, { x, y }, { x: x + dx, y: y + dy });
}

// The settings as saved by Ctrl+S into the file the save dialog answers.
async function savedSettings(page: Page, path: string): Promise<Record<string, unknown>> {
  await page.keyboard.press("Control+s");
  await page.waitForFunction(
    (p) =>
      (globalThis as unknown as { __fakeHost: { state: { files: Record<string, string> } } }).__fakeHost.state.files[
        p
      ] !== undefined,
    path,
  );
  const state = await fakeHostState(page);
  return JSON.parse(state.files[path]!) as Record<string, unknown>;
}

describe("the pane frame in the browser", () => {
  const fixture = useBrowserFixture();

  it("places the seven panes at their default rectangles and keeps the log pane hidden", async () => {
    const page = await fixture().open({}, VIEW);
    const boxes = await paneBoxes(page);
    await screenshot(page, "default-layout.png");
    for (const [id, [x, y, w, h]] of Object.entries(DEFAULT_RECTS)) {
      const box = boxes.find((b) => b.id === id)!;
      expect(box.parent, id).toBe("top-container");
      expect(box.left, id).toBeCloseTo((x * VIEW.width) / 100, 0);
      expect(box.top, id).toBeCloseTo((y * VIEW.height) / 100, 0);
      expect(box.width, id).toBeCloseTo((w * VIEW.width) / 100, 0);
      if (h !== null) expect(box.height, id).toBeCloseTo((h * VIEW.height) / 100, 0);
    }
    expect(boxes.find((b) => b.id === "log-container")!.parent).toBe("tavuro-container-hidden");
    // Initial stacking, with the input pane focused and in front.
    const z = Object.fromEntries(boxes.map((b) => [b.id, b.z]));
    expect(z).toEqual({
      "main-container": "1",
      "input-container": "7",
      "chat-container": "2",
      "monitor-container": "3",
      "fkey-container": "4",
      "pft-container": "5",
      "pftMon-container": "6",
      "log-container": "0",
    });
    expect(boxes.filter((b) => b.focused).map((b) => b.id)).toEqual(["input-container"]);

    const state = await fakeHostState(page);
    expect(state.title).toBe("tavuro2 0.29.0");
    expect(await page.title()).toBe("tavuro2 0.29.0");
    expect(state.size).toEqual({ width: 1000, height: 700 });
    expect(state.position).toEqual({ x: 0, y: 0 });
    expect(await page.locator("#main-title").textContent()).toBe("Main Display");
    expect(await page.locator("#pft-title-shortcut").textContent()).toBe("(Ctrl+N/P)");
    // The main pane's body is where its content goes.
    expect(await page.locator("#main-container > #main-display-area").count()).toBe(1);
    await page.context().close();
  });

  it("stores the new position of a pane dragged by its title bar, clamped at the window's edges", async () => {
    const page = await fixture().open({ saveAnswers: ["/tmp/a.tv2", "/tmp/b.tv2"] }, VIEW);
    await dragBy(page, "#chat-title", 100, 70);
    const first = await savedSettings(page, "/tmp/a.tv2");
    expect([first.chat_x, first.chat_y, first.chat_w, first.chat_h]).toEqual([50, 10, 25, 45]);
    expect(await page.locator("#chat-container").evaluate((e) => [e.style.left, e.style.top])).toEqual(["50%", "10%"]);
    // Dragging far beyond the bottom right stops where the far edges meet
    // the window's edges.
    await dragBy(page, "#chat-title", 900, 900);
    const second = await savedSettings(page, "/tmp/b.tv2");
    expect([second.chat_x, second.chat_y]).toEqual([75, 55]);
    // The dragged pane came to the front.
    expect(await page.locator("#chat-container").evaluate((e) => e.style.zIndex)).toBe("7");
    await page.context().close();
  });

  it("stores the new rectangle of a pane resized by its gutters", async () => {
    const page = await fixture().open({ saveAnswers: ["/tmp/r.tv2"] }, VIEW);
    // South-east corner of the main pane, 100 px left and 70 px up.
    await dragBy(page, "#main-container___pane_gutter-se", -100, -70);
    // West edge of the input pane, 100 px to the right: x grows, w shrinks.
    await dragBy(page, "#input-container___pane_gutter-w", 100, 0);
    const saved = await savedSettings(page, "/tmp/r.tv2");
    expect([saved.main_x, saved.main_y, saved.main_w, saved.main_h]).toEqual([0, 0, 30, 35]);
    expect([saved.input_x, saved.input_y, saved.input_w]).toEqual([10, 45, 30]);
    expect(saved).not.toHaveProperty("input_h");
    const gutters = await page.locator("#input-container [id*=___pane_gutter-]").evaluateAll((l) => l.map((e) => e.id));
    expect(gutters).toEqual(["input-container___pane_gutter-w", "input-container___pane_gutter-e"]);
    await page.context().close();
  });

  // The settings are applied before the panes become movable: a main
  // display maximized from them must stay as still as one maximized by its
  // button.
  it("keeps a main display maximized from the settings in place: its title bar and edges move nothing", async () => {
    const settings = { main_is_maximize: true, main_x: 10, main_y: 10, main_w: 30, main_h: 30 };
    const page = await fixture().open(
      { cliArgs: ["/tmp/max.tv2"], files: { "/tmp/max.tv2": JSON.stringify(settings) }, saveAnswers: ["/tmp/s.tv2"] },
      VIEW,
    );
    const visibleGutters = () =>
      page
        .locator("#main-container [id*=___pane_gutter-]")
        .evaluateAll((l) => l.filter((e) => getComputedStyle(e).display !== "none").length);
    expect(await visibleGutters()).toBe(0);
    await dragBy(page, "#main-title", 100, 70);
    await mouseDrag(page, { x: VIEW.width - 2, y: VIEW.height - 2 }, { x: VIEW.width - 300, y: VIEW.height - 200 });
    const saved = await savedSettings(page, "/tmp/s.tv2");
    expect([saved.main_x, saved.main_y, saved.main_w, saved.main_h, saved.main_is_maximize]).toEqual([
      10,
      10,
      30,
      30,
      true,
    ]);
    expect(
      await page.locator("#main-container").evaluate((e) => [e.style.left, e.style.top, e.style.width, e.style.height]),
    ).toEqual(["0%", "0%", "100%", "100%"]);
    // Restored, it moves again.
    await page.locator("#main-restore").dispatchEvent("click");
    expect(await visibleGutters()).toBeGreaterThan(0);
    await page.context().close();
  });

  it("draws the panes left at the default family in the window's font, and a pane's own family where it has one", async () => {
    const settings = { misc_window_font_family: "DejaVu Serif", chat_font_family: "DejaVu Sans Mono" };
    const page = await fixture().open(
      { cliArgs: ["/tmp/font.tv2"], files: { "/tmp/font.tv2": JSON.stringify(settings) } },
      VIEW,
    );
    const families = () =>
      page.evaluate(() =>
        Object.fromEntries(
          ["main-scrollview", "input-1", "chat-log", "monitor-table", "fkey01", "pft1-text", "pftMon-log-text"]
            .map((id) => [id, document.getElementById(id)] as const)
            .filter(([, e]) => e !== null)
            .map(([id, e]) => [id, getComputedStyle(e!).fontFamily]),
        ),
      );
    const shown = await families();
    expect(Object.keys(shown).length).toBe(7);
    for (const [id, family] of Object.entries(shown)) {
      expect([id, family]).toEqual([
        id,
        id.startsWith("chat") ? '"DejaVu Sans Mono", sans-serif' : '"DejaVu Serif", sans-serif',
      ]);
    }
    await page.context().close();
  });

  it("gives each pane's parts the size, weight and colours of the pane's own settings", async () => {
    // Per prefix: the font size in points, the text and the background colour.
    const looks: Record<string, [number, string, string]> = {
      main: [21, "rgb(1, 2, 3)", "rgb(4, 5, 6)"],
      input: [12, "rgb(7, 8, 9)", "rgb(10, 11, 12)"],
      chat: [18, "rgb(13, 14, 15)", "rgb(16, 17, 18)"],
      monitor: [9, "rgb(19, 20, 21)", "rgb(22, 23, 24)"],
      fkey: [24, "rgb(25, 26, 27)", "rgb(28, 29, 30)"],
      pft: [15, "rgb(31, 32, 33)", "rgb(34, 35, 36)"],
      pftmon: [27, "rgb(37, 38, 39)", "rgb(40, 41, 42)"],
    };
    const settings: Record<string, unknown> = {};
    for (const [prefix, [size, text, background]] of Object.entries(looks)) {
      Object.assign(settings, {
        [`${prefix}_font_size`]: size,
        [`${prefix}_font_bold`]: true,
        [`${prefix}_color_text`]: text,
        [`${prefix}_color_background`]: background,
      });
    }
    // Per element: its pane, the share of the pane's font size it is given
    // (none: no font of its own), and whether it is given the text and the
    // background colour; the others inherit them or keep the style sheet's.
    const parts: [string, string, number | null, boolean, boolean][] = [
      ["main-scrollview-container", "main", 1, true, true],
      ["main-scrollview", "main", 1, false, false],
      ["input-1", "input", 1, true, true],
      ["chat-log", "chat", 1, true, true],
      ["chat-memo", "chat", 1, true, true],
      ["monitor-table", "monitor", 1, true, false],
      ["monitor-body", "monitor", null, false, true],
      ["fkey01", "fkey", 1, true, true],
      ["pft1-text", "pft", 1, true, true],
      ["pft1-name", "pft", 0.8, false, false],
      ["pftMon-log-text", "pftmon", 1, true, true],
      ["pftMon-above", "pftmon", 1, false, false],
    ];
    const page = await fixture().open(
      { cliArgs: ["/tmp/looks.tv2"], files: { "/tmp/looks.tv2": JSON.stringify(settings) } },
      VIEW,
    );
    const styles = await page.evaluate(
      (ids) =>
        ids.map((id) => {
          const { fontSize, fontWeight, color, backgroundColor } = document.getElementById(id)!.style;
          return { fontSize, fontWeight, color, backgroundColor };
        }),
      parts.map(([id]) => id),
    );
    const given = parts.map(([id, prefix], i) => {
      const [, color, backgroundColor] = looks[prefix]!;
      const style = styles[i]!;
      return [id, style.fontSize, style.fontWeight, style.color === color, style.backgroundColor === backgroundColor];
    });
    expect(given).toEqual(
      parts.map(([id, prefix, share, text, background]) => {
        const font = share === null ? ["", ""] : [`${looks[prefix]![0] * share}pt`, "bold"];
        return [id, ...font, text, background];
      }),
    );
    await page.context().close();
  });

  it("writes the browser's ResizeObserver notice as a debug line, not as an error of the program", async () => {
    const page = await fixture().open({}, VIEW);
    await page.evaluate(() => {
      window.dispatchEvent(
        new ErrorEvent("error", { message: "ResizeObserver loop completed with undelivered notifications." }),
      );
      window.dispatchEvent(
        new ErrorEvent("error", {
          message: "Uncaught TypeError: x is undefined",
          error: new TypeError("x is undefined"),
        }),
      );
    });
    await page.waitForFunction(() =>
      (globalThis as unknown as { __fakeHost: { state: { logs: { message: string }[] } } }).__fakeHost.state.logs.some(
        (l) => l.message.includes("x is undefined"),
      ),
    );
    const logs = (await fakeHostState(page)).logs.filter(
      (l) => l.message.includes("ResizeObserver") || l.message.includes("x is undefined"),
    );
    expect(logs.map((l) => [l.level, l.message.startsWith("Unspecified Error")])).toEqual([
      [1, false],
      [4, true],
    ]);
    await page.context().close();
  });

  it("raises a clicked pane to the front and moves the focus mark", async () => {
    const page = await fixture().open({}, VIEW);
    await page.locator("#monitor-body").click();
    const boxes = await paneBoxes(page);
    const z = Object.fromEntries(boxes.map((b) => [b.id, Number(b.z)]));
    // monitor had 3: it goes to 7, those that had 4..7 move down by one.
    expect(z).toMatchObject({
      "main-container": 1,
      "chat-container": 2,
      "fkey-container": 3,
      "pft-container": 4,
      "pftMon-container": 5,
      "input-container": 6,
      "monitor-container": 7,
    });
    expect(boxes.filter((b) => b.focused).map((b) => b.id)).toEqual(["monitor-container"]);
    await page.context().close();
  });

  it.each([
    ["ja", "メイン表示部", "入力ウインドウ", "前ロールモニター"],
    ["th", "จอแสดงผลหลัก", "หน้าต่างอินพุท", "มอนิเตอร์พีเอฟที"],
  ])("relabels the marked elements for misc_locale %s", async (locale, main, input, pftmon) => {
    const page = await fixture().open({
      cliArgs: ["/tmp/locale.tv2"],
      files: { "/tmp/locale.tv2": JSON.stringify({ misc_locale: locale }) },
    });
    expect(await page.locator("#main-title").textContent()).toBe(main);
    expect(await page.locator("#input-title").textContent()).toBe(input);
    expect(await page.locator("#pftmon-title").textContent()).toBe(pftmon);
    // Shortcut hints stay as written.
    expect(await page.locator("#main-title-shortcut").textContent()).toBe("(Ctrl+D)");
    await page.context().close();
  });

  it("stores window moves and resizes in logical pixels, except while maximized", async () => {
    const page = await fixture().open({ scaleFactor: 2, saveAnswers: ["/tmp/w.tv2"] }, VIEW);
    await emitHostEvent(page, "window.moved", { x: 200, y: 100 });
    await emitHostEvent(page, "window.resized", { width: 1600, height: 1200 });
    const saved = await savedSettings(page, "/tmp/w.tv2");
    expect(saved.window_rect).toEqual({ x: 100, y: 50, w: 800, h: 600 });
    await page.context().close();

    const maximized = await fixture().open({ maximized: true, saveAnswers: ["/tmp/m.tv2"] }, VIEW);
    await emitHostEvent(maximized, "window.moved", { x: 200, y: 100 });
    const unchanged = await savedSettings(maximized, "/tmp/m.tv2");
    expect(unchanged.window_rect).toEqual({ x: 0, y: 0, w: 1000, h: 700 });
    await maximized.context().close();
  });

  it("logs each start-up step", async () => {
    const page = await fixture().open({ fonts: ["B", "A"] }, VIEW);
    const messages = (await fakeHostState(page)).logs.map((l) => l.message);
    expect(messages).toEqual([
      expect.stringMatching(/^tavuro2 version 0\.29\.0 launches on \S/),
      "default configuration file /home/user/.config/tavuro2/tavuro2.tv2 does not exist.",
      'tryLoadDefaultConfig failed : {"origin":"File::open","category":"NotFound","message":"No such file or directory (os error 2)"}',
      "application default is used.",
      "locale : en-US",
      "enumerateFonts : invoke font enumeration...",
      "Fonts enumeration : 2 fonts found.",
      "selectInitialNetworkSetting : invoke nic enumeration...",
      "No NIC found. offline.",
    ]);
    await page.context().close();
  });

  it("applies a settings file opened with Ctrl+O, and shows an error box for a bad one", async () => {
    const page = await fixture().open(
      {
        openAnswers: ["/cfg/good.tv2", "/cfg/bad.tv2"],
        files: { "/cfg/good.tv2": '{"main_x":10,"chat_show":false}', "/cfg/bad.tv2": '{"comm_group":"a"}' },
      },
      VIEW,
    );
    await page.keyboard.press("Control+o");
    await page.waitForFunction(
      () => document.getElementById("chat-container")!.parentElement!.id === "tavuro-container-hidden",
    );
    expect(await page.locator("#main-container").evaluate((e) => e.style.left)).toBe("10%");
    await page.keyboard.press("Control+o");
    await page.waitForFunction(() =>
      (globalThis as unknown as { __fakeHost: { state: { calls: { cmd: string }[] } } }).__fakeHost.state.calls.some(
        (c) => c.cmd === "dialog.message",
      ),
    );
    const box = (await fakeHostState(page)).calls.find((c) => c.cmd === "dialog.message")!;
    expect(box.args.message).toContain("Config file (/cfg/bad.tv2) is invalid :  comm_group:invalid");
    expect(await page.locator("#main-container").evaluate((e) => e.style.left)).toBe("10%");
    await page.context().close();
  });

  it("closes the window through the host after the shut-down steps when asked to close", async () => {
    const page = await fixture().open({}, VIEW);
    await emitHostEvent(page, "window.close_requested", {});
    await page.waitForFunction(
      () => (globalThis as unknown as { __fakeHost: { state: { closed: boolean } } }).__fakeHost.state.closed,
    );
    const state = await fakeHostState(page);
    const messages = state.logs.map((l) => l.message);
    expect(messages.slice(-3)).toEqual(["finalize begins.", "NetManager::tryDisconnect begins.", "finalize finished."]);
    expect(state.calls[state.calls.length - 1]!.cmd).toBe("window.close");
    await page.context().close();
  });
});
