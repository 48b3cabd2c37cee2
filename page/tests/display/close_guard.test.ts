import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CloseGuard, keepUnsavedTexts, SIGNAL_ANSWER_MS, type UnsavedText } from "../../scripts/display/close_guard";
import { makeDefaultConfig } from "../../scripts/frame/config";
import { ExApi, type CloseRequest, type FileInfo } from "../../scripts/frame/ex_api";
import { Log } from "../../scripts/frame/log";

const TEXTS: UnsavedText[] = [{ editor: 2, text: "prepared\nlines" }];
const BUTTON = {};
const SIGNAL = { signal: "SIGTERM" };

// Editors whose questions the test answers: `answer` stands for the
// operator's answer to one question, `finish` for the end of them all.
function editors(texts: UnsavedText[] = TEXTS) {
  let answered = (): void => undefined;
  let finish = (_close: boolean): void => undefined;
  const peers = {
    unsavedTexts: vi.fn(() => texts),
    settle: vi.fn(
      (onAnswer: () => void) =>
        new Promise<boolean>((resolve) => {
          answered = onAnswer;
          finish = resolve;
        }),
    ),
    keep: vi.fn(async (_texts: UnsavedText[]) => undefined),
    holdClose: vi.fn(async () => undefined),
    restartCloseBound: vi.fn(async () => undefined),
  };
  return { peers, answer: () => answered(), finish: (close: boolean) => finish(close) };
}

// What a promise has settled with so far.
function watch<T>(promise: Promise<T>): { settled: boolean; value?: T } {
  const seen: { settled: boolean; value?: T } = { settled: false };
  void promise.then((value) => Object.assign(seen, { settled: true, value }));
  return seen;
}

