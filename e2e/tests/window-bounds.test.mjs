// Settings files whose window rectangle no screen holds (a billion pixels
// wide, a trillion high, negative, nought, fractions, far off every edge,
// beyond what a number holds), read at start as the default settings file
// and named on the command line, and opened through the settings dialog's
// "Open" mid-session: the program starts, its window lies within the screen
// where the file asked for as much as fits (a size that no window has, or
// no number, gives way to the default size), a caption typed goes onto the
// display, and every file stays as it was on the disk.

import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { windowGeometry } from "../lib/x11/windows.mjs";

const { CONTROL } = Keys;

// The window of the default settings.
const DEFAULT_SIZE = { width: 1000, height: 700 };
// The smallest window a settings file gives.
const SMALLEST = 30;

/** @typedef {{ width: number, height: number }} Screen */
/** @typedef {{ x: number, y: number, width: number, height: number }} Placed */

/**
 * The rectangles, as a file holds them (1e400 is beyond a double: the page
 * reads it as Infinity). `placed(screen)` is where the window must stand
 * once the page has applied it; `valid` says whether the settings' check
 * lets the file through (only the default file is not checked).
 * @type {{ name: string, rect: string, valid: boolean, placed: (s: Screen) => Placed }[]}
 */
const RECTS = [
  {
    name: "a billion wide and high",
    rect: '{"x":0,"y":0,"w":1e9,"h":1e9}',
    valid: true,
    placed: (s) => ({ x: 0, y: 0, width: s.width, height: s.height }),
  },
  {
    name: "a trillion high",
    rect: '{"x":0,"y":0,"w":800,"h":1e12}',
    valid: true,
    placed: (s) => ({ x: 0, y: 0, width: 800, height: s.height }),
  },
  {
    name: "far off to the right and below, in fractions",
    rect: '{"x":1e7,"y":99999.5,"w":640.4,"h":480.6}',
    valid: true,
    placed: (s) => ({ x: s.width - 640, y: s.height - 481, width: 640, height: 481 }),
  },
  {
    name: "far off to the left and above",
    rect: '{"x":-1e12,"y":-5000.25,"w":500,"h":300}',
    valid: true,
    placed: () => ({ x: 0, y: 0, width: 500, height: 300 }),
  },
  // Sizes that are no window's (read from the default file only, as the
  // check refuses them) and a size beyond a double: the default size.
  {
    name: "negative and nought",
    rect: '{"x":0,"y":0,"w":-1e9,"h":0}',
    valid: false,
    placed: () => ({ x: 0, y: 0, ...DEFAULT_SIZE }),
  },
  {
    name: "beyond what a number holds",
    rect: '{"x":0,"y":0,"w":1e400,"h":600}',
    valid: true,
    placed: () => ({ x: 0, y: 0, width: DEFAULT_SIZE.width, height: 600 }),
  },
];
const rectNamed = (name) => {
  const found = RECTS.find((r) => r.name === name);
  if (!found) throw new Error(`no rectangle ${name}`);
  return found;
};
// A settings file: the rectangle and a main font size that shows it was read.
const fileText = (rect) => `{"window_rect":${rect.rect},"main_font_size":31}`;

const geometry = (app) => windowGeometry(app.display, app.pid);

/** Waits until the main window stands at `expected`; fails with where it stands. */
async function waitForWindowAt(app, expected, what) {
  let seen;
  try {
    await waitFor(`${app.name}'s window ${what}`, async () => {
      seen = (await geometry(app)).window;
      return JSON.stringify(seen) === JSON.stringify(expected);
    });
  } catch {
    assert.deepEqual(seen, expected, `${app.name}: the window ${what}`);
  }
}

async function assertWithinScreen(app) {
  const { window, screen } = await geometry(app);
  assert.ok(window, `${app.name} shows its window`);
  const inside =
    window.x >= 0 &&
    window.y >= 0 &&
    window.x + window.width <= screen.width &&
    window.y + window.height <= screen.height &&
    window.width >= SMALLEST &&
    window.height >= SMALLEST;
  assert.ok(inside, `${app.name}: the window ${JSON.stringify(window)} within the screen ${JSON.stringify(screen)}`);
}

/** Ctrl+I, a caption and Enter, as a note-taker types one; waits until it stands on the display. */
async function typeCaption(app, text) {
  await app.typeKeys(`${CONTROL}i${CONTROL}`);
  await pagesOf(app).page.waitForFocus("input-1", "the input line");
  await pagesOf(app).input.send(text);
  await pagesOf(app).display.waitForLines(`"${text}"`, (lines) => lines.includes(text));
}

