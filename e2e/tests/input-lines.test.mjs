// Captioning through the input lines of the real program, as note-takers do:
// two members in two network namespaces, each logged in at once from its
// settings file (one card and a saved name). A types into input-1 with the
// window's keys; B's input monitor shows what A is typing, an Enter shows
// the caption on A's display at once and on B's, F9 takes it back on both
// and Shift+F11 erases both. The steps share the two runs and follow each
// other in order.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { Instance, Keys } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { windowsOf } from "../lib/x11/windows.mjs";

const { F9, F11, SHIFT } = Keys;

const needsRoot = namespacesNeedRoot();

describe("captioning through the input lines", { skip: needsRoot ?? false, timeout: 300000 }, () => {
  let network;
  let a;
  let b;

  // The paragraphs on a member's main display, each as the texts of its lines.
  const paragraphs = (m) => pagesOf(m).display.paragraphs();
  const texts = async (m) => (await paragraphs(m)).map((p) => p.join(""));
  const same = (x, y) => JSON.stringify(x) === JSON.stringify(y);
  const waitForTexts = (m, expected) =>
    waitFor(`${m.name}'s display to show ${JSON.stringify(expected)}`, async () => same(await texts(m), expected));
  // An erase pushes every line out of view with empty lines after them.
  const waitForErased = (m, before) =>
    waitFor(`${m.name}'s display to be erased after ${JSON.stringify(before)}`, async () => {
      const shown = await texts(m);
      const kept = shown.slice(0, before.length);
      const rest = shown.slice(before.length);
      return same(kept, before) && rest.length > 1 && rest.every((t) => t === "");
    });
  const inputOf = async (m, name) => (await pagesOf(m).monitor.rows()).find((r) => r.name === name)?.input;

  before(async () => {
    network = PrivateNetwork.create(2);
    [a, b] = await startTogether(
      ["かな", "B-taker"].map((name, i) =>
        Instance.start({
          name: `input-${i + 1}`,
          member: network.members[i],
          settings: { comm_name: name, comm_channel: 0, comm_group: "A", main_line_scroll: 2000 },
        }),
      ),
    );
    for (const m of [a, b]) await m.waitForLogLine("NetManager::tryBind success");
    // Each lists the other: both are logged in and hear each other.
    await waitFor("A in B's input monitor", async () =>
      (await pagesOf(b).monitor.rows()).some((r) => r.name === "かな"),
    );
    await waitFor("B in A's input monitor", async () =>
      (await pagesOf(a).monitor.rows()).some((r) => r.name === "B-taker"),
    );
  });

  after(async () => {
    await Promise.all([a, b].map((m) => m?.stop()));
    network?.remove();
  });

  test("B sees what A types; A's Enter shows the caption on A's display at once and on B's", async () => {
    await a.click(await a.find("#input-1"));
    await a.typeKeys("Hello, 字幕です");
    await waitFor("A's current input in B's monitor", async () => (await inputOf(b, "かな")) === "Hello, 字幕です");
    assert.equal(await pagesOf(a).input.value(1), "Hello, 字幕です");

    await a.typeKeys(Keys.ENTER);
    assert.deepEqual(await texts(a), ["Hello, 字幕です"]);
    assert.equal(await pagesOf(a).input.value(1), "");
    await waitForTexts(b, ["Hello, 字幕です"]);
    // The line emptied by the Enter goes out as the current input too.
    await waitFor("A's empty input in B's monitor", async () => (await inputOf(b, "かな")) === "");

    await a.typeKeys("二行目の字幕");
    await a.typeKeys(Keys.ENTER);
    await waitForTexts(b, ["Hello, 字幕です", "二行目の字幕"]);
    assert.deepEqual(await texts(a), ["Hello, 字幕です", "二行目の字幕"]);
  });

  test("F9 on A takes the last caption back into A's line and off both displays", async () => {
    await a.typeKeys(F9);
    assert.equal(await pagesOf(a).input.value(1), "二行目の字幕");
    assert.deepEqual(await texts(a), ["Hello, 字幕です"]);
    await waitForTexts(b, ["Hello, 字幕です"]);

    // Sent again, with a word added.
    await a.typeKeys("。");
    await a.typeKeys(Keys.ENTER);
    await waitForTexts(b, ["Hello, 字幕です", "二行目の字幕。"]);
  });

  test("Shift+F11 on A erases both displays", async () => {
    const before = await texts(a);
    await a.typeKeys(`${SHIFT}${F11}`);
    await waitForErased(a, before);
    await waitForErased(b, before);
    // The erase took the F11 key: nothing was typed into the line.
    assert.equal(await pagesOf(a).input.value(1), "");
  });

  // WebKit keeps a record of every key handed to the page until the page
  // asks for a window while it handles a key; the page asks with each line
  // sent, and the program opens none.
  test("a caption sent through the keys opens no window, and ends WebKit's records of the keys", async () => {
    await a.waitForLogLine((l) =>
      l.endsWith("[INFO] The page ends the records of the keys it was handed with each line sent."),
    );
    const line = pagesOf(a).input;
    await line.focus(1);
    await line.typeOnKeyboard("no window for this one", { key: "Return" });
    await waitFor("the caption on A's display", async () => (await texts(a)).at(-1) === "no window for this one");
    assert.deepEqual(
      (await windowsOf(a.display, a.pid)).map((w) => w.box),
      [false],
      "the program's one window and no other",
    );
  });

  // The engine would keep every caption's undo step, with its text and
  // nodes, for as long as the program runs; WebKitGTK binds no key to the
  // field's own undo.
  test("Ctrl+Z takes back what A types into the line; a caption sent leaves nothing to take back", async () => {
    const line = pagesOf(a).input;
    const undo = { key: "z", ctrl: true };
    await line.typeOnKeyboard("typed and taken back");
    await waitFor("the typing in the line", async () => (await line.value(1)) === "typed and taken back");
    await line.typeOnKeyboard(undo);
    await waitFor("the typing taken back", async () => (await line.value(1)) === "");

    await a.typeKeys("a caption of its own");
    assert.equal(await line.canUndo(), true, "the typing can be taken back before the send");
    await a.typeKeys(Keys.ENTER);
    await line.waitForEmpty(1);
    assert.equal((await texts(a)).at(-1), "a caption of its own");
    await waitFor("the undo history to end with the send", async () => !(await line.canUndo()));
    await line.typeOnKeyboard(undo, "!");
    await waitFor("the key after Ctrl+Z in the line", async () => (await line.value(1)) !== "");
    assert.equal(await line.value(1), "!", "Ctrl+Z brought nothing back");
  });
});