describe("the questions before the window closes", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(Log, "w").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each([
    ["the close button", BUTTON],
    ["a signal", SIGNAL],
  ])("lets %s close at once when no text has unsaved changes", async (_name, request) => {
    const { peers } = editors([]);
    expect(await new CloseGuard(peers).mayClose(request)).toBe(true);
    expect(peers.settle).not.toHaveBeenCalled();
    expect(peers.keep).not.toHaveBeenCalled();
  });

  it.each(
    (
      [
        ["the close button", BUTTON, 0],
        ["a signal answered in time", SIGNAL, 1],
      ] as const
    ).flatMap(([name, request, holds]) =>
      [true, false].map((close) => [name, request as CloseRequest, holds, close] as const),
    ),
  )(
    "after %s, the answers decide however long they take (holds: %i, closing: %s)",
    async (_name, request, holds, close) => {
      const { peers, answer, finish } = editors();
      const closing = watch(new CloseGuard(peers).mayClose(request));
      await vi.advanceTimersByTimeAsync(SIGNAL_ANSWER_MS - 1);
      answer();
      expect(peers.holdClose).toHaveBeenCalledTimes(holds);
      await vi.advanceTimersByTimeAsync(60_000);
      expect(closing.settled).toBe(false);
      answer();
      finish(close);
      await vi.advanceTimersByTimeAsync(0);
      expect(closing).toEqual({ settled: true, value: close });
      expect(peers.holdClose).toHaveBeenCalledTimes(holds);
      expect(peers.keep).not.toHaveBeenCalled();
      expect(peers.restartCloseBound).not.toHaveBeenCalled();
    },
  );

  it("after a signal that nobody answers, keeps the texts and closes within the host's 5 s", async () => {
    const { peers } = editors();
    const closing = watch(new CloseGuard(peers).mayClose(SIGNAL));
    await vi.advanceTimersByTimeAsync(SIGNAL_ANSWER_MS - 1);
    expect(closing.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(closing).toEqual({ settled: true, value: true });
    expect(peers.keep).toHaveBeenCalledWith(TEXTS);
    // The shut-down gets the host's 5 s again, after the texts were kept.
    expect(peers.keep.mock.invocationCallOrder[0]).toBeLessThan(peers.restartCloseBound.mock.invocationCallOrder[0]!);
    expect(peers.holdClose).not.toHaveBeenCalled();
    expect(SIGNAL_ANSWER_MS).toBeLessThan(5000);
  });

  it("leaves the questions open to the close that opened them; a signal meanwhile that nobody answers keeps and closes", async () => {
    const { peers, answer, finish } = editors();
    const guard = new CloseGuard(peers);
    const first = watch(guard.mayClose(BUTTON));
    expect(await guard.mayClose(BUTTON)).toBe(false);

    // Somebody answers in time: the first close goes on as they answer.
    const answeredSignal = watch(guard.mayClose(SIGNAL));
    await vi.advanceTimersByTimeAsync(1000);
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(answeredSignal).toEqual({ settled: true, value: false });
    expect(peers.holdClose).toHaveBeenCalledTimes(1);

    // Nobody does.
    const unanswered = watch(guard.mayClose(SIGNAL));
    await vi.advanceTimersByTimeAsync(SIGNAL_ANSWER_MS);
    expect(unanswered).toEqual({ settled: true, value: true });
    expect(peers.keep).toHaveBeenCalledWith(TEXTS);
    expect(peers.settle).toHaveBeenCalledTimes(1);

    finish(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(first).toEqual({ settled: true, value: false });
    // The questions are over: the next close asks again.
    void guard.mayClose(BUTTON);
    expect(peers.settle).toHaveBeenCalledTimes(2);
  });
});

describe("keeping the unsaved texts", () => {
  const AT = new Date(2026, 11, 16, 18, 5, 9);
  let saved: FileInfo[];
  let inDocuments: Record<string, string>;
  let logged: string[];

  beforeEach(() => {
    saved = [];
    inDocuments = {};
    logged = [];
    vi.spyOn(ExApi, "saveTextFile").mockImplementation(async (file) => {
      if (file.path.startsWith("/read-only")) throw "File::create|PermissionDenied|Permission denied (os error 13)";
      saved.push(file);
    });
    vi.spyOn(ExApi, "existsInDocuments").mockResolvedValue(false);
    vi.spyOn(ExApi, "mkdirInDocuments").mockResolvedValue();
    vi.spyOn(ExApi, "getDocumentDirectory").mockResolvedValue("/home/user/Documents");
    vi.spyOn(ExApi, "writeTextFileInDocuments").mockImplementation(async (path, text) => {
      if (text.includes("no room")) throw "fs.write_text_file|StorageFull|No space left on device (os error 28)";
      inDocuments[path] = text;
    });
    vi.spyOn(Log, "w").mockImplementation((t) => void logged.push(t));
    vi.spyOn(Log, "e").mockImplementation((t) => void logged.push(t));
  });
  afterEach(() => vi.restoreAllMocks());

  const ONE = "log_20261216_180509_pft1.txt";
  it.each([
    ["the program's folder under Documents", "", "/home/user/Documents/tavuro2/" + ONE],
    ["the log folder", "/var/logs/", "/var/logs/" + ONE],
    ["Documents, when the log folder cannot be written", "/read-only", "/home/user/Documents/tavuro2/" + ONE],
  ])("writes a text in UTF-8 beside the exit logs, into %s, and logs where it went", async (_name, folder, path) => {
    await keepUnsavedTexts([{ editor: 1, text: "one" }], { ...makeDefaultConfig(), misc_log_path: folder }, AT);
    const written = [
      ...saved.map((f) => [f.path, f.text, f.encoding]),
      ...Object.entries(inDocuments).map(([p, t]) => [p, t, "utf-8"]),
    ];
    expect(written).toEqual([[path.replace("/home/user/Documents/", ""), "one", "utf-8"]]);
    expect(logged).toEqual([`The unsaved text of PFT 1 is kept in ${path}`]);
  });

  it("logs a text that cannot be kept and keeps the others", async () => {
    await keepUnsavedTexts(
      [
        { editor: 1, text: "no room" },
        { editor: 3, text: "three" },
      ],
      makeDefaultConfig(),
      AT,
    );
    expect(inDocuments).toEqual({ "tavuro2/log_20261216_180509_pft3.txt": "three" });
    expect(logged).toEqual([
      "The unsaved text of PFT 1 could not be kept: fs.write_text_file|StorageFull|No space left on device (os error 28)",
      "The unsaved text of PFT 3 is kept in /home/user/Documents/tavuro2/log_20261216_180509_pft3.txt",
    ]);
  });
});
