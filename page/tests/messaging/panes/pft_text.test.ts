import { describe, expect, it } from "vitest";
import { PftText } from "../../../scripts/messaging/panes/pft_text";

// A text with the caret written as "|".
function at(marked: string): { text: string; position: number } {
  const position = marked.indexOf("|");
  return { text: marked.slice(0, position) + marked.slice(position + 1), position };
}

// The caret written back into the text.
function mark(text: string, position: number): string {
  return text.slice(0, position) + "|" + text.slice(position);
}

const lines = (n: number, prefix = "l") => Array.from({ length: n }, (_, i) => `${prefix}${i}`);

describe("the caret's line", () => {
  it.each([
    ["|abc", "abc"],
    ["ab|c\ndef", "abc"],
    ["abc\n|def", "def"],
    ["abc|\ndef", "abc"],
    ["abc\n\n|\nx", ""],
    ["abc\n|", ""],
  ])("in %j is %j", (marked, line) => {
    const { text, position } = at(marked);
    expect(PftText.lineTextAt(text, position)).toBe(line);
  });

  it.each([
    ["a|b\ncd", "ab\n|cd"],
    ["ab\n|cd", "ab\n|cd"],
    ["ab\nc|d", "ab\nc|d"],
    ["ab\n|", "ab\n|"],
  ])("then moves from %j to %j (it stays on the last line)", (marked, after) => {
    const { text, position } = at(marked);
    expect(mark(text, PftText.nextLineStart(text, position))).toBe(after);
  });

  it("is a comment when it starts with the comment mark", () => {
    expect(["<-", "<-- x", "<-x"].map(PftText.isComment)).toEqual([true, true, true]);
    expect(["<", " <-x", "x<-", ""].map(PftText.isComment)).toEqual([false, false, false, false]);
  });
});

describe("a block of lines up to the delimiter", () => {
  it.each([
    ["a line, a comment and a line before the delimiter", "|a\n<-- note\nb\n`@\nc", ["a", "b"], 4],
    ["the delimiter last in the text", "x\n|a\nb\n`@", ["a", "b"], 3],
    ["a line directly before it", "|a\n`@\n", ["a"], 2],
    ["the caret on a delimiter line, which starts the block", "`@\n|`@\na\n`@\nz", ["`@", "a"], 3],
    ["the caret on the text's last line, a delimiter", "a\n|`@", [], 1],
    ["only comments", "|<-a\n<-b\n`@", [], 3],
    ["empty lines kept", "|\na\n\n`@", ["", "a", ""], 4],
    ["20 lines and the delimiter", `|${lines(20).join("\n")}\n\`@\nz`, lines(20), 21],
  ])("%s", (_name, marked, sent, collected) => {
    const { text, position } = at(marked);
    expect(PftText.blockAt(text, position)).toEqual({ lines: sent, collected });
  });

  it.each([
    ["no delimiter below", "|a\nb\nc"],
    ["the delimiter with a blank after it", "|a\n`@ \nb"],
    ["the delimiter as part of a line", "|a\nx`@"],
    ["21 lines before the delimiter", `|${lines(21).join("\n")}\n\`@`],
    ["the caret on the delimiter, no other below", "|`@\na\nb"],
  ])("none for %s", (_name, marked) => {
    const { text, position } = at(marked);
    expect(PftText.blockAt(text, position)).toBeNull();
  });
});

describe("the reader's view for the PFT monitor", () => {
  it.each([
    ["at the top", "|a\nb", [], ["a", "b"]],
    ["on the fifth line", "1\n2\n3\n4\n|5\n6", ["1", "2", "3", "4"], ["5", "6"]],
    ["on the sixth line: four above", "1\n2\n3\n4\n5\n|6", ["2", "3", "4", "5"], ["6"]],
    ["an empty first line left out", "\na\n|b", ["a"], ["b"]],
    ["an empty first line directly above", "\n|a", [], ["a"]],
    ["empty lines in between kept", "a\n\n\n|b\n\nc", ["a", "", ""], ["b", "", "c"]],
    ["after a last line feed", "a\n|", ["a"], [""]],
  ])("%s", (_name, marked, above, below) => {
    const { text, position } = at(marked);
    expect(PftText.monitorViewAt(text, position)).toEqual({ above, below });
  });

  it("shows the caret's line and at most ten below it", () => {
    const text = lines(30).join("\n");
    const view = PftText.monitorViewAt(text, text.indexOf("l12"));
    expect(view).toEqual({ above: ["l8", "l9", "l10", "l11"], below: lines(23).slice(12) });
  });
});

