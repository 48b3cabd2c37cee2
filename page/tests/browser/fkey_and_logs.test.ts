// The function-key pane, the log pane and the exit logs in the real page:
// the texts go to the settings when a field loses the focus and come back
// from a settings file; the log pane shows what the display showed when it
// was opened; closing the window writes the display and chat logs.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeHostCall, FakeHostOptions } from "./fake_host";
import { answerHeld, emitHostEvent, fakeHostState, queueDialogAnswers, screenshot } from "./support/browser_fixture";
import { first, openLoggedIn as openLoggedInPage, receiveNative, useEntryFixture } from "./support/logged_in_page";
import { waitForParagraphs } from "./support/main_display";

const SETTINGS = "/fkey/settings.tv2";
const FIELDS = ["#fkey01", "#fkey02", "#fkey03", "#fkey04", "#fkey05", "#fkey06", "#fkey07", "#fkey11", "#fkey12"];

function fieldTexts(page: Page): Promise<string[]> {
  return page.evaluate((ids) => ids.map((id) => document.querySelector<HTMLInputElement>(id)!.value), FIELDS);
}

// The settings file that the page's last save wrote.
async function savedSettings(page: Page, path: string): Promise<Record<string, unknown>> {
  await page.waitForFunction((p) => {
    const host = (globalThis as unknown as { __fakeHost: { state: { files: Record<string, string> } } }).__fakeHost;
    return host.state.files[p] !== undefined;
  }, path);
  return JSON.parse((await fakeHostState(page)).files[path]!) as Record<string, unknown>;
}

describe("the function keys in the page", () => {
  const env = useEntryFixture("tests/browser/caption_entry.ts");

  function openLoggedIn(settings: Record<string, unknown> = {}, host: FakeHostOptions = {}): Promise<Page> {
    return openLoggedInPage(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 12, main_line_scroll: 60, ...settings },
      host,
    });
  }

  it("stores the texts when a field loses the focus, so the next settings save writes them", async () => {
    const page = await openLoggedIn({}, { saveAnswers: ["/fkey/saved.tv2"] });
    await page.keyboard.press("Control+f");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("fkey01");
    await page.click("#fkey03");
    await page.keyboard.type("ありがとうございました");
    await page.click("#fkey12");
    await page.keyboard.type("<b>拍手</b>");
    // Focus leaves the field for the input pane.
    await page.keyboard.press("Control+i");
    await page.keyboard.press("Control+s");
    const saved = await savedSettings(page, "/fkey/saved.tv2");
    expect(saved.fkey_texts).toEqual(["", "", "ありがとうございました", "", "", "", "", "", "<b>拍手</b>"]);
    await page.context().close();
  });

  it("puts the settings' texts into the fields, a shorter list leaving the other fields as they were", async () => {
    const page = await openLoggedIn(
      {
        fkey_texts: ["one", "two", "three", "four", "five", "six", "seven", "eleven", "twelve"],
        fkey_font_size: 20,
        fkey_font_bold: true,
        fkey_color_text: "#ffff00",
        fkey_color_background: "#000080",
      },
      {
        openAnswers: ["/fkey/three.tv2"],
        files: { "/fkey/three.tv2": JSON.stringify({ fkey_texts: ["a", "b", "c"] }) },
      },
    );
    expect(await fieldTexts(page)).toEqual(["one", "two", "three", "four", "five", "six", "seven", "eleven", "twelve"]);
    const looks = await page.evaluate(() =>
      ["#fkey05", "#fkey-table .fkey-label", "#fkey-table .fkey-literal"].map((s) => {
        const style = getComputedStyle(document.querySelector(s)!);
        return [style.fontSize, style.fontWeight, style.color, style.backgroundColor];
      }),
    );
    for (const look of looks) expect(look).toEqual(["26.6667px", "700", "rgb(255, 255, 0)", "rgb(0, 0, 128)"]);
    await screenshot(page, "fkey_pane.png");
    await page.keyboard.press("Control+o");
    await page.waitForFunction(() => document.querySelector<HTMLInputElement>("#fkey01")!.value === "a");
    expect(await fieldTexts(page)).toEqual(["a", "b", "c", "four", "five", "six", "seven", "eleven", "twelve"]);
    await page.context().close();
  });
});

