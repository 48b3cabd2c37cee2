import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DisplayLog } from "../../scripts/display/display_log";
import { DisplayFragment } from "../../scripts/display/display_fragment";
import {
  joinPath,
  makeFileName,
  makeFileText,
  makeStamp,
  writeExitLogFiles,
  type ExitLogSources,
} from "../../scripts/display/exit_log";
import { makeDefaultConfig, type Config } from "../../scripts/frame/config";
import { ExApi, type FileInfo } from "../../scripts/frame/ex_api";
import { Log } from "../../scripts/frame/log";
import { iptalk, native } from "./display_fixtures";

const ZW = "\u200B";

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
      [native("A", 1, 1, { content: "abc" + ZW }), native("A", 2, 2, { content: "def\n" + ZW }), native("A", 3, 3, { content: "xyz" })],
      [],
      "abcdef\n\nxyz\n",
    ],
    ["a new paragraph after an open IPtalk line starts on its own line", [iptalk("abc", 1), native("A", 2, 2, { content: "xyz" })], [], "abc\nxyz\n"],
    [
      "a taken-back fragment leaves no trace",
      [native("A", 1, 1, { content: "ab" + ZW }), native("A", 2, 2, { content: "gone\n" }), native("A", 3, 3, { content: "cd" + ZW })],
      [1],
      "abcd",
    ],
    ["a gross block gives one line per text line", [native("A", 1, 1, { content: "one\ntwo", contentType: "G" })], [], "one\ntwo\n"],
    ["an erasure gives its empty lines", [native("A", 1, 1, { content: "a" }), native("A", 2, 2, { content: "\n\n", contentType: "E" })], [], "a\n\n\n\n"],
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

  it.each([
    ["/logs", "log.txt", "/logs/log.txt"],
    ["/logs/", "log.txt", "/logs/log.txt"],
    ["C:\\logs\\", "log.txt", "C:\\logs/log.txt"],
    ["/logs", "/log.txt", "/logs/log.txt"],
    // One slash only is dropped on either side.
    ["/logs//", "\\\\log.txt", "/logs//\\log.txt"],
  ])("joins %j and %j as %j", (folder, name, path) => {
    expect(joinPath(folder, name)).toBe(path);
  });

  it("puts the heading and the closing line around the text", () => {
    const start = new Date(2026, 11, 16, 9, 0, 0);
    const end = new Date(2026, 11, 16, 10, 30, 0);
    expect(makeFileText("tavuro2 1.0", start, end, "abc\n", "\r\n")).toBe(
      `# tavuro2 1.0 starts (${start.toLocaleString()})\r\n\r\nabc\n\r\n# tavuro2 1.0 finishes (${end.toLocaleString()})\r\n`,
    );
  });
});

