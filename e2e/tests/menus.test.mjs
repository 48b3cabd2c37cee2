// The application menu in the real window: a right click opens it at the
// mouse instead of the web view's own menu, "Config..." opens the settings
// dialog, and F11 reaches the full-screen switch.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Instance, Keys } from "../lib/instance.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const { F11, CONTROL, RELEASE_ALL } = Keys;

describe("the application menu", { timeout: 180000 }, () => {
  let app;

  before(async () => {
    app = await Instance.start({ name: "menus" });
    await pagesOf(app).page.waitForStartUp();
    await pagesOf(app).login.stayOffline();
  });

  after(async () => {
    await app?.stop();
  });

  const menuOpen = () => pagesOf(app).menu.isOpen();

  test("a right click on the main display opens the menu at the mouse, and Config... opens the settings", async () => {
    const { menu, settings } = pagesOf(app);
    await menu.openOn("#main-display-area");
    const shown = await menu.placement("#main-display-area");
    assert.deepEqual(shown.entries, ["Config...Ctrl+Y", "Full ScreenF11"]);
    // Opened in the upper left part of the window: its top left corner at the mouse.
    for (const i of [0, 1]) assert.ok(Math.abs(shown.corner[i] - shown.mouse[i]) <= 1, JSON.stringify(shown));
    await pagesOf(app).page.painted();
    await app.screenshot("app-context-menu");
    await app.click(await app.find("#context-menu-config-label"));
    await settings.waitForOpen();
    assert.equal(await menuOpen(), false);
    await settings.close();
  });

  // The menu's edits are edits the field hears, as those of the keyboard:
  // a prepared text that a paste changed is not replaced without the
  // question.
  test("Select All, Copy and Paste from the menu, through the desktop's clipboard: the pasted text marks a prepared text changed", async () => {
    const { menu } = pagesOf(app);
    const menuEntry = async (field, entry) => {
      await menu.openOn(field);
      await menu.choose(entry);
    };
    await pagesOf(app).input.focus(1);
    await app.typeKeys("abc");
    await menuEntry("#input-1", "selectall");
    await menuEntry("#input-1", "copy");
    await app.click(await app.find("#pft1-text"));
    await menuEntry("#pft1-text", "paste");
    const editor = () => pagesOf(app).pft.selection(1);
    await waitFor("the pasted text in the editor", async () => (await editor())[0] === "abc");
    assert.deepEqual(await editor(), ["abc", 3, 3]);
    await app.pressCtrl("o");
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), {
      kind: "warning",
      title: "Create new file",
      message: "Save current text? ([Yes] to save, [No] to discard)",
      buttons: ["Yes", "No", "Cancel"],
    });
    // Closed without a choice: the text stays, nothing is opened.
    await pagesOf(app).messageBoxes.close();
    assert.deepEqual(await editor(), ["abc", 3, 3]);
  });

  // Xvfb runs no window manager, so the window's state never turns full
  // screen here; what F11 must do in the page is seen: the main display gives
  // up its title bar and the panes are placed where the window was.
  test("F11 asks for full screen, the main display without its title bar and the panes where the window was", async () => {
    const state = () => pagesOf(app).page.fullScreenLook();
    // Out of the input line, whose F11 inserts the key's text.
    await app.typeKeys(`${CONTROL}d${RELEASE_ALL}`);
    await pagesOf(app).page.waitForFocusAway("input-1", "the input line");
    await app.typeKeys(F11);
    await waitFor("the page's switch to full screen", async () => (await state()).titlebar === "none");
    const seen = await state();
    assert.equal(seen.border, true);
    assert.match(seen.width, /^\d+(\.\d+)?px$/);
    await app.screenshot("full-screen");
  });
});