describe("the log pane and the exit logs in the page", () => {
  const env = useEntryFixture("tests/browser/log_entry.ts");
  const B = "10.213.0.2";
  const LOG_TEXT = "#log-text-area";

  function openLoggedIn(settings: Record<string, unknown> = {}, host: FakeHostOptions = {}): Promise<Page> {
    return openLoggedInPage(env(), {
      settingsPath: SETTINGS,
      settings: { main_font_size: 14, main_color_text: "#00ff00", ...settings },
      animationRate: 0,
      host,
    });
  }

  const showLog = (page: Page) =>
    page.evaluate(() => (globalThis as unknown as { __logTest: { show(): Promise<void> } }).__logTest.show());
  const logText = (page: Page) => page.evaluate((s) => document.querySelector<HTMLTextAreaElement>(s)!.value, LOG_TEXT);

  // Closes the window as the user does and gives the host's calls once the
  // page has asked the window to close.
  async function closeWindow(page: Page): Promise<FakeHostCall[]> {
    await emitHostEvent(page, "window.close_requested", {});
    await page.waitForFunction(
      () => (globalThis as unknown as { __fakeHost: { state: { closed: boolean } } }).__fakeHost.state.closed,
    );
    return (await fakeHostState(page)).calls;
  }

  it("shows the text of the moment it was opened, on the main display's place, and again the newer text", async () => {
    const page = await openLoggedIn({ main_x: 10, main_y: 5, main_w: 50, main_h: 40 });
    await receiveNative(page, B, first("D", 1000, "<b>first</b>"));
    await receiveNative(page, B, first("D", 2000, "second"));
    expect(await waitForParagraphs(page, (p) => p.length === 2)).toEqual([["<b>first</b>"], ["second"]]);
    await showLog(page);
    expect(await logText(page)).toBe("<b>first</b>\nsecond\n");
    const look = await page.evaluate((s) => {
      const area = document.querySelector(s)!;
      const box = document.getElementById("log-container")!.getBoundingClientRect();
      const style = getComputedStyle(area);
      return {
        parent: document.getElementById("log-container")!.parentElement!.id,
        focused: document.activeElement === area,
        rect: [box.left, box.top, box.width, box.height].map(Math.round),
        font: [style.fontSize, style.color],
      };
    }, LOG_TEXT);
    expect(look).toMatchObject({ focused: true, rect: [100, 35, 500, 280], font: ["18.6667px", "rgb(0, 255, 0)"] });
    expect(look.parent).not.toBe("tavuro-container-hidden");
    await screenshot(page, "log_pane.png");

    // Later captions wait for the next opening.
    await receiveNative(page, B, first("D", 3000, "third"));
    expect(await waitForParagraphs(page, (p) => p.length === 3)).toEqual([["<b>first</b>"], ["second"], ["third"]]);
    expect(await logText(page)).toBe("<b>first</b>\nsecond\n");
    await page.click("#log-go-bottom");
    expect(await page.evaluate((s) => document.querySelector<HTMLTextAreaElement>(s)!.selectionStart, LOG_TEXT)).toBe(
      20,
    );
    await page.click("#log-go-top");
    expect(await page.evaluate((s) => document.querySelector<HTMLTextAreaElement>(s)!.selectionStart, LOG_TEXT)).toBe(
      0,
    );
    await showLog(page);
    expect(await logText(page)).toBe("<b>first</b>\nsecond\nthird\n");
    await page.click("#log-close");
    expect(await page.evaluate(() => document.getElementById("log-container")!.parentElement!.id)).toBe(
      "tavuro-container-hidden",
    );
    await page.context().close();
  });

  // What the text area holds while the pane shows, from the moment it opens
  // until its text is read.
  const valuesWhileOpening = (page: Page) =>
    page.evaluate(async (s) => {
      const area = document.querySelector<HTMLTextAreaElement>(s)!;
      const shown = () => document.getElementById("log-container")!.parentElement!.id !== "tavuro-container-hidden";
      const seen = new Set<string>();
      const look = () => {
        if (shown()) seen.add(area.value);
      };
      const opening = (globalThis as unknown as { __logTest: { show(): Promise<void> } }).__logTest.show();
      look();
      const timer = setInterval(look, 0);
      await opening;
      clearInterval(timer);
      look();
      return [...seen];
    }, LOG_TEXT);

  it.each([
    ["from the display log file", true],
    ["from what the page holds, without the file", false],
  ])("opened again shows nothing of the earlier opening's text while it reads the newer one, %s", async (_, file) => {
    const page = await openLoggedIn({ misc_log_display: file });
    await receiveNative(page, B, first("D", 1000, "first"));
    expect(await waitForParagraphs(page, (p) => p.length === 1)).toEqual([["first"]]);
    await showLog(page);
    expect(await logText(page)).toBe("first\n");
    await receiveNative(page, B, first("D", 2000, "second"));
    expect(await waitForParagraphs(page, (p) => p.length === 2)).toEqual([["first"], ["second"]]);
    const seen = await valuesWhileOpening(page);
    expect(seen.filter((v) => v !== "")).toEqual(["first\nsecond\n"]);
    await page.context().close();
  });

  it("writes the display and chat logs as the session goes, and at closing gives them their closing lines and names; nothing for an empty log", async () => {
    const page = await openLoggedIn({ misc_log_path: "/logs/" });
    await receiveNative(page, B, first("D", 1000, "a caption"));
    await receiveNative(page, B, first("C", 1500, "a chat line"));
    expect(await waitForParagraphs(page, (p) => p.length === 1)).toEqual([["a caption"]]);
    // On disk before the window closes, within the flush period.
    const open = (kind: string) =>
      page.evaluate(
        (k) =>
          (
            globalThis as unknown as { __fakeHost: { sessionLog(k: string): string | undefined } }
          ).__fakeHost.sessionLog(k),
        kind,
      );
    await expect.poll(() => open("display")).toMatch(/^# tavuro2 0\.29\.0 starts \(.+\)\n\na caption\n$/);
    await expect.poll(() => open("chat")).toMatch(/^# tavuro2 0\.29\.0 starts \(.+\)\n\n\d{6}\.\d{3} a chat line\n$/);
    const calls = await closeWindow(page);
    const files = Object.entries((await fakeHostState(page)).files).filter(([path]) => path.startsWith("/logs/"));
    expect(files.map(([path]) => path)).toEqual([
      expect.stringMatching(/^\/logs\/log_\d{8}_\d{6}_display\.log$/),
      expect.stringMatching(/^\/logs\/log_\d{8}_\d{6}_chat\.log$/),
    ]);
    // One stamp, the moment of closing, for both.
    expect(files[0]![0].slice(10, 25)).toBe(files[1]![0].slice(10, 25));
    expect(files[0]![1]).toMatch(
      /^# tavuro2 0\.29\.0 starts \(.+\)\n\na caption\n\n# tavuro2 0\.29\.0 finishes \(.+\)\n$/,
    );
    expect(files[1]![1]).toMatch(
      /^# tavuro2 0\.29\.0 starts \(.+\)\n\n\d{6}\.\d{3} a chat line\n\n# tavuro2 0\.29\.0 finishes \(.+\)\n$/,
    );
    expect((await fakeHostState(page)).sessionLogs).toEqual({});
    expect(calls.filter((c) => c.cmd === "fs.mkdir" || c.cmd === "save_text_file")).toEqual([]);
    const messages = (await fakeHostState(page)).logs.map((l) => l.message);
    expect(messages.slice(-1)).toEqual(["finalize finished."]);
    expect(messages.filter((m) => m.startsWith("Failure in saving"))).toEqual([]);
    await page.context().close();

    // Nothing shown and no chat: no file at all, no folder made, and the window closes.
    const empty = await openLoggedIn();
    const emptyCalls = await closeWindow(empty);
    expect(emptyCalls.filter((c) => c.cmd.endsWith("_session_log") || c.cmd === "fs.mkdir")).toEqual([]);
    await empty.context().close();
  });

  it("draws a window of a long display log and reads the lines before and after it from the file", async () => {
    const page = await openLoggedIn({ main_font_size: 10 });
    const COUNT = 2600;
    await page.evaluate(async (n) => {
      const hook = (globalThis as unknown as { __captionTest: { sendMain(t: string, c: boolean): Promise<unknown> } })
        .__captionTest;
      for (let i = 0; i < n; i++) await hook.sendMain(`caption ${i}`, false);
    }, COUNT);
    await showLog(page);
    const lines = async () => (await logText(page)).split("\n").slice(0, -1);
    let shown = await lines();
    expect(shown[0]).toBe("caption 0");
    expect(shown.length).toBeLessThan(COUNT);
    // Scrolling down reads on, the window staying bounded, to the last line.
    for (let i = 0; i < 20 && shown[shown.length - 1] !== `caption ${COUNT - 1}`; i++) {
      const last = shown[shown.length - 1];
      await page.evaluate((s) => {
        const area = document.querySelector<HTMLTextAreaElement>(s)!;
        area.scrollTop = area.scrollHeight;
      }, LOG_TEXT);
      await expect.poll(async () => (await lines()).slice(-1)[0]).not.toBe(last);
      shown = await lines();
      expect(shown.length).toBeLessThanOrEqual(2000);
    }
    expect(shown[shown.length - 1]).toBe(`caption ${COUNT - 1}`);
    expect(shown[0]).not.toBe("caption 0");
    // Each line once, in order.
    const first = Number(shown[0]!.slice(8));
    expect(shown).toEqual(Array.from({ length: shown.length }, (_, i) => `caption ${first + i}`));
    await page.click("#log-go-top");
    await expect.poll(async () => (await lines())[0]).toBe("caption 0");
    await page.click("#log-go-bottom");
    await expect.poll(async () => (await lines()).slice(-1)[0]).toBe(`caption ${COUNT - 1}`);
    await page.context().close();
  });

  // The display log's last captions held back by a full disk at closing.
  async function holdBackCaptions(page: Page): Promise<void> {
    await receiveNative(page, B, first("D", 1000, "on disk"));
    await expect.poll(() => sessionLogText(page)).toMatch(/\non disk\n$/);
    await page.evaluate(() => {
      (globalThis as unknown as { __fakeHost: { state: { diskFull: boolean } } }).__fakeHost.state.diskFull = true;
    });
    await receiveNative(page, B, first("D", 2000, "held back"));
    await receiveNative(page, B, first("D", 3000, "held too"));
    // Tried and refused: the two wait for the next try.
    await expect
      .poll(
        async () => (await fakeHostState(page)).calls.filter((c) => c.cmd === "write_session_log").at(-1)?.args.lines,
      )
      .toBe(2);
  }
  const sessionLogText = (page: Page) =>
    page.evaluate(() =>
      (globalThis as unknown as { __fakeHost: { sessionLog(k: string): string | undefined } }).__fakeHost.sessionLog(
        "display",
      ),
    );
  const setDiskFull = (page: Page, full: boolean) =>
    page.evaluate((f) => {
      (globalThis as unknown as { __fakeHost: { state: { diskFull: boolean } } }).__fakeHost.state.diskFull = f;
    }, full);

  const QUESTION = {
    en: {
      title: "Log not saved",
      message:
        "The display log could not be written to disk.\nLines not on disk: 2\n" +
        "Retry, save the whole log elsewhere, or close anyway and lose these lines.",
      buttons: ["Retry", "Save as...", "Close anyway"],
    },
    ja: {
      title: "ログを保存できません",
      message:
        "表示部のログをディスクに書き込めませんでした。\nディスクに書き込まれていない行数：2\n" +
        "再試行するか、ログ全体を別の場所に保存するか、これらの行を失ってそのまま閉じてください。",
      buttons: ["再試行", "名前をつけて保存...", "そのまま閉じる"],
    },
  };
  const WHOLE_LOG =
    /^# tavuro2 0\.29\.0 starts \(.+\)\n\non disk\nheld back\nheld too\n\n# tavuro2 0\.29\.0 finishes \(.+\)\n$/;

  it.each([
    { name: "Retry once there is room writes every caption", locale: "en" as const, answer: 0, saveTo: null },
    {
      name: "Save as writes the whole log to the file chosen, in any folder",
      locale: "en" as const,
      answer: 1,
      saveTo: "/media/stick/lecture.log",
    },
    {
      name: "Close anyway, in Japanese, closes without them and logs how many",
      locale: "ja" as const,
      answer: 2,
      saveTo: null,
    },
  ])(
    "when the display log cannot be written at closing, the window stays and asks: $name",
    async ({ locale, answer, saveTo }) => {
      const page = await openLoggedIn({ misc_locale: locale }, { held: ["dialog.choose"] });
      await holdBackCaptions(page);
      await emitHostEvent(page, "window.close_requested", {});
      await expect
        .poll(async () => (await fakeHostState(page)).calls.filter((c) => c.cmd === "dialog.choose").length)
        .toBe(1);
      const state = await fakeHostState(page);
      expect(state.calls.find((c) => c.cmd === "dialog.choose")!.args).toEqual({
        kind: "warning",
        ...QUESTION[locale],
      });
      expect(state.closed).toBe(false);
      // Nothing is lost while the question waits: the file keeps what it had.
      expect(await sessionLogText(page)).toMatch(/\non disk\n$/);

      if (answer === 0) {
        // A retry on a disk still full asks again.
        await answerHeld(page, "dialog.choose", { ok: 0 });
        await expect
          .poll(async () => (await fakeHostState(page)).calls.filter((c) => c.cmd === "dialog.choose").length)
          .toBe(2);
        await setDiskFull(page, false);
      }
      if (saveTo !== null) await queueDialogAnswers(page, { save: [saveTo] });
      await answerHeld(page, "dialog.choose", { ok: answer });
      await page.waitForFunction(
        () => (globalThis as unknown as { __fakeHost: { state: { closed: boolean } } }).__fakeHost.state.closed,
      );

      const after = await fakeHostState(page);
      const closed = Object.entries(after.files).filter(([path]) => /log_\d{8}_\d{6}_display\.log$/.test(path));
      const messages = after.logs.map((l) => l.message);
      if (answer === 0) {
        expect(closed.map(([, text]) => text)).toEqual([expect.stringMatching(WHOLE_LOG)]);
      } else if (answer === 1) {
        expect(after.files[saveTo!]).toMatch(WHOLE_LOG);
        // The running file stays as it stood; the host's dialog offered the name of closing.
        expect(closed.map(([, text]) => text)).toEqual([expect.stringMatching(/\non disk\n$/)]);
        expect(after.calls.find((c) => c.cmd === "save_session_log_as")!.args.name).toMatch(
          /^log_\d{8}_\d{6}_display\.log$/,
        );
      } else {
        // The file has what was on disk, and no closing line.
        expect(closed.map(([, text]) => text)).toEqual([expect.stringMatching(/\non disk\n$/)]);
        expect(messages).toContain("The display log lost lines that could not be written: 2 (closed anyway).");
      }
      expect(after.sessionLogs).toEqual({});
      expect(messages.slice(-1)).toEqual(["finalize finished."]);
      await page.context().close();
    },
  );

  it("after a signal nobody is asked: the window closes and the log says how many lines were lost", async () => {
    const page = await openLoggedIn();
    await holdBackCaptions(page);
    await emitHostEvent(page, "window.close_requested", { signal: "SIGTERM" });
    await page.waitForFunction(
      () => (globalThis as unknown as { __fakeHost: { state: { closed: boolean } } }).__fakeHost.state.closed,
    );
    const after = await fakeHostState(page);
    expect(after.calls.filter((c) => c.cmd === "dialog.choose")).toEqual([]);
    expect(after.logs.map((l) => l.message)).toContain(
      "The display log lost lines that could not be written: 2 (closing after SIGTERM).",
    );
    await page.context().close();
  });
});
