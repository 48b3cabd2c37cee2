import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DisplayLog } from "../../scripts/display/display_log";
import { DisplayFragment } from "../../scripts/display/display_fragment";
import {
  exitLogSettings,
  makeClosing,
  makeFileName,
  makeHeading,
  makeStamp,
  writeExitLogFiles,
  type ExitLogContext,
  type ExitLogSuffix,
  type UnwrittenLogAnswer,
  type UnwrittenLogQuestions,
} from "../../scripts/display/exit_log";
import { makeDefaultConfig, type Config } from "../../scripts/frame/config";
import { Log } from "../../scripts/frame/log";
import { SessionLogFile, type SessionLogChange } from "../../scripts/frame/session_log";
import { DISK_FULL_TEXT, installFakeHost, type FakeHost } from "../browser/fake_host";
import { splitDisplayBody } from "../../scripts/messaging/native/native_datagram";
import { iptalk, native } from "./display_fixtures";

const ZW = "\u200B";

// A log that grows by whole lines, as the chat does.
class Lines {
  private readonly lines: string[] = [];
  private done = 0;
  private at = 0;
  add(line: string): void {
    this.lines.push(line);
  }
  changes(): { at: number; text: string; upTo: number } | undefined {
    if (this.done === this.lines.length) return undefined;
    return { at: this.at, text: this.lines.slice(this.done).join(""), upTo: this.lines.length };
  }
  written(change: SessionLogChange): void {
    this.at += new TextEncoder().encode(change.text).length;
    this.done = (change as SessionLogChange & { upTo: number }).upTo;
  }
}

function logOf(records: ReturnType<typeof native>[], undone: number[] = []): DisplayLog {
  const log = new DisplayLog();
  records.forEach((r, i) => {
    const f = new DisplayFragment(r);
    if (undone.includes(i)) f.setFlagToUndo(1);
    log.addItem(f);
  });
  return log;
}

describe("the display log text", () => {
  it.each([
    [
      "continued lines run on, a final line break shows as an empty line, a plain line stands alone",
      [
        native("A", 1, 1, { content: "abc" + ZW }),
        native("A", 2, 2, { content: "def\n" + ZW }),
        native("A", 3, 3, { content: "xyz" }),
      ],
      [],
      "abcdef\n\nxyz\n",
    ],
    [
      "a new paragraph after an open IPtalk line starts on its own line",
      [iptalk("abc", 1), native("A", 2, 2, { content: "xyz" })],
      [],
      "abc\nxyz\n",
    ],
    [
      "a taken-back fragment leaves no trace",
      [
        native("A", 1, 1, { content: "ab" + ZW }),
        native("A", 2, 2, { content: "gone\n" }),
        native("A", 3, 3, { content: "cd" + ZW }),
      ],
      [1],
      "abcd",
    ],
    [
      "a gross block gives one line per text line",
      [native("A", 1, 1, { content: "one\ntwo", contentType: "G" })],
      [],
      "one\ntwo\n",
    ],
    [
      "an erasure gives its empty lines",
      [native("A", 1, 1, { content: "a" }), native("A", 2, 2, { content: "\n\n", contentType: "E" })],
      [],
      "a\n\n\n\n",
    ],
    [
      "a long caption's pieces give its one line, and those of one with line breaks its lines",
      [
        native("A", 1, 1, { content: "open " + ZW }),
        ...splitDisplayBody("x".repeat(1000)).map((content, i) => native("A", 10 + i, 10 + i, { content })),
        ...splitDisplayBody("y".repeat(500) + "\r\n" + "z".repeat(500) + ZW).map((content, i) =>
          native("B", 20 + i, 20 + i, { content }),
        ),
      ],
      [],
      "open \n" + "x".repeat(1000) + "\n" + "y".repeat(500) + "\n" + "z".repeat(500),
    ],
    ["nothing shown gives no text", [], [], ""],
    ["only taken-back fragments give no text", [native("A", 1, 1, { content: "x" })], [0], ""],
  ])("%s", (_name, records, undone, text) => {
    expect(logOf(records, undone).getText("\n")).toBe(text);
  });

  it("uses the newline it is given between lines and after paragraphs", () => {
    const log = logOf([native("A", 1, 1, { content: "one\ntwo" + ZW }), native("A", 2, 2, { content: "three" })]);
    expect(log.getText("\r\n")).toBe("one\r\ntwo\r\nthree\r\n");
  });
});

