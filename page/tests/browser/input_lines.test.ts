// The input lines in the real page, driven by the keyboard as a note-taker
// types: what each key does to the line, what goes out as captions and as
// the current input (read from the fake host's record of sends), and, with
// two members' pages, what an Enter, F9 and Shift+F11 do on both displays.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Config } from "../../scripts/frame/config";
import { shiftJisLength } from "../../scripts/messaging/iptalk/iptalk_text";
import { emitHostEvent, fakeHostState } from "./support/browser_fixture";
import { openLoggedIn, openLoggedInTeam, useEntryFixture } from "./support/logged_in_page";
import { displayedParagraphs, setAnimationRate, waitForParagraphs } from "./support/main_display";

const SETTINGS = "/input/settings.tv2";
const START = Date.UTC(2026, 0, 5, 9, 0, 0);
const NATIVE = 6633;
const DATAGRAM_LIMIT = 1470;
const STILL: Partial<Config> = { main_font_size: 12 };
// Scroll steps held from ending: nothing scrolls away while it is checked.
const HELD = 0;

interface Transmit {
  conntype: number;
  ip: string;
  message: string;
}

async function transmits(page: Page): Promise<Transmit[]> {
  const { calls } = await fakeHostState(page);
  return calls.filter((c) => c.cmd === "try_send_message").flatMap((c) => c.args.transmits as Transmit[]);
}

// The first part of each native datagram sent: its type and its body.
async function nativeSent(page: Page): Promise<{ type: string; body: string }[]> {
  return (await transmits(page))
    .filter((t) => t.conntype === NATIVE)
    .map(({ message }) => ({ type: message.charAt(9), body: message.substr(14, Number(message.substr(10, 4)) / 2) }));
}

async function bodiesOf(page: Page, type: string, from = 0): Promise<string[]> {
  return (await nativeSent(page))
    .slice(from)
    .filter((m) => m.type === type)
    .map((m) => m.body);
}

// The paragraphs before an erasure (empty lines enough to push every line
// out of view), or null when the display does not end with one.
function erased(paragraphs: string[][]): string[] | null {
  const texts = paragraphs.map((p) => p.join(""));
  let end = texts.length;
  while (end > 0 && texts[end - 1] === "") end--;
  return texts.length - end > 1 ? texts.slice(0, end) : null;
}

function line(page: Page, id: "input-1" | "input-2") {
  return page.evaluate((i) => {
    const area = document.getElementById(i) as HTMLTextAreaElement;
    return {
      value: area.value,
      start: area.selectionStart,
      end: area.selectionEnd,
      focused: document.activeElement === area,
    };
  }, id);
}

function windowsAsked(page: Page): Promise<number> {
  return page.evaluate(
    () => (globalThis as unknown as { __fakeHost: { state: { windowsAsked: number } } }).__fakeHost.state.windowsAsked,
  );
}

