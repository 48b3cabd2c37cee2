// The Ctrl keys on keyboard layouts without Latin letters, in the real
// program with the X server's keyboard: one window with the Thai layout,
// one with the Russian, one with Thai and US (Thai in use), and one with
// the US layout beside them. Each presses the same keys by their place on
// the keyboard (Ctrl and the key where a US keyboard has Y, L, D, ...), as
// a Thai note-taker does without switching to Latin letters, and each key
// must do the same on every layout: focus its pane, open its dialog,
// select, copy, cut, paste (once), undo, comment a prepared line, find.
// (What a row needs before its key, such as a line's text, is put there
// through the page; the keys are the keyboard's.)

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Instance } from "../lib/instance.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { setKeyboardLayout } from "../lib/x11/keys.mjs";

// Each layout, and what it types at the place of Q (so that the test knows
// the layout is in effect).
const LAYOUTS = [
  { layout: "us", q: "q" },
  { layout: "th", q: "ๆ" },
  { layout: "ru", q: "й" },
  // Thai first and US second, as a Thai desktop often has them: GTK may
  // then find Ctrl+V in the US group, and a paste must still happen once.
  { layout: "th,us", q: "ๆ" },
];

const ctrl = (letter) => ({ code: `Key${letter}`, ctrl: true });
const place = (letter) => ({ code: `Key${letter}` });

/** @typedef {import("../lib/instance.mjs").Instance} App */

/** @param {App} app */
const keyboard = (app, ...strokes) => pagesOf(app).input.typeOnKeyboard(...strokes);
/** @param {App} app @param {string} id */
const valueOf = (app, id) => app.run("return document.getElementById(arguments[0]).value", id);
/** @param {App} app @param {string} id @param {string} value */
const setValue = (app, id, value) => app.run("document.getElementById(arguments[0]).value = arguments[1]", id, value);
/** @param {App} app @param {string} id @param {string} what @param {(v: string) => boolean} check */
const waitForValue = (app, id, what, check) => waitFor(what, async () => check(await valueOf(app, id)));
/** @param {App} app */
const focusedTitlebar = (app) => app.run("return document.querySelector('.titlebar-in-focus')?.id ?? null");
/** @param {App} app @param {string} css */
const clickOn = async (app, css) => app.click(await app.find(css));

// The pane focus keys, in an order where each moves the focus.
const FOCUS_KEYS = [
  ["D", "main-titlebar", "the main display"],
  ["I", "input-titlebar", "the input window"],
  ["R", "chat-titlebar", "the chat"],
  ["M", "monitor-titlebar", "the input monitor"],
  ["F", "fkey-titlebar", "the shortcuts"],
  ["N", "pft-titlebar", "the prepared texts"],
  ["T", "pftMon-titlebar", "the PFT monitor"],
  ["P", "pft-titlebar", "the prepared texts"],
];

