// The pre-formatted text editors in the real page, driven by their keys,
// toolbar and commands: sending a line and a block, comments, the
// delimiter, function-key texts and quotes, the editors' widths, find, and
// files opened and saved through the fake host's dialogs with the question
// and error boxes.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeHostOptions } from "./fake_host";
import type { PftHook } from "./pft_entry";
import { emitHostEvent, fakeHostState, queueDialogAnswers, readUntil, screenshot } from "./support/browser_fixture";
import { openLoggedIn, useEntryFixture } from "./support/logged_in_page";
import { waitForParagraphs } from "./support/main_display";
import { callPageHook } from "./support/page_hook";

const SETTINGS = "/pft/settings.tv2";
const FILE_ERROR = "Error occured on file access.\nIf another application is using it, first quit it.";

function hook<K extends keyof PftHook>(page: Page, name: K, ...args: Parameters<PftHook[K]>) {
  return callPageHook<PftHook, K>(page, "__pftTest", name, ...args);
}

interface EditorState {
  value: string;
  caret: number;
  selectionEnd: number;
  focused: boolean;
  name: string;
}

function editor(page: Page, n: number): Promise<EditorState> {
  return page.evaluate((i) => {
    const area = document.getElementById(`pft${i}-text`) as HTMLTextAreaElement;
    return {
      value: area.value,
      caret: area.selectionStart,
      selectionEnd: area.selectionEnd,
      focused: document.activeElement === area,
      name: document.getElementById(`pft${i}-name-text`)!.textContent ?? "",
    };
  }, n);
}

// Waits (bounded) until editor n satisfies the check; gives the last state.
function waitForEditor(page: Page, n: number, check: (e: EditorState) => boolean): Promise<EditorState> {
  return readUntil(() => editor(page, n), check);
}

// Puts the text into editor n as typed (an input event) and the caret at
// the "|" of `marked`, with the keyboard focus in the editor.
async function typeInto(page: Page, n: number, marked: string): Promise<void> {
  const caret = marked.indexOf("|");
  const text = marked.replace("|", "");
  await page.locator(`#pft${n}-text`).fill(text);
  await page.evaluate(
    ([i, c]) => {
      const area = document.getElementById(`pft${i}-text`) as HTMLTextAreaElement;
      area.focus();
      area.setSelectionRange(c, c);
    },
    [n, caret] as const,
  );
}

const marked = (e: EditorState) => e.value.slice(0, e.caret) + "|" + e.value.slice(e.caret);

