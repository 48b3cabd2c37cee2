import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  FLUSH_PERIOD_MS,
  SessionLogFile,
  countLines,
  utf8Length,
  wellFormed,
  type SessionLogChange,
} from "../../scripts/frame/session_log";
import { DISK_FULL_TEXT, installFakeHost, type FakeHost } from "../browser/fake_host";

// Lines appended to a log whose text starts at position `from` (a log
// turned on late has rows before the file's first).
class Lines {
  private readonly lines: string[] = [];
  private done = 0;
  constructor(private at = 0) {}
  add(...lines: string[]): void {
    this.lines.push(...lines);
  }
  changes(): (SessionLogChange & { upTo: number }) | undefined {
    if (this.done === this.lines.length) return undefined;
    return { at: this.at, text: this.lines.slice(this.done).join(""), upTo: this.lines.length };
  }
  written(change: SessionLogChange & { upTo: number }): void {
    this.at += utf8Length(change.text);
    this.done = change.upTo;
  }
}

describe("a session log file", () => {
  let host: FakeHost;
  let enabled: boolean;
  let folder: string;
  const HEADING = "# tavuro2 0.29.0 starts (today)\n\n";

  beforeEach(() => {
    vi.useFakeTimers();
    host = installFakeHost(globalThis);
    enabled = true;
    folder = "/logs";
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function open(source = new Lines()): { file: SessionLogFile<SessionLogChange & { upTo: number }>; source: Lines } {
    const file = new SessionLogFile("chat", source, {
      enabled: () => enabled,
      folder: () => folder,
      heading: async () => HEADING,
      liveName: () => "log_live_chat.log",
    });
    file.start();
    return { file, source };
  }
  const tick = () => vi.advanceTimersByTimeAsync(FLUSH_PERIOD_MS);
  const writes = () => host.callsOf("write_session_log");

  it("starts with its heading once its log is on and has a line, and takes each change within the flush period", async () => {
    enabled = false;
    const { file, source } = open();
    source.add("120000.000 first\n");
    await tick();
    expect(writes()).toEqual([]);
    enabled = true;
    await tick();
    expect(host.sessionLog("chat")).toBe(`${HEADING}120000.000 first\n`);
    expect(writes()[0]!.args).toMatchObject({ log: "chat", folder: "/logs", name: "log_live_chat.log", at: 0 });
    await tick();
    expect(writes()).toHaveLength(1);

    source.add("120001.000 字幕\n", "120002.000 third\n");
    await tick();
    expect(host.sessionLog("chat")).toBe(`${HEADING}120000.000 first\n120001.000 字幕\n120002.000 third\n`);
    expect(writes()[1]!.args.at).toBe(utf8Length(`${HEADING}120000.000 first\n`));
    // Turned off again, the file is kept up to date until the program closes.
    enabled = false;
    source.add("120003.000 fourth\n");
    await tick();
    expect(host.sessionLog("chat")?.endsWith("120003.000 fourth\n")).toBe(true);
    file.stop();
  });

  it("keeps the lines through a full disk and writes them all once it has room", async () => {
    const { file, source } = open();
    source.add("a\n");
    await file.flush();
    host.state.diskFull = true;
    source.add("b\n");
    await expect(file.flush()).rejects.toBe(DISK_FULL_TEXT);
    source.add("c\n");
    await tick();
    await tick();
    expect(file.isReadable).toBe(false);
    host.state.diskFull = false;
    await tick();
    expect(file.isReadable).toBe(true);
    expect(host.sessionLog("chat")).toBe(`${HEADING}a\nb\nc\n`);
    file.stop();
  });

  it("reads back in the log's own positions, never the heading, also when the file began late", async () => {
    const { file, source } = open(new Lines(1000));
    source.add("one\n", "two\n", "three\n");
    await file.flush();
    expect([file.begin, file.end]).toEqual([1000, 1014]);
    expect(await file.read(1014, 2, "backward")).toEqual({ start: 1004, end: 1014, text: "two\nthree\n" });
    expect(await file.read(1014, 10, "backward")).toEqual({ start: 1000, end: 1014, text: "one\ntwo\nthree\n" });
    expect(await file.read(0, 1, "forward")).toEqual({ start: 1000, end: 1004, text: "one\n" });
    file.stop();
  });

  it("finishes with its closing line under its final name, removes itself when not wanted, and has no file without a line", async () => {
    const { file, source } = open();
    source.add("a\n");
    await file.flush();
    source.add("b\n");
    folder = "/other/";
    expect(await file.finish("log_end_chat.log", "\n# closing\n")).toBe("/other/log_end_chat.log");
    expect(host.state.files["/other/log_end_chat.log"]).toBe(`${HEADING}a\nb\n\n# closing\n`);
    expect(host.sessionLog("chat")).toBeUndefined();
    // Nothing more is written once it is closed.
    source.add("late\n");
    await tick();
    expect(host.sessionLog("chat")).toBeUndefined();

    const removed = open();
    removed.source.add("x\n");
    await removed.file.flush();
    await removed.file.discard();
    expect(host.sessionLog("chat")).toBeUndefined();
    expect(host.callsOf("remove_session_log")).toHaveLength(1);

    const empty = open();
    expect(await empty.file.finish("log_end_chat.log", "\n# closing\n")).toBeUndefined();
    await empty.file.discard();
    expect(host.callsOf("close_session_log")).toHaveLength(1);
    expect(host.callsOf("remove_session_log")).toHaveLength(1);
  });

  it.each([
    ["lines held back by a full disk", ["a\n"], ["b\n", "c"], `${HEADING}a\nb\nc# closing\n`, 2],
    ["a disk full from the first line", [], ["a\n", "b\n"], `${HEADING}a\nb\n# closing\n`, 2],
    ["nothing held back", ["a\n"], [], `${HEADING}a\n# closing\n`, 0],
  ])(
    "saved as another file with %s, holds the whole log and closes the log",
    async (_n, before, held, saved, lines) => {
      const { file, source } = open();
      source.add(...before);
      await file.flush();
      host.state.diskFull = true;
      source.add(...held);
      await tick();
      expect(file.unwrittenLines).toBe(lines);
      // The host is told the lines of each write, which a failed one leaves unwritten.
      if (held.length > 0) expect(writes().at(-1)!.args.lines).toBe(lines);
      // The host's own dialog chooses where; the page names the file offered.
      host.queueAnswers({ save: ["/usb/saved.log"] });
      expect(await file.saveAs("log_end_chat.log", "# closing\n")).toBe("/usb/saved.log");
      expect(host.callsOf("save_session_log_as").at(-1)!.args).toEqual(
        expect.objectContaining({ log: "chat", name: "log_end_chat.log" }),
      );
      expect(host.state.files["/usb/saved.log"]).toBe(saved);
      expect(host.sessionLog("chat")).toBeUndefined();
      // Closed: nothing more is written.
      host.state.diskFull = false;
      source.add("late\n");
      await tick();
      expect(host.sessionLog("chat")).toBeUndefined();
    },
  );

  it("keeps the log open when the save dialog is cancelled, and counts the host's lines not on disk", async () => {
    const { file, source } = open();
    source.add("a\n");
    await file.flush();
    expect(await file.saveAs("log_end_chat.log", "# closing\n")).toBeNull();
    // The host counts more than the page holds: a file that went away.
    host.state.unwritten.chat = 4;
    expect(await file.linesNotOnDisk()).toBe(4);
    host.state.unwritten.chat = 0;
    expect(await file.linesNotOnDisk()).toBe(0);
    expect(await file.finish("log_end_chat.log", "# closing\n")).toBe(`${folder}/log_end_chat.log`);
    expect(host.state.files[`${folder}/log_end_chat.log`]).toBe(`${HEADING}a\n# closing\n`);
  });

  it.each([
    ["", 0],
    ["a", 1],
    ["a\n", 1],
    ["a\r\nb\r\n", 2],
    ["\n\n", 2],
    ["a\nb", 2],
  ])("counts %j as %i lines", (text, lines) => {
    expect(countLines(text)).toBe(lines);
  });

  it("counts bytes as the host writes them and sends no half characters", () => {
    expect(["a", "é", "字", "😀", "\uD800", "a\uDC00b"].map(utf8Length)).toEqual([1, 2, 3, 4, 3, 5]);
    expect(wellFormed("a\uD800b😀\uDC00")).toBe("a\uFFFDb😀\uFFFD");
  });
});