describe("window rectangles that no screen holds", { timeout: 300000 }, () => {
  const apps = [];
  const scratch = mkdtempSync(join(os.tmpdir(), "tv2e-bounds-"));

  after(async () => {
    await Promise.all(apps.map((a) => a.stop()));
    rmSync(scratch, { recursive: true, force: true });
  });

  // How each start reads its files: a file on the command line that the
  // check refuses falls through to the default file.
  const STARTS = [
    {
      name: "bounds-refused-then-default",
      commandLineRect: "negative and nought",
      defaultRect: "a billion wide and high",
      used: "a billion wide and high",
    },
    { name: "bounds-cli-billion", commandLineRect: "a billion wide and high", used: "a billion wide and high" },
    { name: "bounds-cli-trillion", commandLineRect: "a trillion high", used: "a trillion high" },
    {
      name: "bounds-cli-fractions",
      commandLineRect: "far off to the right and below, in fractions",
      used: "far off to the right and below, in fractions",
    },
    { name: "bounds-default-negative", defaultRect: "negative and nought", used: "negative and nought" },
    { name: "bounds-default-beyond", defaultRect: "beyond what a number holds", used: "beyond what a number holds" },
  ];

  test("each start applies what fits of the file's rectangle, takes a caption and leaves the files as they were", async () => {
    // Three at a time: each is an X server, a driver, the program and its web process.
    for (let i = 0; i < STARTS.length; i += 3) {
      const batch = STARTS.slice(i, i + 3);
      const started = await startTogether(
        batch.map((s) =>
          Instance.start({
            name: s.name,
            ...(s.commandLineRect && { settings: fileText(rectNamed(s.commandLineRect)) }),
            ...(s.defaultRect && { defaultSettings: fileText(rectNamed(s.defaultRect)) }),
          }),
        ),
      );
      apps.push(...started);
      for (const [k, app] of started.entries()) {
        const start = batch[k];
        const files = [
          ...(start.commandLineRect ? [join(app.home, "Documents", "start.tv2")] : []),
          ...(start.defaultRect ? [app.defaultSettingsFile] : []),
        ];
        const texts = files.map((f) => readFileSync(f, "utf8"));
        await pagesOf(app).page.waitForStartUp();
        await pagesOf(app).login.stayOffline();
        assert.equal(await pagesOf(app).display.fontSize(), "31pt", `${start.name}: the file was read`);
        const used = rectNamed(start.used);
        const { screen } = await geometry(app);
        await waitForWindowAt(app, used.placed(screen), `after ${used.name}`);
        await assertWithinScreen(app);
        await typeCaption(app, `caption of ${start.name}`);
        assert.deepEqual(
          files.map((f) => readFileSync(f, "utf8")),
          texts,
          `${start.name}: the settings files on the disk`,
        );
      }
    }
  });

  test('"Open" in the settings dialog applies what fits of each file\'s rectangle, refuses the one the check refuses, and the window goes on taking captions', async () => {
    const app = apps.at(-1);
    assert.ok(app, "a program started by the test before");
    // Opening a file leaves the window where it is when its rectangle is not
    // applied: from a place of its own, to tell.
    const first = join(scratch, "first.tv2");
    writeFileSync(first, fileText({ rect: '{"x":100,"y":50,"w":700,"h":500}' }));
    /** @type {{ name: string, path: string, valid?: boolean, placed: null | ((s: Screen) => Placed) }[]} */
    const cases = [{ name: "first", path: first, placed: () => ({ x: 100, y: 50, width: 700, height: 500 }) }];
    for (const rect of RECTS) {
      const path = join(scratch, `${rect.name.replaceAll(" ", "-").replaceAll(",", "")}.tv2`);
      writeFileSync(path, fileText(rect));
      cases.push({ ...rect, path, placed: rect.valid ? rect.placed : null });
    }
    const { screen } = await geometry(app);
    for (const c of cases) {
      const text = readFileSync(c.path, "utf8");
      const before = (await geometry(app)).window;
      await pagesOf(app).settings.open();
      await app.click(await app.find("#config-open"));
      await pagesOf(app).fileDialog.answer(c.path);
      if (c.valid === false) {
        const box = await pagesOf(app).messageBoxes.next();
        assert.match(box.message, /window_rect\.w:too-small window_rect\.h:too-small/, c.name);
        await pagesOf(app).messageBoxes.close();
      }
      await pagesOf(app).settings.closeWithEscape();
      if (c.placed) await waitForWindowAt(app, c.placed(screen), `after opening ${c.name}`);
      else assert.deepEqual((await geometry(app)).window, before, `${c.name}: the window stays`);
      await assertWithinScreen(app);
      await typeCaption(app, `after opening ${c.name}`);
      assert.equal(readFileSync(c.path, "utf8"), text, `${c.name}: the file on the disk`);
    }
  });
});
