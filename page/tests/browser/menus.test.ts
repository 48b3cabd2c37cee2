// The menus and the movable settings dialog in the browser: the dialog's
// drag machinery on the harness page, the application menu, the PFT menu
// and full screen on the started page, driven by the mouse and the keys.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { MenusHook } from "./menus_entry";
import { fakeHostState, mouseDrag, screenshot } from "./support/browser_fixture";
import type { Frame } from "./support/frame_harness";
import { first, openLoggedIn, receiveNative, useEntryFixture } from "./support/logged_in_page";

type FrameGlobal = { __frame: Frame };

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const boxOf = async (page: Page, selector: string): Promise<Box> => {
  const b = (await page.locator(selector).boundingBox())!;
  return { x: Math.round(b.x), y: Math.round(b.y), width: Math.round(b.width), height: Math.round(b.height) };
};

// What the open application menu shows: each visible entry by its radio's
// value, and "-" for each visible rule; or null while it is closed.
function shownMenu(page: Page): Promise<{ entries: string[]; checked: string | null } | null> {
  return page.evaluate(() => {
    const dialog = document.getElementById("app-context-menu") as HTMLDialogElement;
    if (!dialog.open) return null;
    const container = document.getElementById("app-context-menu-container")!;
    const entries = Array.from(container.children)
      .filter((e) => e.getClientRects().length > 0)
      .map((e) => (e.tagName === "HR" ? "-" : e.querySelector("input")!.value));
    const checked = container.querySelector<HTMLInputElement>("input:checked");
    return { entries, checked: checked === null ? null : checked.value };
  });
}

// Rendered positions are whole pixels apart from rounding.
function expectNear(seen: number[], wanted: number[], what: string): void {
  expect(
    seen.every((v, i) => Math.abs(v - wanted[i]!) <= 1),
    `${what}: ${seen.join()} at ${wanted.join()}`,
  ).toBe(true);
}

async function rightClick(page: Page, at: { x: number; y: number }): Promise<void> {
  await page.mouse.click(at.x, at.y, { button: "right" });
}

