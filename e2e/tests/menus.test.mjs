// The application menu in the real window: a right click opens it at the
// mouse instead of the web view's own menu, "Config..." opens the settings
// dialog, and F11 reaches the full-screen switch.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Instance, Keys } from "../lib/instance.mjs";
import { waitFor } from "../lib/processes.mjs";

const { F11, CONTROL, RELEASE_ALL } = Keys;

describe("the application menu", { timeout: 180000 }, () => {
  let app;

  before(async () => {
    app = await Instance.start({ name: "menus" });
    await waitFor("the page's start-up to finish", () => app.run("return document.body.dataset.started === 'true'"));
    await app.stayOffline();
  });

  after(async () => {
    await app?.stop();
  });

  const menuOpen = () => app.run("return document.getElementById('app-context-menu').open");

  test("a right click on the main display opens the menu at the mouse, and Config... opens the settings", async () => {
    await app.rightClick(await app.find("#main-display-area"));
    await waitFor("the application menu to open", menuOpen);
    const shown = await app.run(
      `const area = document.getElementById("main-display-area").getBoundingClientRect();
       const menu = document.getElementById("app-context-menu-container").getBoundingClientRect();
       const entries = Array.from(document.getElementById("app-context-menu-container").children)
         .filter((e) => e.getClientRects().length > 0 && e.tagName !== "HR")
         .map((e) => e.querySelector("label").textContent);
       return { entries, mouse: [Math.round(area.x + area.width / 2), Math.round(area.y + area.height / 2)],
                corner: [Math.round(menu.x), Math.round(menu.y)] };`,
    );
    assert.deepEqual(shown.entries, ["Config...Ctrl+Y", "Full ScreenF11"]);
    // Opened in the upper left part of the window: its top left corner at the mouse.
    for (const i of [0, 1]) assert.ok(Math.abs(shown.corner[i] - shown.mouse[i]) <= 1, JSON.stringify(shown));
    await app.run("return new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)))");
    await app.screenshot("app-context-menu");
    await app.click(await app.find("#context-menu-config-label"));
    await waitFor("the settings dialog to open", () => app.run("return document.getElementById('config').open"));
    assert.equal(await menuOpen(), false);
    await app.click(await app.find("#config-close-button"));
    await waitFor("the settings dialog to close", async () => !(await app.run("return document.getElementById('config').open")));
  });

  // The menu's edits are edits the field hears, as those of the keyboard:
  // a prepared text that a paste changed is not replaced without the
  // question.
  test("Select All, Copy and Paste from the menu, through the desktop's clipboard: the pasted text marks a prepared text changed", async () => {
    const menuEntry = async (field, entry) => {
      await app.rightClick(await app.find(field));
      await waitFor("the application menu to open", menuOpen);
      await app.click(await app.find(`#context-menu-${entry}-label`));
      await waitFor("the application menu to close", async () => !(await menuOpen()));
    };
    await app.focusInput(1);
    await app.typeKeys("abc");
    await menuEntry("#input-1", "selectall");
    await menuEntry("#input-1", "copy");
    await app.click(await app.find("#pft1-text"));
    await menuEntry("#pft1-text", "paste");
    const editor = () => app.run("const a = document.getElementById('pft1-text'); return [a.value, a.selectionStart, a.selectionEnd];");
    await waitFor("the pasted text in the editor", async () => (await editor())[0] === "abc");
    assert.deepEqual(await editor(), ["abc", 3, 3]);
    await app.pressCtrl("o");
    assert.deepEqual(await app.waitForMessageBox(), {
      kind: "warning",
      title: "Create new file",
      message: "Save current text? ([Yes] to save, [No] to discard)",
      buttons: ["Yes", "No", "Cancel"],
    });
    // Closed without a choice: the text stays, nothing is opened.
    await app.closeMessageBox();
    assert.deepEqual(await editor(), ["abc", 3, 3]);
  });

  // Xvfb runs no window manager, so the window's state never turns full
  // screen here; what F11 must do in the page is seen: the main display gives
  // up its title bar and the panes are placed where the window was.
  test("F11 asks for full screen, the main display without its title bar and the panes where the window was", async () => {
    const state = () =>
      app.run(
        `const top = document.getElementById("top-container").style;
         return { titlebar: getComputedStyle(document.getElementById("main-titlebar")).display,
                  border: document.getElementById("main-container").classList.contains("pane-no-border"),
                  width: top.width };`,
      );
    // Out of the input line, whose F11 inserts the key's text.
    await app.typeKeys(`${CONTROL}d${RELEASE_ALL}`);
    await waitFor("the input line to lose the focus", async () => (await app.run("return document.activeElement.id")) !== "input-1");
    await app.typeKeys(F11);
    await waitFor("the page's switch to full screen", async () => (await state()).titlebar === "none");
    const seen = await state();
    assert.equal(seen.border, true);
    assert.match(seen.width, /^\d+(\.\d+)?px$/);
    await app.screenshot("full-screen");
  });
});
