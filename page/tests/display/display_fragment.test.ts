import { describe, expect, it } from "vitest";
import { DisplayFragment } from "../../scripts/display/display_fragment";
import { DisplayLog } from "../../scripts/display/display_log";
import { iptalk, native } from "./display_fixtures";

const ZW = "\u200B";

describe("DisplayFragment", () => {
  it.each([
    ["a CR LF and a lone CR", "a\r\nb\rc", ["a", "b", "c"]],
    ["a trailing line break", "a\n", ["a", ""]],
    ["nothing", "", [""]],
    ["the continue mark, which is dropped", "word" + ZW, ["word"]],
    ["a continue mark inside the text, which stays", "a" + ZW + "b", ["a" + ZW + "b"]],
    ["a line break before the continue mark", "word\n" + ZW, ["word", ""]],
  ])("cuts a content of %s into its lines with their ids", (_name, content, lines) => {
    const f = new DisplayFragment(native("A", 1, 1, { content }));
    expect(f.cloneArrayOfIdAndLine()).toEqual(lines.map((line, i) => ({ id: `main-F${f.id}-L${i}`, line })));
    expect(f.getFirstId()).toBe(`main-F${f.id}-L0`);
    expect(f.getLastId()).toBe(`main-F${f.id}-L${lines.length - 1}`);
  });

  it("numbers fragments one after another", () => {
    const a = new DisplayFragment(native("A", 1, 1));
    const b = new DisplayFragment(native("A", 2, 2));
    expect(b.id).toBe(a.id + 1);
  });

  it.each([
    ["a native line", native("A", 1, 1, { content: "w" }), true, true],
    ["a native continued line", native("A", 1, 1, { content: "w" + ZW }), false, false],
    ["a native continued line that ends its paragraph", native("A", 1, 1, { content: "w\r\n" + ZW }), false, true],
    ["a native gross block", native("A", 1, 1, { content: "w" + ZW, contentType: "G" }), true, true],
    ["an erasure", native("A", 1, 1, { content: "\n\n", contentType: "E" }), true, true],
    ["an IPtalk line", iptalk("w", 1), false, false],
    ["an empty IPtalk line", iptalk("", 1), false, true],
    ["an IPtalk line with its line break", iptalk("w\n", 1), false, true],
    ["an IPtalk gross block", iptalk("w", 1, "G"), true, true],
  ])("gives %s its paragraph role", (_name, record, head, last) => {
    const f = new DisplayFragment(record);
    expect([f.isHeadOfNewParagraph(), f.isLastOfParagraph()]).toEqual([head, last]);
  });

  it("takes back only a visible fragment and rewrites its history-item flag", () => {
    const f = new DisplayFragment(native("A", 1, 1));
    expect(f.setFlagToUndo(2)).toBe(0);
    const complement = f.getComplement();
    expect(complement.charAt(25)).toBe("2");
    expect(f.setFlagToUndo(1)).toBe(2);
    expect(f.getFlagOfUndo()).toBe(2);
    expect(f.getComplement()).toBe(complement);
  });

  it("compares by the sender's own clock for its own messages, by receipt otherwise", () => {
    const f = new DisplayFragment(native("A", 1_000, 50_000));
    expect(f.compare(native("A", 900, 90_000))).toEqual({ isMine: true, isSame: false, dt: -100 });
    expect(f.compare(native("B", 900, 90_000))).toEqual({ isMine: false, isSame: false, dt: 40_000 });
    expect(f.compare(native("A", 1_000, 60_000)).isSame).toBe(true);
  });
});

describe("DisplayLog", () => {
  function logOf(records: ReturnType<typeof native>[]): DisplayLog {
    const log = new DisplayLog();
    for (const r of records) log.addItem(new DisplayFragment(r));
    return log;
  }

  it("keeps the native positions in step when a native fragment is inserted", () => {
    const log = logOf([
      native("A", 1, 1),
      iptalk("i", 2),
      native("A", 3, 3),
      native("A", 4, 4),
      iptalk("j", 5),
      native("A", 6, 6),
    ]);
    expect(log.getIndexes()).toEqual([0, 2, 3, 5]);
    log.insert(3, new DisplayFragment(native("B", 7, 7)));
    expect(log.getIndexes()).toEqual([0, 2, 3, 4, 6]);
    log.addItem(new DisplayFragment(iptalk("k", 8)));
    expect(log.getIndexes()).toEqual([0, 2, 3, 4, 6]);
    expect(log.at(3)!.cloneData().content).toBe("B7");
  });

  it("offers the last native fragments newest first, taken-back ones included", () => {
    const log = logOf([native("A", 1, 1), native("A", 2, 2), iptalk("i", 3), native("A", 4, 4)]);
    log.at(3)!.setFlagToUndo(1);
    expect(log.getLastTavuroData(5).map((f) => f.cloneData().content)).toEqual(["A4", "A2", "A1"]);
    expect(log.getLastTavuroData(0).map((f) => f.cloneData().content)).toEqual(["A4"]);
    expect(logOf([iptalk("i", 1)]).getLastTavuroData(5)).toEqual([]);
  });

  it("finds visible neighbours across taken-back fragments", () => {
    const log = logOf([native("A", 1, 1), native("A", 2, 2), native("A", 3, 3), native("A", 4, 4)]);
    log.at(1)!.setFlagToUndo(1);
    log.at(3)!.setFlagToUndo(1);
    expect(log.getVisibleBefore(2)?.cloneData().content).toBe("A1");
    expect(log.getVisibleAfter(2)).toBeUndefined();
    expect(log.getVisibleItem(1)).toBeUndefined();
    expect(log.getLastExistingData()?.content).toBe("A3");
  });

  it("takes nothing back when the last visible fragment is a gross block or an erasure", () => {
    for (const type of ["G", "E"]) {
      const log = logOf([native("A", 1, 1), native("A", 2, 2, { contentType: type })]);
      expect(log.undoLastItem(1)).toBeNull();
      expect(log.at(0)!.isVisible()).toBe(true);
    }
  });

  it("takes back the last visible fragment for an IPtalk undo only when it came over IPtalk", () => {
    const log = logOf([iptalk("i", 1), native("A", 2, 2)]);
    expect(log.undoLastItemFromIptalk(1)).toBeNull();
    log.at(1)!.setFlagToUndo(1);
    expect(log.undoLastItemFromIptalk(1)?.cloneData()).toMatchObject({ content: "i", flag: 1 });
    expect(new DisplayLog().undoLastItem(1)).toBeNull();
  });
});