async function centreOf(page: Page, selector: string): Promise<{ x: number; y: number }> {
  const b = await boxOf(page, selector);
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

const menuOpen = (page: Page, open: boolean) =>
  page.waitForFunction((o) => (document.getElementById("app-context-menu") as HTMLDialogElement).open === o, open, {
    timeout: 10000,
  });

const fieldState = (page: Page, selector: string) =>
  page.locator(selector).evaluate((e) => {
    const f = e as HTMLInputElement;
    return [f.value, f.selectionStart, f.selectionEnd];
  });

const CONFIG_AND_FULLSCREEN = ["Config", "-", "FullScreen"];
const EDITING = ["Config", "-", "Cut", "Copy", "Paste", "SelectAll", "Delete"];

describe("menus and dialogs in the browser", () => {
  const env = useEntryFixture("tests/browser/menus_entry.ts");

  it("moves and resizes a dialog within the page, at least 32 px, and puts it back at its styled place", async () => {
    const page = await env().fixture.openHarness({}, { width: 1000, height: 700 });
    const refusal = await page.evaluate(() => {
      const { DialogManipulator } = (globalThis as unknown as FrameGlobal).__frame;
      document.body.insertAdjacentHTML(
        "beforeend",
        '<style>#dlg { width: 400px; height: 300px; padding: 0; border: 0 }</style><dialog id="dlg">' +
          '<div id="dlg-title" style="height:24px;background:#888">title</div></dialog>',
      );
      const dialog = document.getElementById("dlg") as HTMLDialogElement;
      const manipulator = new DialogManipulator(dialog, document.getElementById("dlg-title")!);
      (globalThis as unknown as { dlg: typeof manipulator }).dlg = manipulator;
      dialog.showModal();
      try {
        new DialogManipulator(dialog, document.getElementById("dlg-title")!);
        return "a second manipulator was accepted";
      } catch (e) {
        return String(e);
      }
    });
    expect(refusal).toBe("Error: This is already draggable and/or resizable.");
    const styled = { x: 300, y: 200, width: 400, height: 300 };
    expect(await boxOf(page, "#dlg")).toEqual(styled);
    const gutters = await page.locator("#dlg > [id^=dlg___dialog_gutter-]").evaluateAll((l) =>
      l.map((e) => {
        const r = e.getBoundingClientRect();
        return [e.id.split("-").at(-1), r.x - 300, r.y - 200, r.width, r.height];
      }),
    );
    expect(gutters).toEqual([
      ["n", 12, 0, 376, 12],
      ["s", 12, 288, 376, 12],
      ["w", 0, 12, 12, 276],
      ["e", 388, 12, 12, 276],
      ["nw", 0, 0, 12, 12],
      ["ne", 388, 0, 12, 12],
      ["se", 388, 288, 12, 12],
      ["sw", 0, 288, 12, 12],
    ]);

    // Dragged by the title bar 400 px to the right: stops at the page's edge.
    await mouseDrag(page, { x: 500, y: 218 }, { x: 900, y: 218 });
    expect(await boxOf(page, "#dlg")).toEqual({ ...styled, x: 600 });
    const margins = await page
      .locator("#dlg")
      .evaluate((e) => [e.style.marginLeft, e.style.marginTop, e.style.marginRight, e.style.marginBottom]);
    expect(margins).toEqual(["600px", "200px", "0px", "200px"]);
    // The west edge dragged past the east edge: 32 px wide, the east edge kept.
    await mouseDrag(page, { x: 606, y: 350 }, { x: 995, y: 350 });
    expect(await boxOf(page, "#dlg")).toEqual({ x: 968, y: 200, width: 32, height: 300 });

    await page.evaluate(() =>
      (globalThis as unknown as { dlg: { initializeSizePosition(): void } }).dlg.initializeSizePosition(),
    );
    expect(await boxOf(page, "#dlg")).toEqual(styled);
    // The south-east corner dragged past the page's corner: grows up to it.
    await mouseDrag(page, { x: 694, y: 494 }, { x: 999, y: 699 });
    expect(await boxOf(page, "#dlg")).toEqual({ x: 300, y: 200, width: 700, height: 500 });
    // The north edge dragged down by more than the height: 32 px high, the bottom kept.
    await mouseDrag(page, { x: 600, y: 205 }, { x: 600, y: 690 });
    expect(await boxOf(page, "#dlg")).toEqual({ x: 300, y: 668, width: 700, height: 32 });
    await page.context().close();
  });

  it("offers the entries of the place right-clicked, at the mouse, and opens the settings at its pane's section", async () => {
    const page = await openLoggedIn(env(), {
      settingsPath: "/menus/settings.tv2",
      // The chat pane hidden leaves a place outside every pane.
      settings: { chat_show: false },
    });
    for (const [ip, name] of [
      ["10.213.0.2", "bee"],
      ["10.213.0.3", "cee"],
      ["10.213.0.4", "dee"],
    ] as const) {
      await receiveNative(page, ip, first("L", 1000, name));
    }
    await page.waitForFunction(() => (document.getElementById("monitor-table") as HTMLTableElement).rows.length === 4);
    await page.evaluate(() => {
      document
        .getElementById("fkey-body")!
        .insertAdjacentHTML(
          "afterbegin",
          '<input id="t-number" type="number"><textarea id="t-readonly" readonly>log</textarea>',
        );
    });
    const row = (n: number) => `#monitor-table tr:nth-child(${n + 1})`;
    // Where the menu's corner must be: at the mouse by its top left corner,
    // by its bottom right one, or not checked.
    type Corner = "top left" | "bottom right" | null;
    const cases: [string, { x: number; y: number }, string[], string, Corner][] = [
      ["the main display", { x: 20, y: 40 }, CONFIG_AND_FULLSCREEN, "main", "top left"],
      ["an input line", await centreOf(page, "#input-1"), EDITING, "input", null],
      ["a number input", await centreOf(page, "#t-number"), EDITING, "fkey", null],
      ["a read-only text area", await centreOf(page, "#t-readonly"), CONFIG_AND_FULLSCREEN, "fkey", null],
      ["the monitor's header row", await centreOf(page, row(0)), CONFIG_AND_FULLSCREEN, "monitor", null],
      [
        "the first member row",
        await centreOf(page, row(1)),
        [...CONFIG_AND_FULLSCREEN, "-", "MonitorRowDown"],
        "monitor",
        null,
      ],
      [
        "a middle member row",
        await centreOf(page, row(2)),
        [...CONFIG_AND_FULLSCREEN, "-", "MonitorRowUp", "MonitorRowDown"],
        "monitor",
        null,
      ],
      [
        "the last member row",
        await centreOf(page, row(3)),
        [...CONFIG_AND_FULLSCREEN, "-", "MonitorRowUp"],
        "monitor",
        null,
      ],
      ["outside every pane", { x: 520, y: 100 }, CONFIG_AND_FULLSCREEN, "", "top left"],
      [
        "the PFT monitor, by the lower right corner",
        { x: 990, y: 690 },
        CONFIG_AND_FULLSCREEN,
        "pftmon",
        "bottom right",
      ],
    ];
    const seen: [string, unknown][] = [];
    for (const [where, at, , , corner] of cases) {
      await rightClick(page, at);
      await menuOpen(page, true);
      seen.push([where, await shownMenu(page)]);
      if (where === "a middle member row") await screenshot(page, "app-context-menu-monitor.png");
      const box = await boxOf(page, "#app-context-menu-container");
      // Beside the mouse: to the left of and above it in the lower right.
      if (corner === "top left") expectNear([box.x, box.y], [at.x, at.y], where);
      if (corner === "bottom right") expectNear([box.x + box.width, box.y + box.height], [at.x, at.y], where);
      await page.locator("#context-menu-config-label").click();
      await menuOpen(page, false);
    }
    expect(seen).toEqual(cases.map(([where, , entries]) => [where, { entries, checked: "Config" }]));
    const hook = await page.evaluate(() =>
      (globalThis as unknown as { __menusTest: MenusHook }).__menusTest.sections(),
    );
    expect(hook).toEqual(cases.map(([, , , section]) => section));

    // The row entries move the row the menu was opened over.
    const names = () =>
      page.evaluate(() =>
        Array.from((document.getElementById("monitor-table") as HTMLTableElement).rows)
          .slice(1)
          .map((r) => r.cells[0]!.textContent),
      );
    await rightClick(page, await centreOf(page, row(1)));
    await page.locator("#context-menu-monitor-row-down-label").click();
    await menuOpen(page, false);
    expect(await names()).toEqual(["cee", "bee", "dee"]);
    await rightClick(page, await centreOf(page, row(3)));
    await page.locator("#context-menu-monitor-row-up-label").click();
    expect(await names()).toEqual(["cee", "dee", "bee"]);

    // A right click while the menu is open only closes it.
    await rightClick(page, { x: 200, y: 100 });
    await menuOpen(page, true);
    await rightClick(page, { x: 600, y: 400 });
    await menuOpen(page, false);
    expect(await shownMenu(page)).toBeNull();
    await page.context().close();
  });

  it("moves one highlight by the mouse and the keys, and edits the clicked field through the desktop's clipboard", async () => {
    const page = await env().fixture.open({ clipboard: "" });
    const field = "#input-1";
    await page.locator(field).click();
    await page.keyboard.type("abc def");
    for (let i = 0; i < 3; i++) await page.keyboard.press("Shift+ArrowLeft");
    const clipboard = async () => (await fakeHostState(page)).clipboard;
    const open = async () => {
      await page.locator(field).click({ button: "right" });
      await menuOpen(page, true);
    };

    // The mouse moves the highlight; Enter chooses it.
    await open();
    expect(await fieldState(page, field)).toEqual(["abc def", 4, 7]);
    await page.locator("#context-menu-copy-label").hover();
    expect((await shownMenu(page))?.checked).toBe("Copy");
    await page.keyboard.press("Enter");
    await menuOpen(page, false);
    await expect.poll(clipboard).toBe("def");

    // The keys move it (hidden entries are skipped); Esc closes with nothing done.
    await page.keyboard.press("End");
    await open();
    await page.keyboard.press("ArrowUp");
    expect((await shownMenu(page))?.checked).toBe("Delete");
    await page.keyboard.press("Escape");
    await menuOpen(page, false);
    expect(await fieldState(page, field)).toEqual(["abc def", 7, 7]);
    await open();
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
    expect((await shownMenu(page))?.checked).toBe("Paste");
    await page.keyboard.press("Enter");
    // The caret after the pasted text, as for Ctrl+V.
    await expect.poll(() => fieldState(page, field)).toEqual(["abc defdef", 10, 10]);

    // Clicked entries: cut, select all, delete.
    // (A right click beside the text would move the caret there.)
    await page.keyboard.press("End");
    for (let i = 0; i < 4; i++) await page.keyboard.press("Shift+ArrowLeft");
    await open();
    await page.locator("#context-menu-cut-label").click();
    await expect.poll(() => fieldState(page, field)).toEqual(["abc de", 6, 6]);
    expect(await clipboard()).toBe("fdef");
    await open();
    await page.locator("#context-menu-selectall-label").click();
    expect(await fieldState(page, field)).toEqual(["abc de", 0, 6]);
    await open();
    await page.locator("#context-menu-delete-label").click();
    expect(await fieldState(page, field)).toEqual(["", 0, 0]);
    await page.context().close();
  });

  // A field hears an edit of the menu as it hears the same edit by the
  // keyboard: its input events run (they mark a text changed, store a
  // setting, tell the other members what is typed), the caret follows the
  // pasted text, and Ctrl+Z takes the edit back.
  it("pastes, cuts and deletes as the keyboard does, so that every field's handlers hear it", async () => {
    const page = await openLoggedIn(env(), {
      settingsPath: "/menus/settings.tv2",
      settings: {},
      host: { clipboard: "XY", chooseAnswers: [1], saveAnswers: ["/menus/saved.tv2"] },
      // No heartbeat meanwhile, which would send the current input anyway.
      prepare: (context) => context.clock.install({ time: Date.UTC(2026, 0, 5, 9, 0, 0) }),
    });
    await page.clock.pauseAt(Date.UTC(2026, 0, 5, 9, 10, 0));
    const setClipboard = (text: string) =>
      page.evaluate((t) => {
        (globalThis as unknown as { __fakeHost: { state: { clipboard: string } } }).__fakeHost.state.clipboard = t;
      }, text);
    // A right click on text outside the selection would move the caret
    // there: the click lands beside the text, or with `onFirstLine` on the
    // first character.
    const menuEdit = async (field: string, entry: "cut" | "paste" | "delete", onFirstLine = false) => {
      await page.locator(field).click({ button: "right", ...(onFirstLine ? { position: { x: 6, y: 8 } } : {}) });
      await menuOpen(page, true);
      await page.locator(`#context-menu-${entry}-label`).click();
      await menuOpen(page, false);
    };
    const liveInputs = async () =>
      (await fakeHostState(page)).calls
        .filter((c) => c.cmd === "try_send_message")
        .flatMap((c) => c.args.transmits as { conntype: number; message: string }[])
        .filter((t) => t.conntype === 6633 && t.message.charAt(9) === "M")
        .map((t) => t.message.substr(14, Number(t.message.substr(10, 4)) / 2));

    // An input line: what is pasted and cut goes to the other members as
    // the current input, and typing goes on after the pasted text.
    await page.locator("#input-1").click();
    await page.keyboard.type("ac");
    await page.keyboard.press("Shift+ArrowLeft");
    await menuEdit("#input-1", "paste");
    await expect.poll(() => fieldState(page, "#input-1")).toEqual(["aXY", 3, 3]);
    await expect.poll(async () => (await liveInputs()).at(-1)).toBe("aXY");
    await page.keyboard.type("!");
    expect(await fieldState(page, "#input-1")).toEqual(["aXY!", 4, 4]);
    for (let i = 0; i < 3; i++) await page.keyboard.press("Shift+ArrowLeft");
    await menuEdit("#input-1", "cut");
    await expect.poll(() => fieldState(page, "#input-1")).toEqual(["a", 1, 1]);
    expect((await fakeHostState(page)).clipboard).toBe("XY!");
    await expect.poll(async () => (await liveInputs()).at(-1)).toBe("a");
    await page.clock.resume();

    // A PFT editor: the pasted lines mark its text changed, so that New
    // asks first; Ctrl+Z takes a deletion back.
    await setClipboard("one\ntwo");
    await page.locator("#pft1-text").click();
    await menuEdit("#pft1-text", "paste");
    await expect.poll(() => fieldState(page, "#pft1-text")).toEqual(["one\ntwo", 7, 7]);
    await page.keyboard.press("Control+Home");
    await page.keyboard.press("Shift+ArrowDown");
    await menuEdit("#pft1-text", "delete", true);
    await expect.poll(() => fieldState(page, "#pft1-text")).toEqual(["two", 0, 0]);
    await page.keyboard.press("Control+z");
    await expect.poll(async () => (await fieldState(page, "#pft1-text"))[0]).toBe("one\ntwo");
    await page.locator("#pft-menu").click();
    await page.locator("#popup-menu-pft-new-label").click();
    await expect
      .poll(async () => (await fakeHostState(page)).calls.filter((c) => c.cmd === "dialog.choose").length)
      .toBe(1);

    // A settings field: the pasted text is the setting that is saved.
    await setClipboard("«");
    await page.locator("#input-config").click();
    await page.locator("#config_input_quote_1_begin").click();
    await page.keyboard.press("Control+a");
    await menuEdit("#config_input_quote_1_begin", "paste");
    await expect.poll(() => fieldState(page, "#config_input_quote_1_begin")).toEqual(["«", 1, 1]);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+s");
    await page.waitForFunction(
      () =>
        (globalThis as unknown as { __fakeHost: { state: { files: Record<string, string> } } }).__fakeHost.state.files[
          "/menus/saved.tv2"
        ] !== undefined,
    );
    const saved = JSON.parse((await fakeHostState(page)).files["/menus/saved.tv2"]!) as Record<string, unknown>;
    expect(saved.input_quote_1_begin).toBe("«");
    await page.context().close();
  });

  it.each([
    ["a window", false, { width: "1000px", height: "700px", left: "100px", top: "50px" }],
    ["a maximized window", true, { width: "100%", height: "100%", left: "0px", top: "0px" }],
  ])(
    "toggles full screen from %s by the menu and F11, the panes where the window was",
    async (_name, maximized, placed) => {
      const page = await env().fixture.open({ maximized });
      // The window moved where the user put it after the start.
      await page.evaluate(() => {
        const host = (globalThis as unknown as { __fakeHost: { state: { position: object; size: object } } })
          .__fakeHost;
        host.state.position = { x: 100, y: 50 };
        host.state.size = { width: 1000, height: 700 };
      });
      const look = () =>
        page.evaluate(async () => {
          const host = (globalThis as unknown as { __fakeHost: { state: { fullscreen: boolean } } }).__fakeHost;
          const top = document.getElementById("top-container")!.style;
          return {
            fullscreen: host.state.fullscreen,
            top: { width: top.width, height: top.height, left: top.left, top: top.top },
            titlebar: getComputedStyle(document.getElementById("main-titlebar")!).display,
            border: document.getElementById("main-container")!.classList.contains("pane-no-border"),
          };
        });
      await page.locator("#main-display-area").click({ button: "right" });
      await page.locator("#context-menu-fullscreen-label").click();
      await expect
        .poll(look, { timeout: 10000 })
        .toEqual({ fullscreen: true, top: placed, titlebar: "none", border: true });
      await page.keyboard.press("F11");
      await expect.poll(look, { timeout: 10000 }).toEqual({
        fullscreen: false,
        top: { width: "100%", height: "100%", left: "0px", top: "0px" },
        titlebar: "flex",
        border: false,
      });
      await page.context().close();
    },
  );

  it("opens the PFT menu at its button, where only the keys move the highlight, and hands the chosen command to the editors", async () => {
    const page = await env().fixture.open();
    const pftMenu = () =>
      page.evaluate(() => {
        const dialog = document.getElementById("popup-menu-pft") as HTMLDialogElement;
        const checked = dialog.querySelector<HTMLInputElement>("input:checked");
        return dialog.open ? (checked?.nextElementSibling as HTMLElement).dataset.command : null;
      });
    const focused = () => page.evaluate(() => document.activeElement?.id ?? "");
    await page.locator("#pft1-text").click();
    const button = await centreOf(page, "#pft-menu");
    await page.mouse.click(button.x, button.y);
    expect(await pftMenu()).toBe("send-line");
    // Opened in the right half of the window: to the left of the mouse.
    const box = await boxOf(page, "#popup-menu-pft-container");
    expectNear([box.x + box.width, box.y], [button.x, button.y], "the PFT menu");
    await page.locator("#popup-menu-pft-comment-label").hover();
    expect(await pftMenu()).toBe("send-line");
    // Up from the first entry wraps round to the last: two up is "Next Window".
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    expect(await pftMenu()).toBe("next-pft");
    await page.keyboard.press("Enter");
    await expect.poll(focused).toBe("pft2-text");
    expect(await pftMenu()).toBeNull();

    // "Find..." keeps the focus in the find box it opens.
    await page.mouse.click(button.x, button.y);
    await page.locator("#popup-menu-pft-find-label").click();
    await expect.poll(focused).toBe("pft2-keyword");
    // A click beside the menu closes it.
    await page.mouse.click(button.x, button.y);
    await page.mouse.click(20, 600);
    await expect.poll(pftMenu).toBeNull();
    await page.context().close();
  });
});
