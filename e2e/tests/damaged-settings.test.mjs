// Default settings files with numbers no window can be shown at (every
// number at 1e308, -1e308 or beyond what a number holds, 30-digit integers,
// "NaN" as text, the window's font alone at 1e308, the window at -1e308):
// each start shows the log-in dialog whole inside the window, where the name
// typed into it stands, the panes where a note-taker finds them, and a
// caption typed onto the display; the file is on the disk byte for byte as
// it was after the program has closed.

import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { Instance, Keys } from "../lib/instance.mjs";
import { startTogether } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { windowGeometry } from "../lib/x11/windows.mjs";

const { CONTROL } = Keys;

// The defaults' numbers, in the order of the settings file: every one is
// written as the row's value. The rectangle first, then the panes and the rest.
const NUMBER_KEYS = {
  window_rect: ["x", "y", "w", "h"],
  top: [
    ...["main", "chat", "monitor", "pft", "pftmon", "fkey"].flatMap((p) =>
      ["x", "y", "w", "h", "font_size"].map((f) => `${p}_${f}`),
    ),
    ...["input_x", "input_y", "input_w", "input_font_size"],
    ...["main_line_height", "main_line_scroll", "chat_timer_period", "pft_display_ratio", "comm_channel"],
    ...["monitor_column_name_width", "monitor_column_input_width", "monitor_column_state_width"],
    ...["monitor_column_ip_width", "misc_window_font_size"],
  ],
};

/** A settings file's text with `value` (as JSON text) for every number of the record. */
function everyNumberAs(value) {
  const rect = NUMBER_KEYS.window_rect.map((k) => `"${k}":${value}`).join(",");
  return `{"window_rect":{${rect}},${NUMBER_KEYS.top.map((k) => `"${k}":${value}`).join(",")}}`;
}

const ALL = NUMBER_KEYS.window_rect.length + NUMBER_KEYS.top.length;
// `held`: how many numbers get their defaults, each with its warning line. A
// window larger than the screen is no fault (it is fitted to the screen), a
// place far off it neither (it is brought onto it); a size below the
// smallest window's or no finite number is. Text in place of a number is
// refused by the merge, which keeps the default and says so in its own warning.
const ROWS = [
  { name: "damaged-every-1e308", text: everyNumberAs("1e308"), held: ALL - 4 },
  { name: "damaged-every-minus-1e308", text: everyNumberAs("-1e308"), held: ALL - 2 },
  { name: "damaged-every-1e999", text: everyNumberAs("1e999"), held: ALL },
  { name: "damaged-every-30-digits", text: everyNumberAs("123456789012345678901234567890"), held: ALL - 4 },
  { name: "damaged-every-nan-text", text: everyNumberAs('"NaN"'), held: 0 },
  { name: "damaged-window-font", text: '{"misc_window_font_size":1e308}', held: 1 },
  { name: "damaged-window-rect", text: '{"window_rect":{"x":-1e308,"y":-1e308,"w":-1e308,"h":-1e308}}', held: 2 },
];

/**
 * Where the log-in dialog, its name field and its button lie in the page,
 * and whether each is what the page shows at its own centre (not covered,
 * not beyond the window's edge).
 */
function loginLayout(app) {
  return app.run(
    `const view = { width: innerWidth, height: innerHeight };
     const place = (id) => {
       const element = document.getElementById(id);
       const r = element.getBoundingClientRect();
       const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       const inside = r.left >= 0 && r.top >= 0 && r.right <= view.width && r.bottom <= view.height;
       return { inside, shown: hit !== null && element.contains(hit), width: r.width, height: r.height };
     };
     return { view, dialog: place("login"), name: place("login-handle"), button: place("login-login"),
              fontSize: document.body.style.fontSize };`,
  );
}

/** Whether the main display and the input line lie inside the window, each shown at its centre. */
function panesShown(app) {
  return app.run(
    `return ["main-container", "input-1"].every((id) => {
       const element = document.getElementById(id);
       const r = element.getBoundingClientRect();
       const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth &&
         r.bottom <= innerHeight && hit !== null && element.contains(hit);
     });`,
  );
}

describe("a damaged default settings file", { timeout: 300000 }, () => {
  const apps = [];

  after(async () => {
    await Promise.all(apps.map((a) => a.stop()));
  });

  test("each start is usable: the log-in dialog fits the window and takes a name, a caption is shown, the file stays", async () => {
    // Three at a time: each is an X server, a driver, the program and its web process.
    for (let i = 0; i < ROWS.length; i += 3) {
      const batch = ROWS.slice(i, i + 3);
      const started = await startTogether(
        batch.map((row) => Instance.start({ name: row.name, defaultSettings: row.text })),
      );
      apps.push(...started);
      for (const [k, app] of started.entries()) {
        const row = batch[k];
        const before = readFileSync(app.defaultSettingsFile);
        const pages = pagesOf(app);
        await pages.page.waitForStartUp();
        // With no card the start-up opens no dialog: Ctrl+L does.
        if (!(await pages.login.isOpen())) await app.pressCtrl("l");
        await pages.login.waitForOpen();
        await pages.page.painted();

        const { window, screen } = await windowGeometry(app.display, app.pid);
        assert.ok(window, `${row.name} shows its window`);
        assert.ok(
          window.x >= 0 &&
            window.y >= 0 &&
            window.x + window.width <= screen.width &&
            window.y + window.height <= screen.height,
          `${row.name}: the window ${JSON.stringify(window)} within the screen ${JSON.stringify(screen)}`,
        );
        const layout = await loginLayout(app);
        // The window's font at its default of 14 points.
        assert.equal(layout.fontSize, "14pt", `${row.name}: the window's font size`);
        for (const part of ["dialog", "name", "button"]) {
          assert.deepEqual(
            { inside: layout[part].inside, shown: layout[part].shown },
            { inside: true, shown: true },
            `${row.name}: the log-in ${part} ${JSON.stringify(layout[part])} in the page ${JSON.stringify(layout.view)}`,
          );
        }
        assert.ok(layout.dialog.width >= 200 && layout.dialog.height >= 100, `${row.name}: the dialog's size`);

        await pages.login.fill({ name: "はなこ" });
        assert.equal((await pages.login.values()).name, "はなこ", `${row.name}: the name typed`);
        await pages.login.stayOffline();

        assert.equal(await panesShown(app), true, `${row.name}: the main display and the input line in the window`);
        await app.typeKeys(`${CONTROL}i${CONTROL}`);
        await pages.page.waitForFocus("input-1", "the input line");
        const caption = `caption of ${row.name}`;
        await pages.input.send(caption);
        await pages.display.waitForLines(`"${caption}"`, (lines) => lines.includes(caption));

        await app.requestClose();
        assert.equal(await app.waitForExit(), 0, `${row.name}: the exit status`);
        assert.ok(readFileSync(app.defaultSettingsFile).equals(before), `${row.name}: the default file on the disk`);
        assert.equal(before.toString("utf8"), row.text, `${row.name}: the file as the test wrote it`);
        const log = app.readLog();
        assert.equal(
          log.split("\n").filter((l) => l.includes("ConfigManager : settings key [")).length,
          row.held,
          row.name,
        );
        // Every key the test wrote is one of the record's.
        assert.doesNotMatch(log, /does not exist in base object/, row.name);
      }
      await Promise.all(started.map((a) => a.stop()));
    }
  });
});
