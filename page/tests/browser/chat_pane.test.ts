// The chat pane in the real page: lines typed into the chat input reach the
// own log and the other member's (two pages whose fake hosts relay the
// datagrams), received lines are shown once and as text, system lines, the
// keys of the chat input, the turn timer with its announcements under a
// controlled clock, and the flash of the log.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { ChatHook } from "./chat_entry";
import { emitHostEvent, fakeHostState, screenshot } from "./support/browser_fixture";
import {
  first,
  item,
  openLoggedIn as openLoggedInPage,
  openLoggedInTeam,
  receiveNative,
  useEntryFixture,
} from "./support/logged_in_page";
import { callPageHook } from "./support/page_hook";

const SETTINGS = "/chat/settings.tv2";
const B = "10.213.0.2";
const IPTALK = "10.213.0.9";
// 14:03:07.000 local time
const START = new Date(2026, 0, 5, 14, 3, 7).getTime();
const NOTIFICATION = "rgb(255, 64, 64)";
const BLACK = "rgb(0, 0, 0)";

function callHook<K extends keyof ChatHook>(page: Page, name: K, ...args: Parameters<ChatHook[K]>) {
  return callPageHook<ChatHook, K>(page, "__chatTest", name, ...args);
}

function chatLines(page: Page): Promise<string[]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#chat-log .chat-line")).map((e) => e.textContent ?? ""),
  );
}

// Waits (bounded) until the log holds n lines; gives them.
async function waitForLines(page: Page, n: number): Promise<string[]> {
  await page.waitForFunction((count) => document.querySelectorAll("#chat-log .chat-line").length >= count, n, {
    timeout: 15_000,
  });
  return chatLines(page);
}

const logBackground = (page: Page) =>
  page.evaluate(() => getComputedStyle(document.getElementById("chat-log")!).backgroundColor);

// The chat lines (type C) this page asked its host to send on the native
// port, each as the content of its first part.
async function sentChat(page: Page): Promise<string[]> {
  const calls = (await fakeHostState(page)).calls.filter((c) => c.cmd === "try_send_message");
  return calls
    .flatMap((c) => c.args.transmits as { conntype: number; message: string }[])
    .filter((t) => t.conntype === 6633 && t.message.charAt(9) === "C")
    .map((t) => t.message.split("\n")[0]!.slice(14));
}