describe("the pre-formatted text editors", () => {
  const env = useEntryFixture("tests/browser/pft_entry.ts");

  function open(host: FakeHostOptions = {}, settings: Record<string, unknown> = {}) {
    return openLoggedIn(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12, ...settings },
      animationRate: 0,
      host,
    });
  }

  it("sends the caret's line with F1 and moves on, never a comment line, and the last line again", async () => {
    const page = await open();
    await typeInto(page, 1, "|first\n<-- a note\nsecond");
    await page.keyboard.press("F1");
    expect(marked(await waitForEditor(page, 1, (e) => e.caret > 0 && e.focused))).toBe("first\n|<-- a note\nsecond");
    expect(await waitForParagraphs(page, (p) => p.length === 1)).toEqual([["first"]]);

    await page.keyboard.press("F1");
    await page.keyboard.press("Control+1");
    await waitForParagraphs(page, (p) => p.length === 2);
    // The last line stays under the caret: once more.
    await page.keyboard.press("F1");
    expect(await waitForParagraphs(page, (p) => p.length === 3)).toEqual([["first"], ["second"], ["second"]]);
    expect(marked(await editor(page, 1))).toBe("first\n<-- a note\n|second");
    await page.context().close();
  });

  it("sends the lines down to the delimiter as one block with Shift+F1, without comments, and nothing without a delimiter in reach", async () => {
    const page = await open();
    await typeInto(page, 1, "|a\n<-- a note\nb\n`@\nafter");
    await page.keyboard.press("Shift+F1");
    expect(marked(await waitForEditor(page, 1, (e) => e.caret > 0 && e.focused))).toBe("a\n<-- a note\nb\n`@\n|after");
    expect(await waitForParagraphs(page, (p) => p.length > 0)).toEqual([["a"], ["b"]]);

    // The caret's line and 20 below it before the delimiter: out of reach.
    const far = Array.from({ length: 21 }, (_, i) => `line ${i}`).join("\n");
    await typeInto(page, 2, `|${far}\n\`@\nlast`);
    await page.keyboard.press("Shift+F1");
    await page.keyboard.press("Control+End");
    await page.keyboard.press("F1");
    expect(await waitForParagraphs(page, (p) => p.length > 2)).toEqual([["a"], ["b"], ["last"]]);
    expect((await editor(page, 2)).value.startsWith("line 0")).toBe(true);
    await page.context().close();
  });

  it("comments lines, inserts the delimiter, jumps between comments and puts quotes and function-key texts into the text", async () => {
    const page = await open();
    await hook(page, "setFKeys", ["", "F2 text", "", "", "", "", "", "", "", "", "", "F12 text"]);
    await typeInto(page, 1, "abc\n|def\nghi");
    await page.keyboard.press("Control+k");
    expect(marked(await editor(page, 1))).toBe("abc\n|<-- def\nghi");
    await page.keyboard.press("Control+k");
    expect(marked(await editor(page, 1))).toBe("abc\n|def\nghi");
    await page.keyboard.press("Control+k");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Control+p");
    expect(marked(await waitForEditor(page, 1, (e) => e.focused && e.value.includes("`@")))).toBe(
      "abc\n<-- def\n`@\n|ghi",
    );

    // Comments: forwards to the next one, else the end; backwards likewise.
    await typeInto(page, 1, "|<-first\na\n<-second\nb");
    await page.keyboard.press("Control+ArrowDown");
    expect(marked(await waitForEditor(page, 1, (e) => e.caret === 10 && e.focused))).toBe("<-first\na\n|<-second\nb");
    await page.keyboard.press("Control+ArrowDown");
    expect((await waitForEditor(page, 1, (e) => e.caret === 20 && e.focused)).caret).toBe(20);
    await page.keyboard.press("Control+ArrowUp");
    expect((await waitForEditor(page, 1, (e) => e.caret === 10 && e.focused)).caret).toBe(10);
    await page.keyboard.press("Control+ArrowUp");
    expect((await waitForEditor(page, 1, (e) => e.caret === 0 && e.focused)).caret).toBe(0);

    // F8 quotes the whole text (the caret at the end goes past the closing
    // quote); Shift+F8 the second pair; F2 and F12 insert their texts in
    // place of the selection, F3 (empty) nothing.
    await typeInto(page, 1, "one\ntwo|");
    await page.keyboard.press("F8");
    expect(marked(await editor(page, 1))).toBe("“one\ntwo”|");
    await page.keyboard.press("Shift+F8");
    expect(marked(await editor(page, 1))).toBe("(“one\ntwo”)|");
    await page.evaluate(() => (document.getElementById("pft1-text") as HTMLTextAreaElement).setSelectionRange(1, 4));
    await page.keyboard.press("F2");
    expect(marked(await waitForEditor(page, 1, (e) => e.value.includes("F2")))).toBe("(F2 text|e\ntwo”)");
    await page.keyboard.press("F12");
    await page.keyboard.press("F3");
    await page.keyboard.press("Control+3");
    expect(marked(await waitForEditor(page, 1, (e) => e.value.includes("F12") && e.focused))).toBe(
      "(F2 textF12 text|e\ntwo”)",
    );
    // Ctrl+A selects the editor's whole text and no page-wide key sees it.
    await page.keyboard.press("Control+a");
    const all = await editor(page, 1);
    expect([all.caret, all.selectionEnd]).toEqual([0, all.value.length]);
    await page.context().close();
  });

  it("moves between the three editors, the current one wider by the display ratio and its name bar light", async () => {
    const page = await open({}, { pft_display_ratio: 200, pft_font_size: 10 });
    const look = () =>
      page.evaluate(() =>
        [1, 2, 3].map((i) => {
          const bar = getComputedStyle(document.getElementById(`pft${i}-name`)!);
          return {
            width: document.getElementById(`pft${i}`)!.getBoundingClientRect().width,
            colors: `${bar.color} on ${bar.backgroundColor}`,
            barFont: bar.fontSize,
            textFont: getComputedStyle(document.getElementById(`pft${i}-text`)!).fontSize,
          };
        }),
      );
    const light = "rgb(0, 0, 0) on rgb(204, 204, 204)";
    const dark = "rgb(255, 255, 255) on rgb(0, 0, 0)";
    const shares = (l: { width: number }[], current: number) => l.map((e) => e.width / l[current === 0 ? 1 : 0]!.width);

    await page.locator("#pft1-text").click();
    let seen = await look();
    expect(seen.map((e) => e.colors)).toEqual([light, dark, dark]);
    expect(shares(seen, 0).map((r) => Math.round(r * 100) / 100)).toEqual([2, 1, 1]);
    // 10 pt and its 80 percent, in pixels.
    expect([seen[0]!.textFont, seen[0]!.barFont]).toEqual(["13.3333px", "10.6667px"]);

    await page.keyboard.press("Control+ArrowLeft");
    expect(await hook(page, "current")).toBe(0);
    await page.keyboard.press("Control+ArrowRight");
    await page.keyboard.press("Control+ArrowRight");
    expect(await hook(page, "current")).toBe(2);
    await page.keyboard.press("Control+ArrowRight");
    expect(await hook(page, "current")).toBe(2);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("pft3-text");
    seen = await look();
    expect(seen.map((e) => e.colors)).toEqual([dark, dark, light]);
    expect(shares(seen, 2).map((r) => Math.round(r * 100) / 100)).toEqual([1, 1, 2]);

    // The toolbar and a click into an editor choose too; the settings
    // change the ratio.
    await page.locator("#pft-previous-pft").click();
    expect(await hook(page, "current")).toBe(1);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("pft2-text");
    await page.locator("#pft1-name").click();
    expect(await hook(page, "current")).toBe(0);
    await hook(page, "applySettings", { pft_display_ratio: 300 });
    expect(shares(await look(), 0).map((r) => Math.round(r * 100) / 100)).toEqual([3, 1, 1]);
    await screenshot(page, "pft_editors.png");
    await page.context().close();
  });

  it("finds forward with Enter and backward with Shift+Enter in the box that takes the file name's place, the match's line in the middle of the view", async () => {
    const page = await open();
    await typeInto(page, 1, "|one x\ntwo x\nthree x");
    expect(await hook(page, "exec", "find")).toBe(true);
    expect(await hook(page, "exec", "prev-pft")).toBe(false);
    const box = page.locator("#pft1-keyword");
    expect(await box.isVisible()).toBe(true);
    const nameHidden = () => page.evaluate(() => document.getElementById("pft1-name-text")!.hidden);
    expect(await nameHidden()).toBe(true);
    await page.evaluate(() => document.getElementById("pft1-text")!.focus());
    await page.keyboard.press("Control+f");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("pft1-keyword");
    await page.keyboard.type("x");
    await page.keyboard.press("Enter");
    expect((await editor(page, 1)).caret).toBe(4);
    await page.keyboard.press("Enter");
    expect((await editor(page, 1)).caret).toBe(10);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    expect((await editor(page, 1)).caret).toBe(18);
    await page.keyboard.press("Shift+Enter");
    expect((await editor(page, 1)).caret).toBe(10);
    // Nothing found: the box flashes red and the caret stays.
    await page.keyboard.press("Control+a");
    await page.keyboard.type("nowhere");
    // The flash lasts 200 ms: watch for it rather than look after the key.
    await box.evaluate((b) => {
      const seen = globalThis as unknown as { __flashed: boolean };
      seen.__flashed = false;
      new MutationObserver(() => {
        if (b.classList.contains("not-found")) seen.__flashed = true;
      }).observe(b, { attributes: true, attributeFilter: ["class"] });
    });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => (globalThis as unknown as { __flashed: boolean }).__flashed);
    await page.waitForFunction(() => !document.getElementById("pft1-keyword")!.classList.contains("not-found"));
    expect((await editor(page, 1)).caret).toBe(10);
    // Escape gives the focus back to the editor and the box goes.
    await page.keyboard.press("Escape");
    expect((await editor(page, 1)).focused).toBe(true);
    expect(await box.isVisible()).toBe(false);
    expect(await nameHidden()).toBe(false);

    // A match's line comes into the middle of the view.
    const text = Array.from({ length: 200 }, (_, i) => `row ${i}`).join("\n");
    await typeInto(page, 1, `|${text}`);
    await page.keyboard.press("Control+f");
    await page.keyboard.type("row 150");
    await page.keyboard.press("Enter");
    const view = await page.evaluate(() => {
      const area = document.getElementById("pft1-text") as HTMLTextAreaElement;
      const lh = parseFloat(getComputedStyle(area).lineHeight);
      return { first: area.scrollTop / lh, last: (area.scrollTop + area.clientHeight) / lh };
    });
    // Line 151 (counted from 1) lies in the middle of the view.
    expect(Math.abs((view.first + view.last) / 2 - 151)).toBeLessThanOrEqual(1);
    await page.context().close();
  });
});

