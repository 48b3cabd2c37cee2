import { describe, expect, it } from "vitest";
import { DisplayFragment } from "../../scripts/display/display_fragment";
import { DisplayLog } from "../../scripts/display/display_log";
import { iptalk, native } from "./display_fixtures";

const ZW = "\u200B";

// A file as the host keeps it: each piece replaces the bytes from its
// offset on.
class ByteFile {
  private bytes = new Uint8Array(0);
  write(at: number, text: string): void {
    const piece = new TextEncoder().encode(text);
    const next = new Uint8Array(Math.min(at, this.bytes.length) + piece.length);
    next.set(this.bytes.subarray(0, Math.min(at, this.bytes.length)));
    next.set(piece, Math.min(at, this.bytes.length));
    this.bytes = next;
  }
  get text(): string {
    return new TextDecoder().decode(this.bytes);
  }
}

// Writes what the log hands over into the file, as the display log file does.
function flush(log: DisplayLog, file: ByteFile): void {
  const change = log.changes("\n");
  if (change === undefined) return;
  file.write(change.at, change.text);
  log.written(change);
}

// The text of a whole session: every visible fragment's lines, a newline
// after a fragment that ends its paragraph and before a new paragraph after
// one left open.
function sessionText(fragments: DisplayFragment[]): string {
  let text = "";
  let prev: DisplayFragment | undefined;
  for (const f of fragments) {
    if (!f.isVisible()) continue;
    if (text !== "" && prev !== undefined && !prev.isLastOfParagraph() && f.isHeadOfNewParagraph()) text += "\n";
    text += f.getText("\n");
    if (f.isLastOfParagraph()) text += "\n";
    prev = f;
  }
  return text;
}

// The same pseudo-random run each time.
function random(seed: number): () => number {
  let s = seed;
  return () => {
    s = (s * 1_103_515_245 + 12_345) % 2_147_483_648;
    return s / 2_147_483_648;
  };
}

describe("the display log file", () => {
  it("holds the session's whole text while the log holds only its end, through undos, late captions and erasures", () => {
    const next = random(19);
    const log = new DisplayLog();
    const file = new ByteFile();
    // Every fragment in display order, as a log that never let one go holds them.
    const all: DisplayFragment[] = [];
    let flushIn = 1;
    let mostHeld = 0;
    for (let step = 0; step < 6_000; step++) {
      const r = next();
      const body = `${step % 7 === 0 ? "字幕" : "line"}${step}`;
      if (r < 0.45) {
        const content = next() < 0.3 ? `${body}${next() < 0.5 ? "\n" : ""}${ZW}` : body;
        const f = new DisplayFragment(native("A", step, step, { content }));
        log.addItem(f);
        all.push(f);
      } else if (r < 0.6) {
        const f = new DisplayFragment(iptalk(next() < 0.3 ? "" : body, step));
        log.addItem(f);
        all.push(f);
      } else if (r < 0.72) {
        // A caption filled in late, among the last ones.
        const back = Math.floor(next() * Math.min(40, log.length));
        const position = log.length - back;
        const f = new DisplayFragment(native("B", step, step, { content: body }));
        const before = log.at(position);
        log.insert(position, f);
        all.splice(before === undefined ? all.length : all.indexOf(before), 0, f);
      } else if (r < 0.85) {
        log.undoLastItem(1);
      } else if (r < 0.95) {
        log.at(log.length - 1 - Math.floor(next() * Math.min(60, log.length)))?.setFlagToUndo(2);
      } else {
        const f = new DisplayFragment(native("A", step, step, { content: "\n\n\n", contentType: "E" }));
        log.addItem(f);
        all.push(f);
      }
      if (--flushIn === 0) {
        flush(log, file);
        flushIn = 1 + Math.floor(next() * 150);
      }
      mostHeld = Math.max(mostHeld, log.length);
    }
    flush(log, file);
    expect(all.length).toBeGreaterThan(4_500);
    expect(mostHeld).toBeLessThanOrEqual(DisplayLog.KEEP + DisplayLog.TRIM_STEP + 150);
    expect(file.text).toBe(sessionText(all));
    // The native records of the end are still there for the history items.
    expect(log.getLastTavuroData(5)).toHaveLength(5);
  });

  it("rewrites the file from the fragment taken back, not from its start", () => {
    const log = new DisplayLog();
    const file = new ByteFile();
    for (const content of ["字幕 one", "two", "three"])
      log.addItem(new DisplayFragment(native("A", content.length, 1, { content })));
    flush(log, file);
    expect(file.text).toBe("字幕 one\ntwo\nthree\n");
    log.at(1)!.setFlagToUndo(1);
    log.addItem(new DisplayFragment(native("A", 99, 2, { content: "four" })));
    const change = log.changes("\n")!;
    expect(change.at).toBe(new TextEncoder().encode("字幕 one\n").length);
    expect(change.text).toBe("three\nfour\n");
    file.write(change.at, change.text);
    log.written(change);
    expect(file.text).toBe("字幕 one\nthree\nfour\n");
    expect(log.changes("\n")).toBeUndefined();
  });

  it("joins the first fragment it still holds to the paragraph of the last one that left", () => {
    const log = new DisplayLog();
    const file = new ByteFile();
    const all: DisplayFragment[] = [];
    const add = (f: DisplayFragment) => {
      log.addItem(f);
      all.push(f);
    };
    // An IPtalk line left open as the last fragment to leave, then a native
    // line of its own as the first one held.
    const leaving = DisplayLog.KEEP + DisplayLog.TRIM_STEP + 1 - DisplayLog.KEEP;
    for (let i = 0; i < leaving - 1; i++) add(new DisplayFragment(native("A", i, i)));
    add(new DisplayFragment(iptalk("open", leaving)));
    while (log.length < DisplayLog.KEEP + DisplayLog.TRIM_STEP + 1)
      add(new DisplayFragment(native("A", log.length, log.length)));
    flush(log, file);
    add(new DisplayFragment(native("A", 9_999, 9_999, { content: "last" })));
    expect(log.length).toBe(DisplayLog.KEEP + 1);
    // The first one held taken back: the next one follows the open line.
    log.at(0)!.setFlagToUndo(1);
    flush(log, file);
    expect(file.text).toBe(sessionText(all));
    expect(file.text).toContain(`open\nA${leaving + 1}\n`);
    // Without the file, the log still shows its own end.
    expect(log.getText("\n")).toBe(
      `\nA${leaving + 1}\n` +
        all
          .slice(leaving + 2)
          .map((f) => `${f.getText("\n")}\n`)
          .join(""),
    );
  });

  it("lets fragments go unwritten only far beyond what it keeps, when no file takes them", () => {
    const log = new DisplayLog();
    const count = 2 * DisplayLog.HOLD_MAX + 10;
    let mostHeld = 0;
    for (let i = 0; i < count; i++) {
      log.addItem(new DisplayFragment(native("A", i, i)));
      mostHeld = Math.max(mostHeld, log.length);
    }
    expect(mostHeld).toBe(DisplayLog.HOLD_MAX + 1);
    // What the ordering finds by identity left with the fragments.
    expect(log.findNative(native("A", 0, 0))).toBeUndefined();
    const last = count - 1;
    expect(log.findNative(native("A", last, last))?.cloneData().content).toBe(`A${last}`);
    expect(log.getIndexes()).toEqual(Array.from({ length: log.length }, (_, i) => i));
  });
});