// The keys and what each must do, in order (a row may rely on the one
// before it). `q` is what the layout types at the place of Q.
/** @type {{ keys: string, must: string, run: (app: App, q: string) => Promise<void> }[]} */
const KEYS = [
  ...FOCUS_KEYS.map(([letter, titlebar, pane]) => ({
    keys: `Ctrl+${letter}`,
    must: `focus ${pane}`,
    run: async (/** @type {App} */ app) => {
      await keyboard(app, ctrl(letter));
      await waitFor(`${pane} in focus`, async () => (await focusedTitlebar(app)) === titlebar);
    },
  })),
  {
    keys: "Ctrl+Y",
    must: "open the settings dialog",
    run: async (app) => {
      await keyboard(app, ctrl("Y"));
      await pagesOf(app).settings.waitForOpen();
      await pagesOf(app).settings.close();
    },
  },
  {
    keys: "Ctrl+L",
    must: "open the log-in dialog",
    run: async (app) => {
      await keyboard(app, ctrl("L"));
      await pagesOf(app).login.waitForOpen();
      assert.equal(await pagesOf(app).login.stayOffline(), true);
    },
  },
  {
    keys: "Ctrl+A in an input line",
    must: "select the line, so that the next key replaces it",
    run: async (app, q) => {
      await pagesOf(app).input.focus(1);
      await app.typeKeys("caption text");
      await keyboard(app, ctrl("A"), place("Q"));
      await waitForValue(app, "input-1", "the line replaced by the next key", (v) => v === q);
    },
  },
  {
    keys: "Ctrl+C, then Ctrl+V in the other line",
    must: "copy the selection and paste it",
    run: async (app) => {
      await setValue(app, "input-1", "copied caption");
      await keyboard(app, ctrl("A"), ctrl("C"));
      await pagesOf(app).input.focus(2);
      await setValue(app, "input-2", "");
      await keyboard(app, ctrl("V"));
      await waitForValue(app, "input-2", "the line pasted", (v) => v === "copied caption");
    },
  },
  {
    keys: "Ctrl+X, then Ctrl+V",
    must: "cut the selection, and paste it again",
    run: async (app) => {
      await setValue(app, "input-2", "cut caption");
      await keyboard(app, ctrl("A"), ctrl("X"));
      await waitForValue(app, "input-2", "the line cut", (v) => v === "");
      await keyboard(app, ctrl("V"), ctrl("V"));
      await waitForValue(app, "input-2", "the cut text pasted twice", (v) => v === "cut captioncut caption");
    },
  },
  {
    keys: "Ctrl+T, Ctrl+A, Ctrl+C, then Ctrl+V in an input line",
    must: "copy the PFT monitor's text",
    run: async (app) => {
      await clickOn(app, "#pft1-text");
      await setValue(app, "pft1-text", "");
      await app.typeKeys("a monitored line");
      const monitor = () => app.run("return document.getElementById('pftMon-log-text').textContent");
      await waitFor("the line in the PFT monitor", async () => (await monitor()) === "a monitored line");
      await keyboard(app, ctrl("T"), ctrl("A"), ctrl("C"));
      await pagesOf(app).input.focus(2);
      await setValue(app, "input-2", "");
      await keyboard(app, ctrl("V"));
      await waitForValue(app, "input-2", "the monitor's text pasted", (v) => v === "a monitored line");
    },
  },
  {
    keys: "Ctrl+Z in a prepared-text editor",
    must: "take back what was typed",
    run: async (app, q) => {
      await clickOn(app, "#pft1-text");
      await setValue(app, "pft1-text", "");
      await keyboard(app, place("Q"), place("Q"));
      await waitForValue(app, "pft1-text", "the typing in the editor", (v) => v === q + q);
      await keyboard(app, ctrl("Z"));
      await waitForValue(app, "pft1-text", "the typing taken back", (v) => v === "");
    },
  },
  {
    keys: "Ctrl+K in a prepared-text editor",
    must: "comment the caret's line",
    run: async (app) => {
      await setValue(app, "pft1-text", "a prepared line");
      await keyboard(app, ctrl("K"));
      await waitForValue(
        app,
        "pft1-text",
        "the line commented",
        (v) => v.startsWith("<-") && v.endsWith("a prepared line"),
      );
    },
  },
  {
    keys: "Ctrl+F in a prepared-text editor",
    must: "open its find field",
    run: async (app) => {
      await keyboard(app, ctrl("F"));
      await pagesOf(app).page.waitForFocus("pft1-keyword", "the find field");
    },
  },
];

describe("the Ctrl keys on layouts without Latin letters", { timeout: 300000 }, () => {
  /** @type {Map<string, App>} */
  const apps = new Map();

  before(async () => {
    const started = await startTogether(
      LAYOUTS.map(({ layout }) => Instance.start({ name: `keyboard-${layout.replace(",", "-")}` })),
    );
    for (const [i, { layout, q }] of LAYOUTS.entries()) {
      const app = started[i];
      apps.set(layout, app);
      await pagesOf(app).page.waitForStartUp({ timeoutMs: 30000 });
      await pagesOf(app).login.stayOffline();
      setKeyboardLayout(app.display, layout);
      // The window types with the layout's letters before any key is tried.
      await pagesOf(app).input.focus(2);
      await keyboard(app, place("Q"));
      await waitForValue(app, "input-2", `the ${layout} layout in effect`, (v) => v === q);
      await setValue(app, "input-2", "");
      await pagesOf(app).input.focus(1);
    }
  });

  after(async () => {
    await Promise.all([...apps.values()].map((app) => app.stop()));
  });

  for (const { layout, q } of LAYOUTS) {
    test(`the ${layout} layout`, async (t) => {
      const app = apps.get(layout);
      assert.ok(app, `the ${layout} window started`);
      for (const row of KEYS) await t.test(`${row.keys} must ${row.must}`, () => row.run(app, q));
    });
  }
});