describe("the pre-formatted text files", () => {
  const env = useEntryFixture("tests/browser/pft_entry.ts");
  const SCRIPT = "/docs/scripts/script.txt";
  const OTHER = "/docs/other/second.tvt";

  function open(host: FakeHostOptions) {
    return openLoggedIn(env(), { settingsPath: SETTINGS, settings: { main_font_size: 12 }, host });
  }

  const calls = async (page: Page, cmd: string) => (await fakeHostState(page)).calls.filter((c) => c.cmd === cmd);

  it("opens a file in its encoding with LF line breaks, and saves it in that encoding, the dialogs starting where the file is", async () => {
    const page = await open({
      files: { [SCRIPT]: "一行目\r\n<-- メモ\r二行目\r\n`@\r\n", [OTHER]: "other" },
      encodings: { [SCRIPT]: "shift_jis" },
      openAnswers: [SCRIPT, OTHER],
      saveAnswers: ["/docs/saved/copy.txt"],
    });
    await page.locator("#pft1-text").click();
    await page.keyboard.press("Control+o");
    const opened = await waitForEditor(page, 1, (e) => e.name !== "");
    expect(opened).toMatchObject({ value: "一行目\n<-- メモ\n二行目\n`@\n", caret: 0, name: "script.txt" });
    expect(await hook(page, "file", 0)).toEqual({
      path: SCRIPT,
      encoding: "shift_jis",
      text: "一行目\n<-- メモ\n二行目\n`@\n",
      changed: false,
    });
    const [openDialog] = await calls(page, "dialog.open");
    expect(openDialog!.args).toMatchObject({
      directory: false,
      multiple: false,
      filters: [
        { name: "PFT files", extensions: ["txt", "tvt", "tv8"] },
        { name: "all files", extensions: ["*"] },
      ],
    });

    // An edit by the pane's own command marks the file changed, too.
    await page.keyboard.press("Control+k");
    expect((await hook(page, "file", 0))!.changed).toBe(true);
    await page.keyboard.press("Control+s");
    await waitForEditor(page, 1, (e) => e.name === "copy.txt");
    const [saveDialog] = await calls(page, "dialog.save");
    expect(saveDialog!.args.default_path).toBe(SCRIPT);
    const [saved] = await calls(page, "save_text_file");
    expect(saved!.args.file).toMatchObject({
      path: "/docs/saved/copy.txt",
      encoding: "shift_jis",
      text: "<-- 一行目\n<-- メモ\n二行目\n`@\n",
    });
    expect(await hook(page, "file", 0)).toMatchObject({ path: "/docs/saved/copy.txt", changed: false });

    // The next open starts in the folder of the file opened last in this
    // pane; a new file is saved in UTF-8.
    await page.keyboard.press("Control+o");
    await waitForEditor(page, 1, (e) => e.name === "second.tvt");
    expect((await calls(page, "dialog.open"))[1]!.args.default_path).toBe("/docs/scripts/");
    await page.locator("#pft2-text").click();
    await page.keyboard.type("new");
    expect(await hook(page, "file", 1)).toEqual({ path: "", encoding: "utf-8", text: "", changed: true });
    await page.context().close();
  });

  it("shows the error box for a file that cannot be read or written, and keeps the editor as it was", async () => {
    const refusal = "File::open|PermissionDenied|Permission denied (os error 13)";
    const page = await open({
      unreadable: { [SCRIPT]: refusal },
      openAnswers: [SCRIPT],
      saveAnswers: [OTHER],
      chooseAnswers: [0, 1],
      answers: { save_text_file: { err: "Encoding.encode|InvalidData|Encode failed" } },
    });
    await typeInto(page, 1, "kept|");
    await hook(page, "exec", "open");
    // The text had changed: the question first; Yes saves, which fails.
    const [question] = await calls(page, "dialog.choose");
    expect(question!.args).toMatchObject({
      message: "Save current text? ([Yes] to save, [No] to discard)",
      title: "Create new file",
      kind: "warning",
    });
    const boxes = await calls(page, "dialog.message");
    expect(boxes.map((b) => b.args)).toEqual([
      {
        message:
          FILE_ERROR +
          "\n\n" +
          JSON.stringify({ origin: "Encoding.encode", category: "InvalidData", message: "Encode failed" }),
        title: "Error",
        kind: "error",
        ok_label: "OK",
      },
    ]);
    // The failed save stopped the open.
    expect(await calls(page, "dialog.open")).toEqual([]);
    expect(await hook(page, "file", 0)).toMatchObject({ path: "", changed: true });

    // Unreadable (the text let go: No): the error box, the editor as it was.
    await hook(page, "exec", "open");
    const last = (await calls(page, "dialog.message")).at(-1)!;
    expect(last.args.message).toBe(
      FILE_ERROR +
        "\n\n" +
        JSON.stringify({
          origin: "File::open",
          category: "PermissionDenied",
          message: "Permission denied (os error 13)",
        }),
    );
    expect(await editor(page, 1)).toMatchObject({ value: "kept", name: "" });
    const logs = (await fakeHostState(page)).logs.map((l) => l.message);
    expect(logs).toContain(`PanePFT.tryLoadPFTFile : open [${SCRIPT}] ...`);
    expect(logs.some((l) => l.startsWith("tryLoadPFTFile error={"))).toBe(true);
    expect(logs.some((l) => l.startsWith("trySavePFTFile error={"))).toBe(true);
    await page.context().close();
  });

  it("asks before New or Open replaces a changed text: Yes saves first and stops when that is cancelled, No discards, Cancel keeps it", async () => {
    const page = await open({ files: { [SCRIPT]: "from the file" } });
    const YES = 0;
    const NO = 1;
    const CANCEL = 2;
    const CLOSED = null;
    const cases = [
      { command: "open", asked: [NO], save: [], open: [SCRIPT], after: { value: "from the file", name: "script.txt" } },
      { command: "open", asked: [YES], save: [null], open: [], after: { value: "typed", name: "script.txt" } },
      { command: "new", asked: [YES], save: [null], open: [], after: { value: "typed", name: "script.txt" } },
      { command: "new", asked: [CANCEL], save: [], open: [], after: { value: "typed", name: "script.txt" } },
      { command: "new", asked: [CLOSED], save: [], open: [], after: { value: "typed", name: "script.txt" } },
      { command: "open", asked: [CLOSED], save: [], open: [SCRIPT], after: { value: "typed", name: "script.txt" } },
      { command: "new", asked: [NO], save: [], open: [], after: { value: "", name: "" } },
      { command: "new", asked: [YES], save: ["/docs/saved.txt"], open: [], after: { value: "", name: "" } },
    ] as const;
    for (const c of cases) {
      const before = {
        asks: (await calls(page, "dialog.choose")).length,
        saves: (await calls(page, "save_text_file")).length,
      };
      await typeInto(page, 1, "typed|");
      await queueDialogAnswers(page, { choose: [...c.asked], save: [...c.save], open: [...c.open] });
      await hook(page, "exec", c.command);
      const what = `${c.command} answered ${JSON.stringify(c.asked[0])}`;
      expect((await calls(page, "dialog.choose")).length, what).toBe(before.asks + 1);
      expect(await editor(page, 1), what).toMatchObject(c.after);
      const saves = (await calls(page, "save_text_file")).slice(before.saves).map((s) => s.args.file);
      expect(saves, what).toEqual(
        c.save[0] ? [{ path: c.save[0], encoding: "utf-8", text: "typed", changed: false }] : [],
      );
      expect((await hook(page, "file", 0))!.changed, what).toBe(c.after.value === "typed");
    }
    // Nothing changed: no question.
    await hook(page, "exec", "new");
    await queueDialogAnswers(page, { open: [SCRIPT] });
    await hook(page, "exec", "open");
    expect((await calls(page, "dialog.choose")).length).toBe(cases.length);
    expect(await editor(page, 1)).toMatchObject({ value: "from the file", name: "script.txt" });
    await page.context().close();
  });

  // The answers to the closing questions, one close after the other on one
  // page with editors 1 and 3 changed: Cancel, a box closed without a
  // choice, a cancelled save and a failed one keep the window open; No
  // leaves a text to go with the window, still changed, so the next close
  // asks again.
  it("asks at closing for each changed text: Yes saves, No discards, Cancel or a save that does not happen keeps the window open", async () => {
    const page = await open({ answers: {} });
    await typeInto(page, 3, "third|");
    await typeInto(page, 1, "first|");
    const stayedOpen = async () =>
      (await fakeHostState(page)).logs.filter(
        (l) => l.message === "The window stays open: the unsaved prepared texts were not answered for.",
      ).length;
    const cases = [
      { answers: [2], save: [], saveFails: false, asked: 1 },
      { answers: [null], save: [], saveFails: false, asked: 1 },
      { answers: [1, 0], save: [null], saveFails: false, asked: 2 },
      { answers: [0], save: ["/docs/first.txt"], saveFails: true, asked: 1 },
      { answers: [0, 1], save: ["/docs/first.txt"], saveFails: false, asked: 2 },
    ];
    for (const [i, c] of cases.entries()) {
      const what = `answered ${JSON.stringify(c.answers)}${c.saveFails ? ", the save failing" : ""}`;
      const before = { asked: (await calls(page, "dialog.choose")).length, stayed: await stayedOpen() };
      await page.evaluate((fails) => {
        (globalThis as unknown as { __fakeHost: { options: FakeHostOptions } }).__fakeHost.options.answers = fails
          ? { save_text_file: { err: "File::create|PermissionDenied|Permission denied (os error 13)" } }
          : {};
      }, c.saveFails);
      await queueDialogAnswers(page, { choose: c.answers, save: c.save });
      await emitHostEvent(page, "window.close_requested", {});
      if (i === cases.length - 1) {
        await expect.poll(async () => (await fakeHostState(page)).closed, { message: what }).toBe(true);
        expect((await fakeHostState(page)).files["/docs/first.txt"]).toBe("first");
      } else {
        await expect.poll(stayedOpen, { message: what }).toBe(before.stayed + 1);
        expect((await fakeHostState(page)).closed, what).toBe(false);
        expect(await hook(page, "file", 0), what).toMatchObject({ changed: true });
        expect(await hook(page, "file", 2), what).toMatchObject({ changed: true });
      }
      const asked = (await calls(page, "dialog.choose")).slice(before.asked);
      expect(asked.length, what).toBe(c.asked);
      expect(asked[0]!.args, what).toEqual({
        message: "Save current text? ([Yes] to save, [No] to discard)",
        title: "Create new file",
        kind: "warning",
        buttons: ["Yes", "No", "Cancel"],
      });
    }
    await page.context().close();
  });

  // Nobody may be at the window when a signal (a log-out) asks it to close:
  // the host ends the program 5 s later anyway.
  it.each([
    ["nobody answers: the texts are kept beside the exit logs and the window closes", null],
    ["somebody answers Cancel in time: the close is held and the window stays", 2],
  ])("after a signal, when %s", async (_name, answer) => {
    const page = await open({ held: ["dialog.choose"], logDirectory: "/home/user/.config/tavuro2" });
    await typeInto(page, 2, "prepared|");
    const started = Date.now();
    await emitHostEvent(page, "window.close_requested", { signal: "SIGTERM" });
    await expect.poll(async () => (await calls(page, "dialog.choose")).length).toBe(1);
    const state = () => fakeHostState(page);
    if (answer === null) {
      await expect.poll(async () => (await state()).closed, { timeout: 15000 }).toBe(true);
      expect(Date.now() - started).toBeGreaterThanOrEqual(3000);
      const kept = Object.entries((await state()).files).filter(([path]) =>
        /^tavuro2\/log_\d{8}_\d{6}_pft2\.txt$/.test(path),
      );
      expect(kept.map(([, text]) => text)).toEqual(["prepared"]);
      expect((await state()).logs.map((l) => l.message)).toContain(
        `The unsaved text of PFT 2 is kept in /home/user/Documents/${kept[0]![0]}`,
      );
      expect(await calls(page, "window.hold_close")).toEqual([]);
      expect(await calls(page, "window.restart_close_bound")).toHaveLength(1);
    } else {
      await page.evaluate((a) => {
        (
          globalThis as unknown as { __fakeHost: { answerHeld(cmd: string, e: unknown): boolean } }
        ).__fakeHost.answerHeld("dialog.choose", { ok: a });
      }, answer);
      await expect
        .poll(async () => (await state()).logs.map((l) => l.message))
        .toContain("The window stays open: the unsaved prepared texts were not answered for.");
      expect(await calls(page, "window.hold_close")).toHaveLength(1);
      expect((await state()).closed).toBe(false);
      expect(Object.keys((await state()).files).filter((p) => p.includes("_pft"))).toEqual([]);
      expect(await hook(page, "file", 1)).toMatchObject({ changed: true });
    }
    await page.context().close();
  });
});
