import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  fitHeadToBytes,
  fitTailToBytes,
  shiftJisLength,
  splitLineToBytes,
  splitToBytes,
  toShiftJisForms,
} from "../../../scripts/messaging/iptalk/iptalk_text";

describe("the forms written to IPtalk ports", () => {
  it("leave out the zero-width marks of the native protocol", () => {
    expect(toShiftJisForms("\u200Babc\u2060\u200B")).toBe("abc");
  });

  it.each([
    ["WAVE DASH", "\u301C", "\uFF5E"],
    ["DOUBLE VERTICAL LINE", "\u2016", "\u2225"],
    ["EM DASH", "\u2014", "\u2015"],
    ["CENT SIGN", "\u00A2", "\uFFE0"],
    ["POUND SIGN", "\u00A3", "\uFFE1"],
    ["NOT SIGN", "\u00AC", "\uFFE2"],
    ["BROKEN BAR", "\u00A6", "\uFFE4"],
  ])("turn the %s into the form Shift_JIS holds, wherever it stands", (_name, from, to) => {
    expect(toShiftJisForms(`${from}前${from}後${from}`)).toBe(`${to}前${to}後${to}`);
  });

  it("leave every other character as it is, the already mapped forms included", () => {
    const text = "ひらがな カタカナ ｶﾀｶﾅ 漢字 ～∥―￠￡￢￤ ¥‾ ASCII ~ | - \r\n 😀";
    expect(toShiftJisForms(text)).toBe(text);
  });
});

describe("the size of a text in Shift_JIS", () => {
  it.each([
    ["", 0],
    ["abc ~\\", 6],
    ["¥‾", 2],
    ["ｱｲｳ", 3],
    ["かな漢字", 8],
    ["～∥", 4],
    ["\r\n", 2],
    // Sent as "?", counted high so that a datagram never grows past the limit.
    ["😀", 4],
  ])("of %j is taken as %i bytes", (text, bytes) => {
    expect(shiftJisLength(text)).toBe(bytes);
  });
});

describe("fitting a text into a datagram", () => {
  it.each([
    ["takes the whole text when it fits", "あいう", 6, "あいう", "あいう"],
    ["cuts between characters", "あいう", 5, "あい", "いう"],
    ["keeps CR LF whole", "ab\r\ncd", 3, "ab", "cd"],
    ["keeps a surrogate pair whole", "a😀b", 4, "a", "b"],
    ["gives nothing when nothing fits", "漢", 1, "", ""],
  ])("%s", (_name, text, max, head, tail) => {
    expect(fitHeadToBytes(text, max)).toBe(head);
    expect(fitTailToBytes(text, max)).toBe(tail);
  });

  it("splits into pieces that fit and join back to the text, cut only between characters", () => {
    const unit = fc.constantFrom("a", "あ", "ｱ", "\r\n", "\r", "\n", "😀", "漢字", " ");
    fc.assert(
      fc.property(fc.array(unit, { maxLength: 400 }), fc.integer({ min: 4, max: 60 }), (units, max) => {
        const text = units.join("");
        const pieces = splitToBytes(text, max);
        expect(pieces.join("")).toBe(text);
        for (const piece of pieces) {
          expect(shiftJisLength(piece)).toBeLessThanOrEqual(max);
          if (text !== "") expect(piece).not.toBe("");
        }
        for (let i = 1; i < pieces.length; i++) {
          const before = pieces[i - 1]!;
          const after = pieces[i]!;
          expect(before.endsWith("\r") && after.startsWith("\n")).toBe(false);
          expect(/[\uD800-\uDBFF]$/.test(before)).toBe(false);
        }
      }),
    );
  });

  it("splits into as few pieces as the limit allows", () => {
    expect(splitToBytes("字".repeat(1470), 1470).map((p) => p.length)).toEqual([735, 735]);
    expect(splitToBytes("", 1470)).toEqual([""]);
  });
});

describe("cutting a caption into IPtalk lines", () => {
  // At 20 bytes: the half lies at 10.
  it.each([
    [
      "at the last line break in the second half, which goes",
      "あいうえおか\r\nきく\r\nけこさしすせ",
      ["あいうえおか\r\nきく", "けこさしすせ"],
    ],
    [
      "at a lone LF or CR in the second half",
      "あいうえおか\nきくけこさ\rしすせそたちつ",
      ["あいうえおか", "きくけこさ", "しすせそたちつ"],
    ],
    [
      "after the last 、 or 。 in the second half, with no line break there",
      "ab\nあいうえ、おかき。くけこ",
      ["ab\nあいうえ、", "おかき。くけこ"],
    ],
    ["after the last space in the second half", "one two three four five", ["one two three four ", "five"]],
    ["after an ideographic space", "あいうえお\u3000かきくけこ", ["あいうえお\u3000", "かきくけこ"]],
    [
      "between characters, with no boundary in the second half",
      "あ、いうえおかきくけこさしすせ",
      ["あ、いうえおかきくけ", "こさしすせ"],
    ],
    ["never inside a surrogate pair", "a" + "😀".repeat(6), ["a😀😀😀😀", "😀😀"]],
    ["not at all when the caption fits", "あいうえお、かきくけ", ["あいうえお、かきくけ"]],
  ])("cuts %s", (_name, text, lines) => {
    expect(splitLineToBytes(text, 20)).toEqual(lines);
  });

  it("gives lines that fit, never empty, and give back the text with the line breaks cut at", () => {
    const unit = fc.constantFrom("a", "あ", "、", "。", " ", "\r\n", "\n", "😀", "漢字");
    fc.assert(
      fc.property(fc.array(unit, { minLength: 1, maxLength: 400 }), fc.integer({ min: 4, max: 80 }), (units, max) => {
        const text = units.join("");
        const lines = splitLineToBytes(text, max);
        for (const line of lines) {
          expect(shiftJisLength(line)).toBeLessThanOrEqual(max);
          expect(line).not.toBe("");
        }
        // Each cut either takes a line break away or keeps the text whole.
        let rest = text;
        for (const line of lines) {
          expect(rest.startsWith(line)).toBe(true);
          rest = rest.slice(line.length).replace(/^(\r\n|\r|\n)/, "");
        }
        expect(rest).toBe("");
      }),
    );
  });
});