describe("the input lines", () => {
  const env = useEntryFixture("tests/browser/caption_entry.ts");

  // Logged in on channel 1, group A. With `clock` the page runs on
  // Playwright's clock, paused once started: no heartbeat and no timer runs
  // until the test lets the time run on.
  async function open(settings: Partial<Config> = {}, clock = false): Promise<Page> {
    const page = await openLoggedIn(env(), {
      settingsPath: SETTINGS,
      settings: { ...STILL, ...settings },
      animationRate: HELD,
      prepare: async (context) => {
        if (clock) await context.clock.install({ time: START });
      },
    });
    if (clock) await page.clock.pauseAt(START + 600_000);
    return page;
  }

  it("shows a line on the own display at once on Enter and sends it; the current input goes out as typed and 50 ms after the Enter", async () => {
    const page = await open({}, true);
    expect((await line(page, "input-1")).focused).toBe(true);
    const mark = (await nativeSent(page)).length;

    // Each key sends the text before it, its input event the text after it.
    await page.keyboard.type("hi");
    await expect.poll(() => bodiesOf(page, "M", mark)).toEqual(["", "h", "h", "hi"]);

    expect(await windowsAsked(page)).toBe(0);
    await page.keyboard.press("Enter");
    // Nothing awaited: the caption is on the display when the key is done.
    expect(await displayedParagraphs(page)).toEqual([["hi"]]);
    // While its key is handled, the line sent asks for a window (which the
    // program refuses): the program then forgets the keys' records.
    expect(await windowsAsked(page)).toBe(1);
    expect((await line(page, "input-1")).value).toBe("");
    await expect.poll(() => bodiesOf(page, "D", mark)).toEqual(["hi"]);
    await expect.poll(() => bodiesOf(page, "M", mark)).toEqual(["", "h", "h", "hi", ""]);

    await page.clock.runFor(49);
    expect(await bodiesOf(page, "M", mark)).toEqual(["", "h", "h", "hi", ""]);
    await page.clock.runFor(1);
    await expect.poll(() => bodiesOf(page, "M", mark)).toEqual(["", "h", "h", "hi", "", ""]);

    // An empty line is a caption too: it ends the paragraph of continued
    // lines.
    await page.keyboard.press("Enter");
    await expect.poll(() => bodiesOf(page, "D", mark)).toEqual(["hi", ""]);
    await page.context().close();
  });

  it("sends continued lines with the mark until an empty line, and a line with line breaks as one caption", async () => {
    const page = await open({ input_continue_line: true });
    const mark = (await nativeSent(page)).length;
    await page.keyboard.type("one");
    await page.keyboard.press("Control+Enter");
    await page.keyboard.type("two");
    expect((await line(page, "input-1")).value).toBe("one\ntwo");
    await page.keyboard.press("Enter");
    await page.keyboard.type("three");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.type("four");
    await page.keyboard.press("Enter");
    await expect
      .poll(() => bodiesOf(page, "D", mark))
      .toEqual(["one\r\ntwo\u200B", "three\u200B", "\u200B", "four\u200B"]);
    const shown = await waitForParagraphs(page, (p) => p.length === 3);
    expect(shown.map((p) => p.join(""))).toEqual(["one", "twothree", "four"]);
    await page.context().close();
  });

  it("switches lines with Tab, clears with Esc, gives back with Ctrl+Z once, and selects with Ctrl+A", async () => {
    const page = await open();
    const mark = (await nativeSent(page)).length;
    await page.keyboard.type("first");
    await page.keyboard.press("Tab");
    expect(await line(page, "input-2")).toMatchObject({ value: "", focused: true });
    await page.keyboard.type("second");
    // The current input after Tab is the line that has the focus now.
    await page.keyboard.press("Shift+Tab");
    expect((await line(page, "input-1")).focused).toBe(true);
    await expect.poll(async () => (await bodiesOf(page, "M", mark)).at(-1)).toBe("first");
    await page.keyboard.press("Tab");
    await expect.poll(async () => (await bodiesOf(page, "M", mark)).at(-1)).toBe("second");

    // Each line keeps its own undo buffer.
    await page.keyboard.press("Escape");
    expect((await line(page, "input-2")).value).toBe("");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+z");
    expect((await line(page, "input-1")).value).toBe("first");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Control+z");
    expect((await line(page, "input-2")).value).toBe("second");
    // The buffer is empty now: the field's own undo runs.
    await page.keyboard.type("!");
    await page.keyboard.press("Control+z");
    expect((await line(page, "input-2")).value).not.toBe("second!");

    await page.keyboard.press("Control+a");
    const selected = await line(page, "input-2");
    expect([selected.start, selected.end]).toEqual([0, selected.value.length]);
    await page.context().close();
  });

  it("puts quotes around the line with F8 and Shift+F8, the configured ones or the defaults", async () => {
    const page = await open({ input_quote_2_begin: "<<", input_quote_2_end: ">>" });
    await page.keyboard.type("ab");
    await page.keyboard.press("F8");
    // The caret stood at the end: it ends up behind the closing mark.
    expect(await line(page, "input-1")).toMatchObject({ value: "“ab”", start: 4, end: 4 });
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Shift+F8");
    // A selection keeps covering the same characters.
    expect(await line(page, "input-1")).toMatchObject({ value: "<<“ab”>>", start: 2, end: 3 });
    await page.keyboard.press("Control+8");
    expect((await line(page, "input-1")).value).toBe("“<<“ab”>>”");
    await page.context().close();
  });

  it("inserts the function-key texts, and keeps F10 and F11 from the window", async () => {
    const page = await open();
    // The function-key pane's field of F3.
    await page.evaluate(() => {
      (document.getElementById("fkey03") as HTMLInputElement).value = "[applause]";
    });
    await page.keyboard.type("ab");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("F3");
    await expect.poll(() => line(page, "input-1")).toMatchObject({ value: "a[applause]b", start: 11, focused: true });
    // A key right after an inserted text still goes into the line.
    await page.keyboard.press("Control+3");
    await page.keyboard.type("!");
    await expect.poll(async () => (await line(page, "input-1")).value).toBe("a[applause][applause]!b");
    // Keys without a text insert nothing and reach nothing else.
    for (const key of ["F1", "F10", "F11", "F12", "Shift+F1", "Control+0"]) await page.keyboard.press(key);
    expect(await line(page, "input-1")).toMatchObject({ value: "a[applause][applause]!b", focused: true });
    const state = await fakeHostState(page);
    expect(state.fullscreen).toBe(false);
    expect(state.calls.filter((c) => c.cmd === "window.set_fullscreen")).toEqual([]);
    await page.context().close();
  });

  it("leaves the keys of an input-method composition alone and sends nothing for them", async () => {
    // The clock stands still: no heartbeat sends the current input meanwhile.
    const page = await open({}, true);
    const mark = (await nativeSent(page)).length;
    const ime = await page.context().newCDPSession(page);
    await ime.send("Input.imeSetComposition", { text: "にほん", selectionStart: 3, selectionEnd: 3 });
    const before = await bodiesOf(page, "M", mark);
    // The Enter that confirms the conversion arrives as key code 229.
    await ime.send("Input.dispatchKeyEvent", {
      type: "rawKeyDown",
      windowsVirtualKeyCode: 229,
      key: "Process",
      code: "Enter",
    });
    await ime.send("Input.insertText", { text: "日本" });
    await expect.poll(async () => (await line(page, "input-1")).value).toBe("日本");
    expect(await bodiesOf(page, "D", mark)).toEqual([]);
    expect(await displayedParagraphs(page)).toEqual([]);
    // The key sent no current input; the text that came in did.
    await expect.poll(async () => (await bodiesOf(page, "M", mark)).slice(before.length)).toEqual(["日本"]);

    await page.keyboard.press("Enter");
    await expect.poll(() => bodiesOf(page, "D", mark)).toEqual(["日本"]);
    await page.context().close();
  });

  it("offline, shows, takes back and erases on the own display and sends nothing", async () => {
    const page = await env().fixture.open(
      { cliArgs: [SETTINGS], files: { [SETTINGS]: JSON.stringify(STILL) } },
      { width: 1000, height: 700 },
      true,
      async (context) => {
        await context.route("**/assets/main.js", (route) =>
          route.fulfill({ body: env().bundle, contentType: "text/javascript; charset=utf-8" }),
        );
      },
    );
    await setAnimationRate(page, HELD);
    await page.keyboard.type("alone");
    await page.keyboard.press("Enter");
    expect(await displayedParagraphs(page)).toEqual([["alone"]]);
    await page.keyboard.press("F9");
    await expect.poll(async () => (await line(page, "input-1")).value).toBe("alone");
    expect(await displayedParagraphs(page)).toEqual([]);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Shift+F11");
    expect(erased(await displayedParagraphs(page))).toEqual(["alone"]);
    expect(await transmits(page)).toEqual([]);
    await page.context().close();
  });
});