describe("the exit log files", () => {
  it.each([
    [new Date(2026, 0, 2, 3, 4, 5), "20260102_030405"],
    [new Date(2026, 11, 31, 23, 59, 59), "20261231_235959"],
  ])("stamps %s as %s", (at, stamp) => {
    expect(makeStamp(at)).toBe(stamp);
    expect(makeFileName(stamp, "display")).toBe(`log_${stamp}_display.log`);
  });

  it("puts the heading and the closing line around the text", () => {
    const start = new Date(2026, 11, 16, 9, 0, 0);
    const end = new Date(2026, 11, 16, 10, 30, 0);
    expect(makeHeading("tavuro2 1.0", start, "\r\n") + "abc\n" + makeClosing("tavuro2 1.0", end, "\r\n")).toBe(
      `# tavuro2 1.0 starts (${start.toLocaleString()})\r\n\r\nabc\n\r\n# tavuro2 1.0 finishes (${end.toLocaleString()})\r\n`,
    );
  });
});

describe("closing the exit logs", () => {
  const LAUNCHED = new Date(2026, 11, 16, 9, 0, 0);
  const CLOSING = new Date(2026, 11, 16, 18, 5, 9);
  const STAMP = "20261216_180509";
  let host: FakeHost;
  let errors: string[];
  let config: Config;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(LAUNCHED);
    host = installFakeHost(globalThis);
    errors = [];
    config = makeDefaultConfig();
    vi.spyOn(Log, "e").mockImplementation((t) => void errors.push(t));
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const context: ExitLogContext = {
    launchedAt: LAUNCHED,
    getTitle: async () => "tavuro2 0.29.0",
    getConfig: () => config,
    newline: () => "\n",
  };
  // A log whose text is written all at once.
  function fileOf(suffix: "display" | "chat", text: string): SessionLogFile {
    let done = false;
    const source = {
      changes: () => (done || text === "" ? undefined : { at: 0, text }),
      written: () => void (done = true),
    };
    return new SessionLogFile(suffix, source, exitLogSettings(suffix, context));
  }
  const content = (text: string) =>
    makeHeading("tavuro2 0.29.0", LAUNCHED, "\n") + text + makeClosing("tavuro2 0.29.0", CLOSING, "\n");
  const closed = () => Object.keys(host.state.files).sort();

  async function close(files: Record<"display" | "chat", SessionLogFile>, atClosing: Partial<Config> = {}) {
    vi.setSystemTime(CLOSING);
    await writeExitLogFiles({ ...config, ...atClosing }, context, files);
  }

  it("gives both files, written as the session went, their closing line and the name of the moment of closing", async () => {
    const files = { display: fileOf("display", "abc\n"), chat: fileOf("chat", "120000.000 hi\n") };
    await files.display.flush();
    await files.chat.flush();
    expect(host.callsOf("write_session_log").map((c) => [c.args.name, c.args.folder])).toEqual([
      ["log_20261216_090000_display.log", ""],
      ["log_20261216_090000_chat.log", ""],
    ]);
    await close(files);
    expect(host.state.files).toEqual({
      [`Documents/tavuro2/log_${STAMP}_display.log`]: content("abc\n"),
      [`Documents/tavuro2/log_${STAMP}_chat.log`]: content("120000.000 hi\n"),
    });
    expect(errors).toEqual([]);
  });

  it.each([
    ["an empty display log", "", "chat\n", {}, ["chat"]],
    ["both logs empty", "", "", {}, []],
    ["the display log turned off", "abc\n", "chat\n", { misc_log_display: false }, ["chat"]],
    ["the chat log turned off", "abc\n", "chat\n", { misc_log_chat: false }, ["display"]],
    ["both turned off", "abc\n", "chat\n", { misc_log_display: false, misc_log_chat: false }, []],
  ])(
    "with %s closes only what has text and is turned on, and removes the rest",
    async (_name, main, chat, atClosing, kept) => {
      const files = { display: fileOf("display", main), chat: fileOf("chat", chat) };
      await files.display.flush();
      await files.chat.flush();
      await close(files, atClosing);
      expect(closed()).toEqual(kept.map((k) => `Documents/tavuro2/log_${STAMP}_${k}.log`).sort());
      expect(host.state.sessionLogs).toEqual({});
      // Nothing is made in Documents for a log that is not written.
      expect(host.callsOf("fs.mkdir")).toEqual([]);
    },
  );

  it("writes a log turned on just before closing, and into the log folder of the moment", async () => {
    config = { ...config, misc_log_display: false };
    const files = { display: fileOf("display", "abc\n"), chat: fileOf("chat", "") };
    await files.display.flush();
    expect(host.callsOf("write_session_log")).toEqual([]);
    config = { ...config, misc_log_display: true, misc_log_path: "/var/logs\\" };
    await close(files);
    expect(closed()).toEqual([`/var/logs/log_${STAMP}_display.log`]);
  });

  it("logs each log's failure and goes on with the other", async () => {
    const files = { display: fileOf("display", "abc\n"), chat: fileOf("chat", "hi\n") };
    host.state.diskFull = true;
    await close(files);
    expect(errors).toEqual([
      "The display log lost lines that could not be written: 1 (nobody asked).",
      `Failure in saving main-log: ${DISK_FULL_TEXT}`,
      "The chat log lost lines that could not be written: 1 (nobody asked).",
      `Failure in saving chat-log: ${DISK_FULL_TEXT}`,
    ]);

    host.state.diskFull = false;
    errors = [];
    const failing = fileOf("chat", "hi\n");
    await failing.flush();
    vi.spyOn(failing, "finish").mockRejectedValue(new Error("no chat"));
    await close({ display: fileOf("display", "abc\n"), chat: failing });
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatch(/^Failure in saving chat-log: .*no chat/);
    expect(closed()).toEqual([`Documents/tavuro2/log_${STAMP}_display.log`]);
  });

  // The operator's answers in turn: "room" frees the disk before a retry;
  // "save:{path}" chooses that path in the host's save dialog ("save:"
  // cancels the dialog).
  function answering(steps: string[]): UnwrittenLogQuestions & { asked: [ExitLogSuffix, number][] } {
    const asked: [ExitLogSuffix, number][] = [];
    return {
      asked,
      ask: async (suffix, lines) => {
        asked.push([suffix, lines]);
        const step = steps.shift() ?? "close";
        if (step === "room") host.state.diskFull = false;
        if (step.startsWith("save:")) host.queueAnswers({ save: [step.slice(5) === "" ? null : step.slice(5)] });
        return (step === "room" ? "retry" : step.startsWith("save:") ? "save-as" : step) as UnwrittenLogAnswer;
      },
    };
  }
  // The running file as it stood: the heading and the first line.
  const asItStood = (): Record<string, string> => ({
    [`Documents/tavuro2/${makeFileName(makeStamp(LAUNCHED), "display")}`]:
      makeHeading("tavuro2 0.29.0", LAUNCHED, "\n") + "abc\n",
  });

  it.each([
    {
      name: "a retry with room again writes every line, closing line and final name",
      steps: ["retry", "room"],
      asked: 2,
      files: { [`Documents/tavuro2/log_${STAMP}_display.log`]: content("abc\ndef\n") },
      errors: [],
    },
    {
      name: "Save as writes the whole log where the host's dialog chose, and the running file stays as it stood",
      steps: ["save:/usb/kept.log"],
      asked: 1,
      files: { "/usb/kept.log": content("abc\ndef\n"), ...asItStood() },
      errors: [],
    },
    {
      name: "a cancelled dialog and a Save as on the full disk ask again; Close anyway loses the lines",
      steps: ["save:", "save:/home/user/Documents/again.log", "close"],
      asked: 3,
      // No closing line on a file that lacks lines.
      files: {
        [`Documents/tavuro2/log_${STAMP}_display.log`]: makeHeading("tavuro2 0.29.0", LAUNCHED, "\n") + "abc\n",
      },
      errors: [
        `The display log could not be saved elsewhere: ${DISK_FULL_TEXT}`,
        "The display log lost lines that could not be written: 1 (closed anyway).",
        `Failure in saving main-log: ${DISK_FULL_TEXT}`,
      ],
    },
  ])(
    "when the last lines cannot be written, asks with their count: $name",
    async ({ steps, asked, files, errors: logged }) => {
      const lines = new Lines();
      const held = new SessionLogFile("display", lines, exitLogSettings("display", context));
      lines.add("abc\n");
      await held.flush();
      // A line that the full disk holds back, as a caption typed just before closing.
      host.state.diskFull = true;
      lines.add("def\n");
      const questions = answering(steps);
      vi.setSystemTime(CLOSING);
      await writeExitLogFiles(config, context, { display: held, chat: fileOf("chat", "") }, questions);
      expect(questions.asked).toEqual(Array.from({ length: asked }, () => ["display", 1]));
      expect(host.state.files).toEqual(files);
      expect(host.state.sessionLogs).toEqual({});
      expect(errors).toEqual(logged);
      for (const call of host.callsOf("save_session_log_as")) {
        expect(call.args).toEqual(expect.objectContaining({ name: `log_${STAMP}_display.log` }));
        expect(call.args).not.toHaveProperty("path");
      }
    },
  );

  it("asks when the host counts lines not on disk although every write went through: the file went away", async () => {
    const lines = new Lines();
    const held = new SessionLogFile("display", lines, exitLogSettings("display", context));
    lines.add("abc\n");
    lines.add("def\n");
    await held.flush();
    // Its folder removed and no new file to be made: the host counts both.
    host.state.unwritten.display = 2;
    const questions = answering(["retry", "save:/usb/kept.log"]);
    vi.setSystemTime(CLOSING);
    await writeExitLogFiles(config, context, { display: held, chat: fileOf("chat", "") }, questions);
    expect(questions.asked).toEqual([
      ["display", 2],
      ["display", 2],
    ]);
    expect(host.state.files["/usb/kept.log"]).toBe(content("abc\ndef\n"));
    expect(host.callsOf("close_session_log")).toEqual([]);
    expect(errors).toEqual([]);
  });
});
