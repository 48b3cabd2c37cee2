// The frame's parts driven directly on the harness page (real markup and
// styles, no start-up).
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fakeHostState, mouseDrag } from "./support/browser_fixture";
import { useBrowserFixture } from "./support/logged_in_page";
import type { Frame } from "./support/frame_harness";

type FrameGlobal = { __frame: Frame };

// Lays the panes out as the start-up does.
async function arrange(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const { ConfigManager, PaneManager } = (globalThis as unknown as FrameGlobal).__frame;
    await ConfigManager.configToWindow();
    PaneManager.obj().setPanesManipulatable();
  });
}

function zValues(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() =>
    Object.fromEntries(
      Array.from(document.querySelectorAll<HTMLElement>(".pane-flex")).map((e) => [e.id, e.style.zIndex]),
    ),
  );
}

async function logMessages(page: Page): Promise<string[]> {
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  return (await fakeHostState(page)).logs.map((l) => l.message);
}

describe("the frame's parts in the browser", () => {
  const fixture = useBrowserFixture();

  it("hides a pane into the hidden holder and shows it again in front of the renumbered others", async () => {
    const page = await fixture().openHarness();
    await arrange(page);
    await page.evaluate(() => {
      const { PaneManager } = (globalThis as unknown as FrameGlobal).__frame;
      PaneManager.obj().hidePane(document.getElementById("chat-container")!);
    });
    expect(await page.locator("#chat-container").evaluate((e) => e.parentElement!.id)).toBe("tavuro-container-hidden");
    expect((await zValues(page))["chat-container"]).toBe("0");
    await page.evaluate(() => {
      const { PaneManager } = (globalThis as unknown as FrameGlobal).__frame;
      PaneManager.obj().showPane(document.getElementById("chat-container")!);
    });
    expect(await zValues(page)).toEqual({
      "main-container": "1",
      "monitor-container": "2",
      "fkey-container": "3",
      "pft-container": "4",
      "pftMon-container": "5",
      "input-container": "6",
      "chat-container": "7",
      "log-container": "0",
    });
    // Focusing the pane already in front changes nothing.
    await page.evaluate(() => (globalThis as unknown as FrameGlobal).__frame.PaneManager.getPane("chat").focus());
    expect((await zValues(page))["chat-container"]).toBe("7");
    await page.context().close();
  });

  it("applies a changed setting to the screen by its section", async () => {
    const page = await fixture().openHarness();
    await arrange(page);
    await page.evaluate(async () => {
      const { ConfigManager, PaneManager } = (globalThis as unknown as FrameGlobal).__frame;
      ConfigManager.updateByObject({ chat_show: false, misc_window_color_background: "#123456", misc_log_path: "/x" });
      await PaneManager.notifyConfigUpdate("chat", { chat_show: false });
      await PaneManager.notifyConfigUpdate("misc", { misc_window_color_background: "#123456" });
      await PaneManager.notifyConfigUpdate("misc", { misc_log_path: "/x" });
      await PaneManager.notifyConfigUpdate("misc", { misc_locale: "th" });
      await PaneManager.notifyConfigUpdate("bogus", { some_key: 1 });
    });
    expect(await page.locator("#chat-container").evaluate((e) => e.parentElement!.id)).toBe("tavuro-container-hidden");
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(18, 52, 86)");
    expect(await page.locator("#main-title").textContent()).toBe("จอแสดงผลหลัก");
    expect(await logMessages(page)).toEqual(["notigyConfigUpdate : unknown key [some_key]"]);
    await page.context().close();
  });

  it("localises marked elements again after a language change, and skips incomplete ones with their warnings", async () => {
    const page = await fixture().openHarness();
    const texts = await page.evaluate(() => {
      const { L10n } = (globalThis as unknown as FrameGlobal).__frame;
      document.body.insertAdjacentHTML(
        "beforeend",
        '<span id="t-ok" class="l10n" data-text="Cancel" data-context="General"><b>child</b></span>' +
          '<span id="t-nocontext" class="l10n" data-text="Cancel">kept</span>' +
          '<span id="t-nokey" class="l10n" data-context="General">kept</span>' +
          '<span class="l10n" data-text="Cancel" data-context="General">no id</span>' +
          '<span id="t-tip" class="title-l10n" data-text="Start" data-context="Chat"></span>' +
          '<span id="t-tip-bad" class="title-l10n" data-text="Start"></span>',
      );
      const read = () => ({
        ok: document.getElementById("t-ok")!.textContent,
        okKey: document.getElementById("t-ok")!.dataset.key,
        noContext: document.getElementById("t-nocontext")!.textContent,
        tip: document.getElementById("t-tip")!.title,
        tipBad: document.getElementById("t-tip-bad")!.hasAttribute("title"),
        title: document.getElementById("main-title")!.textContent,
      });
      L10n.setLocale("ja");
      L10n.localizeDocument();
      const first = read();
      L10n.localizeDocument();
      const again = read();
      L10n.setLocale("th");
      L10n.localizeDocument();
      const thai = read();
      L10n.setLocale("en");
      L10n.localizeDocument();
      return { first, again, thai, english: read() };
    });
    expect(texts.first).toEqual({
      ok: "キャンセル",
      okKey: "Cancel",
      noContext: "kept",
      tip: "カウントダウン開始",
      tipBad: false,
      title: "メイン表示部",
    });
    expect(texts.again).toEqual(texts.first);
    expect(texts.thai).toMatchObject({ ok: "ยกเลิก", tip: "เริ่ม", title: "จอแสดงผลหลัก" });
    expect(texts.english).toMatchObject({ ok: "Cancel", tip: "Start", title: "Main Display" });
    const warnings = (await logMessages(page)).filter((m) => m.startsWith("app.localize"));
    expect(warnings.slice(0, 2)).toEqual([
      "app.localize element[t-nocontext] data-context not exists.",
      "app.localize element[t-nokey] no data-key or data-text.",
    ]);
    await page.context().close();
  });

  it("resizes within the minimum size and the window's edges, and refuses a second manipulator", async () => {
    // 1 % of this window is 1 px, so the stored percentages are the pixels.
    const page = await fixture().openHarness({}, { width: 100, height: 100 });
    await page.evaluate(() => {
      const { PaneManipulator } = (globalThis as unknown as FrameGlobal).__frame;
      document.body.insertAdjacentHTML(
        "beforeend",
        '<div id="box" style="position:absolute;left:20%;top:20%;width:50%;height:50%;z-index:99;background:#246">' +
          '<div id="box-handle" style="height:10px;margin:0 8px;background:#888"></div></div>',
      );
      const box = document.getElementById("box")!;
      const seen: unknown[] = [];
      (globalThis as unknown as { seen: unknown[] }).seen = seen;
      new PaneManipulator(box, document.getElementById("box-handle")!, {
        onResizing: (_e, r) => seen.push(["resize", r]),
        onDragging: (_e, p) => seen.push(["move", p]),
      });
      try {
        new PaneManipulator(box, document.getElementById("box-handle")!);
        seen.push("second manipulator accepted");
      } catch (e) {
        seen.push(String(e));
      }
    });
    // North-west corner by (+40, +40): shrinks to 32 × 32, the south-east corner stays.
    await mouseDrag(page, { x: 22, y: 23 }, { x: 62, y: 63 });
    const afterNw = await page
      .locator("#box")
      .evaluate((e) => [e.style.left, e.style.top, e.style.width, e.style.height]);
    expect(afterNw).toEqual(["38%", "38%", "32%", "32%"]);
    // South edge dragged below the window: the bottom stops at the window's edge.
    await mouseDrag(page, { x: 54, y: 67 }, { x: 54, y: 99 });
    const afterS = await page.locator("#box").evaluate((e) => [e.style.top, e.style.height]);
    expect(afterS).toEqual(["38%", "62%"]);
    const seen = await page.evaluate(() => (globalThis as unknown as { seen: unknown[] }).seen);
    expect(seen[0]).toBe("Error: This is already draggable and/or resizable.");
    expect(seen.at(-1)).toEqual(["resize", { left: 38, top: 38, width: 32, height: 62 }]);
    await page.context().close();
  });

  it("does not move a pane whose dragging is disabled, and hides and shows its gutters", async () => {
    const page = await fixture().openHarness();
    await arrange(page);
    await page.evaluate(() => {
      const { PaneManager } = (globalThis as unknown as FrameGlobal).__frame;
      const m = PaneManager.obj().getManipulatable(PaneManager.getPane("main"))!;
      m.disableDrag();
      m.hideGutters();
    });
    expect(await page.locator("#main-titlebar").evaluate((e) => e.style.cursor)).toBe("default");
    const displays = await page
      .locator("#main-container [id*=___pane_gutter-]")
      .evaluateAll((l) => l.map((e) => (e as HTMLElement).style.display));
    expect(displays).toEqual(Array(8).fill("none"));
    await mouseDrag(page, { x: 100, y: 10 }, { x: 300, y: 200 });
    expect(await page.locator("#main-container").evaluate((e) => [e.style.left, e.style.top])).toEqual(["0%", "0%"]);
    await page.evaluate(() => {
      const { PaneManager } = (globalThis as unknown as FrameGlobal).__frame;
      const m = PaneManager.obj().getManipulatable(PaneManager.getPane("main"))!;
      m.enableDrag();
      m.showGutters();
    });
    await mouseDrag(page, { x: 100, y: 10 }, { x: 200, y: 80 });
    expect(await page.locator("#main-container").evaluate((e) => [e.style.left, e.style.top])).toEqual(["10%", "10%"]);
    await page.context().close();
  });

  it("cancels the drop's default action (inserting the drag's text) when a pane is let go over a text field", async () => {
    const page = await fixture().openHarness();
    await arrange(page);
    await page.evaluate(() => {
      document
        .getElementById("monitor-body")!
        .insertAdjacentHTML("beforeend", '<input id="field" type="text" style="width:100%">');
      const drops: boolean[] = [];
      (globalThis as unknown as { drops: boolean[] }).drops = drops;
      // Runs after the page's own document listeners.
      window.addEventListener("drop", (e) => drops.push(e.defaultPrevented));
    });
    const field = (await page.locator("#field").boundingBox())!;
    await mouseDrag(page, { x: 500, y: 10 }, { x: field.x + 20, y: field.y + field.height / 2 });
    expect(await page.evaluate(() => (globalThis as unknown as { drops: boolean[] }).drops)).toEqual([true]);
    expect(await page.locator("#field").inputValue()).toBe("");
    await page.context().close();
  });

  it("moves the log pane without storing anything", async () => {
    const page = await fixture().openHarness();
    await arrange(page);
    const before = await page.evaluate(() =>
      JSON.stringify((globalThis as unknown as FrameGlobal).__frame.ConfigManager.get()),
    );
    await page.evaluate(() => {
      const { PaneManager, DomUtil } = (globalThis as unknown as FrameGlobal).__frame;
      const log = document.getElementById("log-container")!;
      DomUtil.setElementRectPercent(log, { x: 0, y: 0, width: 40, height: 45 });
      PaneManager.obj().showPane(log);
    });
    await mouseDrag(page, { x: 100, y: 10 }, { x: 300, y: 150 });
    expect(await page.locator("#log-container").evaluate((e) => e.style.left)).toBe("20%");
    const after = await page.evaluate(() =>
      JSON.stringify((globalThis as unknown as FrameGlobal).__frame.ConfigManager.get()),
    );
    expect(after).toBe(before);
    await page.context().close();
  });

  it("resizes table columns by their gutters, never below 32 px, reporting whole percents", async () => {
    const page = await fixture().openHarness();
    const result = await page.evaluate(() => {
      const { ColumnResizer } = (globalThis as unknown as FrameGlobal).__frame;
      document.body.insertAdjacentHTML(
        "beforeend",
        '<div style="position:absolute;left:0;top:0;width:400px;z-index:99;background:#fff">' +
          '<table id="members" style="position:relative;width:400px;table-layout:fixed"><tr><th>n</th><th>i</th><th>s</th><th>ip</th></tr>' +
          "<tr><td>a</td><td>b</td><td>c</td><td>d</td></tr></table></div>",
      );
      const table = document.getElementById("members") as HTMLTableElement;
      const errors: string[] = [];
      try {
        new ColumnResizer(document.createElement("table"));
      } catch (e) {
        errors.push(String(e));
      }
      const resizer = new ColumnResizer(table);
      try {
        resizer.registerResizable([50, 50]);
      } catch (e) {
        errors.push(String(e));
      }
      const reported: number[][] = [];
      (globalThis as unknown as { reported: number[][] }).reported = reported;
      resizer.setResizeEvent((w) => reported.push(w));
      resizer.registerResizable([15, 50, 10, 25]);
      const gutters = Array.from(table.querySelectorAll<HTMLElement>("[id^=members__column_gutter]")).map((g) => [
        g.id,
        g.style.left,
      ]);
      return { errors, gutters };
    });
    expect(result.errors).toEqual([
      "Error: ColumnResizer : table must have valid id!",
      "Error: length of widths(2) does not match actual columns(4) !",
    ]);
    expect(result.gutters).toEqual([
      ["members__column_gutter0", "54px"],
      ["members__column_gutter1", "254px"],
      ["members__column_gutter2", "294px"],
    ]);
    // Gutter 0 (at 60 px) dragged far left: column 0 stops at 32 px (8 %).
    await mouseDrag(page, { x: 60, y: 5 }, { x: 1, y: 5 });
    const reported = await page.evaluate(() => (globalThis as unknown as { reported: number[][] }).reported);
    expect(reported).toEqual([[8, 57, 10, 25]]);
    expect(await logMessages(page)).toEqual(["length of widths(2) does not match actual columns(4) !"]);
    await page.context().close();
  });

  it("finds the markup's elements of the kind asked for, and throws naming the id of a missing or other one", async () => {
    const page = await fixture().openHarness();
    const found = await page.evaluate(() => {
      const { DomUtil } = (globalThis as unknown as FrameGlobal).__frame;
      const lookups: [string, () => HTMLElement][] = [
        ["a dialog", () => DomUtil.requireElement("config", HTMLDialogElement)],
        ["any element", () => DomUtil.requireElement("top-container")],
        ["a missing one", () => DomUtil.requireElement("no-such-element")],
        ["a container as a dialog", () => DomUtil.requireElement("config-container", HTMLDialogElement)],
      ];
      return lookups.map(([what, lookup]) => {
        try {
          return [what, lookup().id];
        } catch (e) {
          return [what, String(e)];
        }
      });
    });
    expect(found).toEqual([
      ["a dialog", "config"],
      ["any element", "top-container"],
      ["a missing one", "Error: element #no-such-element not found"],
      ["a container as a dialog", "Error: element #config-container is not an HTMLDialogElement"],
    ]);
    await page.context().close();
  });

  it("cuts and pastes through the clipboard without losing a character", async () => {
    const page = await fixture().openHarness();
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: fixture().baseUrl });
    const result = await page.evaluate(async () => {
      const { DomUtil } = (globalThis as unknown as FrameGlobal).__frame;
      const input = document.createElement("input");
      input.type = "text";
      document.body.appendChild(input);
      input.focus();
      input.value = "aXbc";
      input.setSelectionRange(1, 2);
      await DomUtil.cutText(input);
      const afterCut = [input.value, input.selectionStart];
      input.value = "abc";
      input.setSelectionRange(1, 1);
      await DomUtil.pasteText(input);
      const afterPaste = [input.value, input.selectionStart];
      input.value = "abcd";
      input.setSelectionRange(2, 2);
      await DomUtil.copyText(input);
      input.setSelectionRange(0, 0);
      await DomUtil.pasteText(input);
      return { afterCut, afterPaste, afterEmptyCopy: input.value };
    });
    // The caret after the pasted text, as for Ctrl+V.
    expect(result).toEqual({ afterCut: ["abc", 1], afterPaste: ["aXbc", 2], afterEmptyCopy: "Xabcd" });
    await page.context().close();
  });

  it("opens a menu beside the mouse, to the left of it or above it in the right or lower part of the window", async () => {
    const page = await fixture().openHarness();
    const placed = await page.evaluate(() => {
      const { DomUtil } = (globalThis as unknown as FrameGlobal).__frame;
      const dialog = document.createElement("dialog");
      const menu = document.createElement("div");
      menu.style.cssText = "width: 100px; height: 60px";
      dialog.appendChild(menu);
      document.body.appendChild(dialog);
      dialog.showModal();
      const W = window.innerWidth;
      const H = window.innerHeight;
      // Mouse positions, each with the margins (left, right, top, bottom) the menu must get.
      const cases: [number, number, number[]][] = [
        [10, 20, [10, W - 110, 20, H - 80]],
        [W - 10, H - 20, [W - 110, 10, H - 80, 20]],
        [W - 10, 20, [W - 110, 10, 20, H - 80]],
        [10, H - 20, [10, W - 110, H - 80, 20]],
        // Exactly at half the window plus half the menu: still beside the mouse.
        [W / 2 + 50, H / 2 + 30, [W / 2 + 50, W / 2 - 150, H / 2 + 30, H / 2 - 90]],
      ];
      return cases.map(([x, y, want]) => {
        DomUtil.locateMenuDialog(new MouseEvent("contextmenu", { clientX: x, clientY: y }), dialog, menu);
        const s = dialog.style;
        return {
          at: [x, y],
          got: [s.marginLeft, s.marginRight, s.marginTop, s.marginBottom],
          want: want.map((m) => `${m}px`),
        };
      });
    });
    for (const { at, got, want } of placed) expect({ at, margins: got }).toEqual({ at, margins: want });
    await page.context().close();
  });

  it("edits text fields as the panes need", async () => {
    const page = await fixture().openHarness();
    const results = await page.evaluate(() => {
      const { DomUtil } = (globalThis as unknown as FrameGlobal).__frame;
      const input = document.createElement("input");
      input.type = "text";
      document.body.appendChild(input);
      const run = (value: string, start: number, end: number, action: (i: HTMLInputElement) => void) => {
        input.value = value;
        input.setSelectionRange(start, end);
        action(input);
        return [input.value, input.selectionStart, input.selectionEnd];
      };
      const select = document.createElement("select");
      DomUtil.addOptionToSelect(select, "a", "A");
      DomUtil.addOptionToSelect(select, "b", "B");
      select.selectedIndex = 1;
      return {
        insert: run("abcd", 1, 3, (i) => DomUtil.insertTextIntoInput(i, "X")),
        del: run("abcd", 1, 3, (i) => DomUtil.deleteText(i)),
        delEmpty: run("abcd", 2, 2, (i) => DomUtil.deleteText(i)),
        encloseEnd: run("abc", 3, 3, (i) => DomUtil.enclose(i, "「", "」")),
        encloseInside: run("abcd", 1, 3, (i) => DomUtil.enclose(i, "((", "))")),
        selectMissing: [DomUtil.selectOption(select, "z"), select.selectedIndex],
        selectByText: [DomUtil.selectOption(select, undefined, "A"), select.selectedIndex],
        editable: [DomUtil.isEditableElement(input), DomUtil.isEditableElement(select), DomUtil.isEditableElement("x")],
      };
    });
    expect(results).toEqual({
      insert: ["aXd", 2, 2],
      del: ["ad", 1, 1],
      delEmpty: ["abcd", 2, 2],
      encloseEnd: ["「abc」", 5, 5],
      encloseInside: ["((abcd))", 3, 5],
      selectMissing: [-1, 1],
      selectByText: [0, 0],
      editable: [true, false, false],
    });
    await page.context().close();
  });
});