describe("comments", () => {
  it.each([
    ["abc", "<-- abc"],
    ["<-- abc", "abc"],
    ["<---x", "x"],
    ["<-x", "x"],
    ["<-\tx", "x"],
    ["<-  x", " x"],
    ["", "<-- "],
    ["<", "<-- <"],
    [" <-x", "<--  <-x"],
  ])("toggling %j gives %j", (line, toggled) => {
    expect(PftText.toggledComment(line)).toBe(toggled);
  });

  it("toggles back to the line it started from", () => {
    for (const line of ["abc", "", "字幕 です", "`@"]) {
      expect(PftText.toggledComment(PftText.toggledComment(line))).toBe(line);
    }
  });

  const text = "<-first\na\n<-second\nb\nc\n<-third\nd";
  it.each([
    ["|<-first", "<-first\na\n|<-second"],
    ["<-first\n|a", "<-first\na\n|<-second"],
    ["<-first\na\n|<-second", "<-first\na\n<-second\nb\nc\n|<-third"],
    ["<-first\na\n<-second\nb\nc\n|<-third", `${text}|`],
  ])("the next comment from %j is at %j", (before, after) => {
    expect(PftText.nextCommentStart(text, before.indexOf("|"))).toBe(after.indexOf("|"));
  });

  it.each([
    ["<-first\na\n<-second\nb\nc\n<-third\n|d", "<-first\na\n<-second\nb\nc\n|<-third"],
    ["<-first\na\n<-second\nb\nc\n|<-third", "<-first\na\n|<-second"],
    ["<-first\na\n<-second\nb\n|c", "<-first\na\n|<-second"],
    ["<-first\na\n|<-second", "|<-first"],
    ["<-first\n|a", "|<-first"],
  ])("the previous comment from %j is at %j", (before, after) => {
    expect(PftText.previousCommentStart(text, before.indexOf("|"))).toBe(after.indexOf("|"));
  });

  it("finds a comment on the first line going backwards only as the start of the text", () => {
    expect(PftText.previousCommentStart("\n<-a\nb", 1)).toBe(0);
    expect(PftText.nextCommentStart("<-a\nb", 0)).toBe(5);
  });
});

describe("find", () => {
  const text = "abc abc abc";
  it.each([
    // from one character after the selection's end
    [0, 4],
    [3, 4],
    [4, 8],
    [8, -1],
    [10, -1],
  ])("forward from %i finds %i", (end, found) => {
    expect(PftText.findForward(text, "abc", end)).toBe(found);
  });

  it.each([
    [8, 4],
    [4, 0],
    [5, 4],
    [1, 0],
    [0, -1],
  ])("backward from %i finds %i", (end, found) => {
    expect(PftText.findBackward(text, "abc", end)).toBe(found);
  });

  it("finds nothing for an empty keyword or text", () => {
    expect(PftText.findForward(text, "", 0)).toBe(-1);
    expect(PftText.findBackward(text, "", 5)).toBe(-1);
    expect(PftText.findForward("", "a", 0)).toBe(-1);
  });

  it("walks through every match forward and back again", () => {
    const matches: number[] = [];
    for (let p = PftText.findForward(text, "bc", 0); p >= 0; p = PftText.findForward(text, "bc", p)) matches.push(p);
    expect(matches).toEqual([1, 5, 9]);
    const back: number[] = [];
    for (let p = PftText.findBackward(text, "bc", 9); p >= 0; p = PftText.findBackward(text, "bc", p)) back.push(p);
    expect(back).toEqual([5, 1]);
  });
});

describe("the editors' widths", () => {
  it.each([
    [0, 100, [100, 100, 100]],
    [1, 150, [100, 150, 100]],
    [2, 200, [100, 100, 200]],
    [0, 300, [300, 100, 100]],
  ])("editor %i current at ratio %i shares %j", (current, ratio, shares) => {
    expect(PftText.editorShares(current, ratio)).toEqual(shares);
  });
});