describe("writing the exit logs", () => {
  const CLOSING = new Date(2026, 11, 16, 18, 5, 9);
  const STAMP = "20261216_180509";
  let saved: FileInfo[];
  let inDocuments: Record<string, string>;
  let errors: string[];
  let badFolders: string[];
  let documentsFails: boolean;
  let folders: string[];

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(CLOSING);
    saved = [];
    inDocuments = {};
    errors = [];
    badFolders = [];
    documentsFails = false;
    folders = [];
    vi.spyOn(ExApi, "saveTextFile").mockImplementation(async (file) => {
      if (badFolders.some((f) => file.path.startsWith(f))) throw "save_text_file|PermissionDenied|read-only";
      saved.push(file);
    });
    vi.spyOn(ExApi, "existsInDocuments").mockImplementation(async (path) => folders.includes(path));
    vi.spyOn(ExApi, "mkdirInDocuments").mockImplementation(async (path) => {
      if (documentsFails) throw "fs.mkdir|PermissionDenied|no Documents";
      folders.push(path);
    });
    vi.spyOn(ExApi, "writeTextFileInDocuments").mockImplementation(async (path, text) => {
      inDocuments[path] = text;
    });
    vi.spyOn(Log, "e").mockImplementation((t) => void errors.push(t));
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function sources(main: string, chat: string, config: Partial<Config> = {}): ExitLogSources {
    return {
      getMainLog: async () => main,
      getChatLog: async () => chat,
      getTitle: async () => "tavuro2 0.29.0",
      getConfig: () => ({ ...makeDefaultConfig(), ...config }),
      newline: () => "\n",
    };
  }
  const launched = new Date(2026, 11, 16, 9, 0, 0);
  const content = (text: string) => makeFileText("tavuro2 0.29.0", launched, CLOSING, text, "\n");

  it("writes both logs into the program's folder under Documents, which it makes first", async () => {
    await writeExitLogFiles(makeDefaultConfig(), launched, sources("abc\n", "120000.000 hi\n"));
    expect(folders).toEqual(["tavuro2"]);
    expect(inDocuments).toEqual({
      [`tavuro2/log_${STAMP}_display.log`]: content("abc\n"),
      [`tavuro2/log_${STAMP}_chat.log`]: content("120000.000 hi\n"),
    });
    expect(saved).toEqual([]);
    expect(errors).toEqual([]);
  });

  it.each([
    ["an empty display log", "", "chat\n", {}, ["chat"]],
    ["both logs empty", "", "", {}, []],
    ["the display log turned off", "abc\n", "chat\n", { misc_log_display: false }, ["chat"]],
    ["the chat log turned off", "abc\n", "chat\n", { misc_log_chat: false }, ["display"]],
  ])("with %s writes only what has text and is turned on", async (_name, main, chat, config, written) => {
    await writeExitLogFiles({ ...makeDefaultConfig(), ...config }, launched, sources(main, chat));
    expect(Object.keys(inDocuments)).toEqual(written.map((k) => `tavuro2/log_${STAMP}_${k}.log`));
  });

  it("writes into the log folder in UTF-8, and falls back to Documents when it cannot be written", async () => {
    await writeExitLogFiles(makeDefaultConfig(), launched, sources("abc\n", "hi\n", { misc_log_path: "/var/logs\\" }));
    expect(saved).toEqual([
      { path: `/var/logs/log_${STAMP}_display.log`, encoding: "utf-8", text: content("abc\n"), changed: false },
      { path: `/var/logs/log_${STAMP}_chat.log`, encoding: "utf-8", text: content("hi\n"), changed: false },
    ]);
    // The program's folder is made all the same.
    expect(folders).toEqual(["tavuro2"]);
    expect(inDocuments).toEqual({});

    saved = [];
    badFolders = ["/read-only"];
    await writeExitLogFiles(makeDefaultConfig(), launched, sources("abc\n", "hi\n", { misc_log_path: "/read-only" }));
    expect(saved).toEqual([]);
    expect(Object.keys(inDocuments)).toEqual([`tavuro2/log_${STAMP}_display.log`, `tavuro2/log_${STAMP}_chat.log`]);
    // The host logs the failed save; the page adds nothing.
    expect(errors).toEqual([]);
  });

  it("logs each log's failure and goes on with the other", async () => {
    documentsFails = true;
    await writeExitLogFiles(makeDefaultConfig(), launched, sources("abc\n", "hi\n"));
    expect(errors).toEqual([
      "Failure in saving main-log: fs.mkdir|PermissionDenied|no Documents",
      "Failure in saving chat-log: fs.mkdir|PermissionDenied|no Documents",
    ]);

    documentsFails = false;
    errors = [];
    const failing = { ...sources("abc\n", "hi\n"), getMainLog: () => Promise.reject(new Error("no display")) };
    await writeExitLogFiles(makeDefaultConfig(), launched, failing);
    expect(errors).toHaveLength(1);
    expect(errors[0]).toMatch(/^Failure in saving main-log: .*no display/);
    expect(Object.keys(inDocuments)).toEqual([`tavuro2/log_${STAMP}_chat.log`]);
  });
});