describe("the input lines of two members", () => {
  const env = useEntryFixture("tests/browser/caption_entry.ts");

  const openTeam = () => openLoggedInTeam(env(), { settingsPath: SETTINGS, settings: STILL, animationRate: HELD });

  const joined = (p: string[][]) => p.map((d) => d.join(""));

  it("takes the last caption back into the line with F9 and erases with Shift+F11, on both displays", async () => {
    const team = await openTeam();
    const a = team.member("A").page;
    const b = team.member("B").page;
    await b.keyboard.type("B speaks");
    await b.keyboard.press("Enter");
    await team.delivered();
    await a.keyboard.type("字幕の一行目");
    await a.keyboard.press("Enter");
    await a.keyboard.type("second");
    await a.keyboard.press("Enter");
    await team.delivered();
    const three = ["B speaks", "字幕の一行目", "second"];
    expect(joined(await waitForParagraphs(b, (p) => p.length === 3))).toEqual(three);
    expect(joined(await displayedParagraphs(a))).toEqual(three);

    // The taken-back text goes in front of what is being typed.
    await a.keyboard.type(" and");
    await a.keyboard.press("Home");
    await a.keyboard.press("F9");
    await expect.poll(() => line(a, "input-1")).toMatchObject({ value: "second and", start: 6, focused: true });
    await team.delivered();
    expect(joined(await displayedParagraphs(a))).toEqual(three.slice(0, 2));
    expect(joined(await waitForParagraphs(b, (p) => p.length === 2))).toEqual(three.slice(0, 2));

    // Any member's caption can be taken back.
    await a.keyboard.press("Escape");
    await a.keyboard.press("Control+9");
    await expect.poll(async () => (await line(a, "input-1")).value).toBe("字幕の一行目");
    await a.keyboard.press("F9");
    await expect.poll(async () => (await line(a, "input-1")).value).toBe("B speaks字幕の一行目");
    await team.delivered();
    expect(await waitForParagraphs(b, (p) => p.length === 0)).toEqual([]);
    // Nothing left to take back: no undo goes out.
    const undos = (await bodiesOf(a, "U")).length;
    await a.keyboard.press("F9");
    await team.delivered();
    expect((await bodiesOf(a, "U")).length).toBe(undos);

    await a.keyboard.press("Enter");
    await team.delivered();
    expect(joined(await waitForParagraphs(b, (p) => p.length === 1))).toEqual(["B speaks字幕の一行目"]);
    await a.keyboard.press("Shift+F11");
    expect(erased(await displayedParagraphs(a))).toEqual(["B speaks字幕の一行目"]);
    await team.delivered();
    const shownOnA = await displayedParagraphs(a);
    expect(await waitForParagraphs(b, (p) => JSON.stringify(p) === JSON.stringify(shownOnA))).toEqual(shownOnA);
    // After an erase F9 takes nothing back.
    await a.keyboard.press("F9");
    expect((await line(a, "input-1")).value).toBe("");
    await team.close();
  });

  it("takes another member's long caption back whole with one F9, into the line as typed, on both displays", async () => {
    const team = await openTeam();
    const a = team.member("A").page;
    const b = team.member("B").page;
    const pasted = Array.from({ length: 120 }, (_, i) => `B${i} speaks, `).join("");
    expect(pasted.length).toBeGreaterThan(1000);
    await b.keyboard.type("before");
    await b.keyboard.press("Enter");
    await b.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await b.evaluate((text) => navigator.clipboard.writeText(text), pasted);
    await b.keyboard.press("Control+V");
    await b.keyboard.press("Enter");
    await team.delivered();
    expect(joined(await waitForParagraphs(a, (p) => p.length === 2))).toEqual(["before", pasted]);

    await a.keyboard.press("F9");
    await expect.poll(async () => (await line(a, "input-1")).value).toBe(pasted);
    expect(joined(await displayedParagraphs(a))).toEqual(["before"]);
    await team.delivered();
    expect(joined(await waitForParagraphs(b, (p) => p.length === 1))).toEqual(["before"]);
    await team.close();
  }, 60_000);

  it("sends a pasted long caption in datagrams that fit, shows it alike on both, and takes all of it back with F9", async () => {
    const team = await openTeam();
    const a = team.member("A").page;
    const b = team.member("B").page;
    // An IPtalk member known to A gets the caption too.
    const iptalk = "10.213.1.9";
    await emitHostEvent(a, "received", { conntype: 6722, sender_ip: iptalk, message: `${iptalk},iptalk,Req,1` });
    // As many lines as the display keeps waiting to scroll, and no more: it
    // skips the oldest of a longer run.
    const lines = Array.from({ length: 1500 }, (_, i) => `${i} `.padEnd(40, i % 2 === 0 ? "x" : "字"));
    const pasted = lines.join("\n");
    expect(pasted.length).toBeGreaterThan(60_000);

    // Pasted as a note-taker pastes: one input event for the whole text.
    await a.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await a.evaluate((text) => navigator.clipboard.writeText(text), pasted);
    await a.keyboard.press("Control+V");
    expect((await line(a, "input-1")).value).toBe(pasted);
    await a.keyboard.press("Enter");
    expect((await line(a, "input-1")).value).toBe("");
    // Some 90 datagrams, each a page of lines for B to draw.
    await team.delivered(60_000);
    const shownOnA = await displayedParagraphs(a);
    expect(joined(shownOnA)).toEqual(lines);
    const sameOnB = (p: string[][]) => JSON.stringify(p) === JSON.stringify(shownOnA);
    expect(await waitForParagraphs(b, sameOnB, 60_000)).toEqual(shownOnA);

    const sent = await transmits(a);
    const native = sent.filter((t) => t.conntype === NATIVE);
    const toIptalk = sent.filter((t) => t.conntype === 6711);
    expect(native.length).toBeGreaterThan(50);
    expect(toIptalk.length).toBeGreaterThan(50);
    for (const t of native)
      expect([t.message.length > 0, t.message.length * 2 <= DATAGRAM_LIMIT]).toEqual([true, true]);
    for (const t of toIptalk) {
      expect([t.ip, t.message.length > 0, shiftJisLength(t.message) <= DATAGRAM_LIMIT]).toEqual([iptalk, true, true]);
    }

    // The window answers the next key at once.
    await a.keyboard.type("z");
    expect((await line(a, "input-1")).value).toBe("z");
    await a.keyboard.press("Escape");

    await a.keyboard.press("F9");
    await expect.poll(async () => (await line(a, "input-1")).value).toBe(pasted);
    await team.delivered(60_000);
    expect(await displayedParagraphs(a)).toEqual([]);
    expect(await waitForParagraphs(b, (p) => p.length === 0, 60_000)).toEqual([]);
    await team.close();
  }, 600_000);
});