describe("the chat pane", () => {
  const env = useEntryFixture("tests/browser/chat_entry.ts");

  // One page logged in as "me" on channel 1, group A; with `clock`, the
  // page's time is Playwright's fake clock, paused at START.
  async function openLoggedIn(settings: Record<string, unknown> = {}, clock = false): Promise<Page> {
    const page = await openLoggedInPage(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12, chat_font_size: 12, ...settings },
      prepare: async (context) => {
        if (clock) await context.clock.install({ time: START - 60_000 });
      },
    });
    if (clock) await page.clock.pauseAt(START);
    return page;
  }

  it("shows a line typed and sent on the own log at once and on the other member's, as text under the sender's name, every piece of a long one too", async () => {
    const team = await openLoggedInTeam(env(), { settingsPath: SETTINGS, settings: { main_font_size: 12 } });
    const a = team.member("A").page;
    const b = team.member("B").page;

    const text = `<b>bold</b> & <img src=x onerror="globalThis.__injected=1"> 字幕です`;
    await a.click("#chat-input");
    await a.keyboard.type(text);
    await a.keyboard.press("Enter");
    expect(await a.inputValue("#chat-input")).toBe("");
    expect(await chatLines(a)).toEqual([`A : ${text}`]);
    // Enter on an empty input sends the name and the separator alone.
    await a.keyboard.press("Enter");
    const long = "長い連絡です。".repeat(150);
    await a.fill("#chat-input", long);
    await a.keyboard.press("Enter");
    await team.delivered();

    const onA = await chatLines(a);
    expect(onA.slice(0, 2)).toEqual([`A : ${text}`, "A : "]);
    const pieces = onA.slice(2);
    expect(pieces.length).toBeGreaterThan(2);
    expect(pieces.every((p) => p.startsWith("A : "))).toBe(true);
    expect(pieces.map((p) => p.slice(4)).join("")).toBe(long);
    expect(await waitForLines(b, onA.length)).toEqual(onA);
    expect(await b.locator("#chat-log b, #chat-log img").count()).toBe(0);
    expect(await b.evaluate(() => "__injected" in globalThis)).toBe(false);
    await screenshot(b, "chat_team.png");
    await team.close();
    // Two pages open one after the other.
  }, 300_000);

  it("shows a received line once, also when it comes again as a history item, and IPtalk and system lines, all as text", async () => {
    const page = await openLoggedIn();
    const line = "B : <i>休憩します</i>";
    await receiveNative(page, B, first("C", 5000, line));
    await receiveNative(page, B, first("C", 7000, "B : back") + item(B, 5000, 5100, "C", 0, line));
    await emitHostEvent(page, "received", { conntype: 6727, sender_ip: IPTALK, message: "はなこ : 了解\r\nです" });
    await callHook(page, "systemLine", "Zoom error 401 <Unauthorized>");
    expect(await waitForLines(page, 4)).toEqual([
      line,
      "B : back",
      "はなこ : 了解\nです",
      "Zoom error 401 <Unauthorized>",
    ]);
    expect(await page.locator("#chat-log i").count()).toBe(0);

    // The system line is in the chat log text, but no history item of a line sent after it.
    expect((await callHook(page, "chatLog")).split("\n").map((row) => row.replace(/^\d{6}\.\d{3} /, ""))).toEqual([
      line,
      "B : back",
      "はなこ : 了解\nです".split("\n")[0],
      "です",
      "Zoom error 401 <Unauthorized>",
      "",
    ]);
    await page.click("#chat-input");
    await page.keyboard.type("ok");
    await page.keyboard.press("Enter");
    await waitForLines(page, 5);
    const calls = (await fakeHostState(page)).calls.filter((c) => c.cmd === "try_send_message");
    const sent = calls
      .flatMap((c) => c.args.transmits as { conntype: number; message: string }[])
      .filter((t) => t.conntype === 6633);
    const own = sent.find((t) => t.message.split("\n")[0]!.endsWith("me : ok"))!;
    expect(own.message).toContain("B : back");
    expect(own.message).not.toContain("Zoom error");
    await page.context().close();
  });

  it("draws at most 500 lines, reads older ones from the chat log file going up and newer ones coming back down, then follows the new ones again", async () => {
    const page = await openLoggedIn({ chat_h: 30 });
    const COUNT = 1600;
    await page.evaluate((n) => {
      const hook = (globalThis as unknown as { __chatTest: ChatHook }).__chatTest;
      for (let i = 0; i < n; i++) hook.systemLine(`line ${i}`);
    }, COUNT);
    await expect.poll(async () => (await chatLines(page)).slice(-1)[0]).toBe(`line ${COUNT - 1}`);
    expect((await chatLines(page)).length).toBeLessThanOrEqual(500);
    const consecutive = (lines: string[]) => {
      const from = Number(lines[0]!.slice(5));
      return lines.every((l, i) => l === `line ${from + i}`);
    };
    const scrollTo = (edge: "top" | "bottom") =>
      page.evaluate((e) => {
        const log = document.getElementById("chat-log")!;
        log.scrollTop = e === "top" ? 0 : log.scrollHeight;
      }, edge);

    for (let i = 0; i < 30 && (await chatLines(page))[0] !== "line 0"; i++) {
      const top = (await chatLines(page))[0];
      await scrollTo("top");
      await expect.poll(async () => (await chatLines(page))[0]).not.toBe(top);
      const lines = await chatLines(page);
      expect(lines.length).toBeLessThanOrEqual(500);
      expect(consecutive(lines)).toBe(true);
    }
    expect((await chatLines(page))[0]).toBe("line 0");
    // Far up in the log, a new line is not drawn...
    await callHook(page, "systemLine", "new while reading");
    expect(await chatLines(page)).not.toContain("new while reading");
    // ...until the view comes back down to it.
    for (let i = 0; i < 30 && (await chatLines(page)).slice(-1)[0] !== "new while reading"; i++) {
      const bottom = (await chatLines(page)).slice(-1)[0];
      await scrollTo("bottom");
      await expect.poll(async () => (await chatLines(page)).slice(-1)[0]).not.toBe(bottom);
      expect((await chatLines(page)).length).toBeLessThanOrEqual(500);
    }
    expect((await chatLines(page)).slice(-2)).toEqual([`line ${COUNT - 1}`, "new while reading"]);
    await scrollTo("bottom");
    await callHook(page, "systemLine", "and the next");
    await expect.poll(async () => (await chatLines(page)).slice(-1)[0]).toBe("and the next");
    await page.context().close();
  });

  it("keeps a text for Ctrl+Z on Esc and F-keys, inserts the F-key texts, and leaves F8, F9, F11's full screen and Alt alone", async () => {
    const page = await openLoggedIn();
    await callHook(page, "setFKeys", [
      "<F1>",
      "F2 text",
      "",
      "",
      "",
      "",
      "F7 text",
      "",
      "",
      "",
      "F11 text",
      "F12 text",
    ]);
    await page.keyboard.press("Control+r");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("chat-input");
    expect(await page.locator("#chat-titlebar.titlebar-in-focus").count()).toBe(1);

    await page.keyboard.type("abc");
    await page.keyboard.press("Escape");
    expect(await page.inputValue("#chat-input")).toBe("");
    await page.keyboard.press("Control+z");
    expect(await page.inputValue("#chat-input")).toBe("abc");

    // F1 over the selected "b", then Ctrl+2 (F2) at the caret, with Shift too.
    await page.evaluate(() => (document.getElementById("chat-input") as HTMLInputElement).setSelectionRange(1, 2));
    await page.keyboard.press("F1");
    expect(await page.inputValue("#chat-input")).toBe("a<F1>c");
    await page.keyboard.press("Control+2");
    await page.keyboard.press("Shift+F12");
    await page.keyboard.press("F11");
    expect(await page.inputValue("#chat-input")).toBe("a<F1>F2 textF12 textF11 textc");
    expect((await fakeHostState(page)).fullscreen).toBe(false);
    await page.keyboard.press("Control+z");
    expect(await page.inputValue("#chat-input")).toBe("a<F1>F2 textF12 textc");
    // No text, no function: the key is consumed or left alone, the text stays.
    for (const key of ["F3", "F8", "F9", "F10", "Control+8", "Alt+F1"]) await page.keyboard.press(key);
    expect(await page.inputValue("#chat-input")).toBe("a<F1>F2 textF12 textc");
    expect(await chatLines(page)).toEqual([]);

    // Ctrl+A selects the input, and in the log the whole log.
    await page.keyboard.press("Control+a");
    expect(
      await page.evaluate(() => {
        const input = document.getElementById("chat-input") as HTMLInputElement;
        return [input.selectionStart, input.selectionEnd, input.value.length];
      }),
    ).toEqual([0, 21, 21]);
    await page.keyboard.press("Enter");
    await page.keyboard.type("second");
    await page.keyboard.press("Enter");
    await waitForLines(page, 2);
    await page.click("#chat-log");
    await page.keyboard.press("Control+a");
    expect(await page.evaluate(() => window.getSelection()?.toString())).toBe(
      "me : a<F1>F2 textF12 textc\nme : second",
    );

    // A click into the memo keeps the focus there; the memo is sent nowhere.
    await page.click("#chat-memo");
    await page.keyboard.type("note to self");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("chat-memo");
    expect(await page.locator("#chat-titlebar.titlebar-in-focus").count()).toBe(1);
    expect(await sentChat(page)).toEqual(["me : a<F1>F2 textF12 textc", "me : second"]);
    await page.context().close();
  });

  it("counts the turn down, announces its start, halt, last 30 seconds and new turn in the chat, and flashes the log for each line", async () => {
    const page = await openLoggedIn({ chat_timer_period: 1, chat_color_background: "#000000" }, true);
    const state = () =>
      page.evaluate(() => {
        const disabled = (id: string) => (document.getElementById(id) as HTMLButtonElement | HTMLInputElement).disabled;
        return {
          now: document.getElementById("chat-timer-now")!.textContent,
          minutes: (document.getElementById("chat-timer-value") as HTMLInputElement).value,
          disabled: ["start", "pause", "reset", "up", "down", "value"].filter((c) => disabled(`chat-timer-${c}`)),
        };
      });
    expect(await state()).toEqual({ now: "1:00", minutes: "1", disabled: ["pause"] });

    await page.click("#chat-timer-start");
    expect(await state()).toEqual({ now: "1:00", minutes: "1", disabled: ["start", "reset", "up", "down", "value"] });
    expect(await waitForLines(page, 1)).toEqual(["me : Timer started. Next 1:00 (14:03:07)"]);
    expect(await logBackground(page)).toBe(NOTIFICATION);
    await page.clock.runFor(499);
    expect(await logBackground(page)).toBe(NOTIFICATION);
    await page.clock.runFor(1);
    expect(await logBackground(page)).toBe(BLACK);

    await page.clock.runFor(29_500);
    expect((await state()).now).toBe("0:30");
    expect((await waitForLines(page, 2))[1]).toBe("me : 30 seconds to next turn. (14:03:37)");
    await page.clock.runFor(30_000);
    expect((await state()).now).toBe("0:00");
    expect((await waitForLines(page, 3))[2]).toBe("me : It's new turn now. (14:04:07)");
    await page.clock.runFor(1000);
    expect((await state()).now).toBe("0:59");

    await page.click("#chat-timer-pause");
    expect(await state()).toEqual({ now: "0:59", minutes: "1", disabled: ["pause"] });
    expect((await waitForLines(page, 4))[3]).toBe("me : Timer halted. (14:04:08)");
    // Every announcement went to the other members as a chat line.
    expect(await sentChat(page)).toEqual(await chatLines(page));

    // The minutes field takes effect when it is left, kept within 1 to 60.
    for (const [typed, minutes, now] of [
      ["99", "60", "60:00"],
      ["0", "1", "1:00"],
      ["ab", "5", "5:00"],
    ]) {
      await page.fill("#chat-timer-value", typed!);
      await page.click("#chat-log");
      expect([typed, await state()]).toEqual([typed, { now, minutes, disabled: ["pause"] }]);
    }
    expect(await callHook(page, "period")).toBe(5);
    await page.click("#chat-timer-up");
    expect((await state()).now).toBe("6:00");
    await page.click("#chat-timer-down");
    await page.click("#chat-timer-down");
    expect([(await state()).now, await callHook(page, "period")]).toEqual(["4:00", 4]);

    // Applying the settings while running starts a full turn and goes on.
    await page.click("#chat-timer-start");
    await page.clock.runFor(5000);
    await callHook(page, "applySettings", { chat_timer_period: 2 });
    expect(await state()).toEqual({ now: "2:00", minutes: "2", disabled: ["start", "reset", "up", "down", "value"] });
    await page.clock.runFor(1000);
    expect((await state()).now).toBe("1:59");
    await screenshot(page, "chat_timer.png");
    await page.context().close();
  });
});
