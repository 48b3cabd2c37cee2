import { describe, expect, it } from "vitest";
import { makeDefaultConfig } from "../../scripts/frame/config";
import { Util } from "../../scripts/frame/util";

function mergeIntoDefaults(source: unknown) {
  return Util.overwriteMatchingProperties(makeDefaultConfig(), source);
}

describe("Util.overwriteMatchingProperties", () => {
  it("takes a matching scalar and reports nothing", () => {
    const [merged, errors] = mergeIntoDefaults({ main_font_size: 30, comm_group: "B", main_font_bold: true });
    expect(errors).toEqual([]);
    expect(merged.main_font_size).toBe(30);
    expect(merged.comm_group).toBe("B");
    expect(merged.main_font_bold).toBe(true);
  });

  it.each([
    [{ main_font_size: "30" }, ["key [main_font_size] type [string] is not match with base type [number]"]],
    [{ main_font_bold: null }, ["key [main_font_bold] type [object] is not match with base type [boolean]"]],
    [{ comm_group: ["A"] }, ["key [comm_group] type [object] is not match with base type [string]"]],
    [{ window_rect: 5 }, ["key [window_rect] type [number] is not match with base type [object]"]],
    [{ no_such_key: 1 }, ["key [no_such_key] does not exist in base object."]],
    [
      { __proto__x: 1, toString: "x" },
      ["key [__proto__x] does not exist in base object.", "key [toString] does not exist in base object."],
    ],
    // nested errors carry no parent name
    [
      { window_rect: { w: "wide", z: 1 } },
      ["key [w] type [string] is not match with base type [number]", "key [z] does not exist in base object."],
    ],
    // a whole string reports its positions and its length
    [
      "ab",
      [
        "key [0] does not exist in base object.",
        "key [1] does not exist in base object.",
        "key [length] does not exist in base object.",
      ],
    ],
    [5, []],
    [true, []],
  ])("refuses %j with its texts and keeps the defaults", (source, expected) => {
    const [merged, errors] = mergeIntoDefaults(source);
    expect(errors).toEqual(expected);
    expect(merged.main_font_size).toBe(24);
    expect(merged.window_rect).toEqual({ x: 0, y: 0, w: 1000, h: 700 });
  });

  it("takes the matching keys even when others are refused, in the source's order", () => {
    const [merged, errors] = mergeIntoDefaults({ bad: 1, chat_x: 12, main_font_size: "x", window_rect: { w: 640 } });
    expect(merged.chat_x).toBe(12);
    expect(merged.window_rect).toEqual({ x: 0, y: 0, w: 640, h: 700 });
    expect(errors).toEqual([
      "key [bad] does not exist in base object.",
      "key [main_font_size] type [string] is not match with base type [number]",
    ]);
  });

  it("JSON-parsed __proto__ is an unknown key, not a prototype change", () => {
    const [merged, errors] = mergeIntoDefaults(JSON.parse('{"__proto__":{"main_font_size":99}}'));
    expect(errors).toEqual(["key [__proto__] does not exist in base object."]);
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    expect(merged.main_font_size).toBe(24);
  });

  it.each([
    [
      ["a", "b"],
      ["a", "b"],
    ],
    [
      ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10"],
      ["1", "2", "3", "4", "5", "6", "7", "8", "9", "10"],
    ],
    [[], Array(9).fill("")],
    [[1, "a"], Array(9).fill("")],
    [[1, 2], Array(9).fill("")],
    [[null], Array(9).fill("")],
    [{ 0: "a" }, Array(9).fill("")],
    [null, Array(9).fill("")],
  ])("fkey_texts from %j becomes %j without an error", (source, expected) => {
    const [merged, errors] = mergeIntoDefaults({ fkey_texts: source });
    expect(errors).toEqual([]);
    expect(merged.fkey_texts).toEqual(expected);
  });

  it("keeps no alias to the source's array", () => {
    const source = { fkey_texts: ["a"] };
    const [merged] = mergeIntoDefaults(source);
    source.fkey_texts.push("b");
    expect(merged.fkey_texts).toEqual(["a"]);
  });

  it.each([[null], [{ window_rect: null }]])("throws on %j (an unreadable file)", (source) => {
    expect(() => mergeIntoDefaults(source)).toThrow();
  });

  it("reports a base value of an unsupported type", () => {
    const [, errors] = Util.overwriteMatchingProperties({ f: undefined }, { f: undefined });
    expect(errors).toEqual(["key [f] type [undefined] is not supported"]);
  });
});

describe("Util text and path functions", () => {
  it.each([
    ["a\r\nb\rc\nd", "a\nb\nc\nd", "a\r\nb\r\nc\r\nd"],
    ["\r\r\n", "\n\n", "\r\n\r\n"],
    ["", "", ""],
  ])("toLf / toCrLf of %j", (text, lf, crlf) => {
    expect(Util.toLf(text)).toBe(lf);
    expect(Util.toCrLf(text)).toBe(crlf);
  });

  it.each([
    ["a\r\n", "a"],
    ["a\n\n", "a\n"],
    ["a\r", "a\r"],
    ["a", "a"],
  ])("deleteLastNewline(%j) = %j", (text, expected) => {
    expect(Util.deleteLastNewline(text)).toBe(expected);
  });

  it.each([
    ["file.tv2", ".tv2", "file"],
    ["file.tv2.tv2", ".tv2", "file.tv2"],
    ["file", ".tv2", "file"],
  ])("trimLast(%j, %j) = %j", (text, suffix, expected) => {
    expect(Util.trimLast(text, suffix)).toBe(expected);
  });

  it.each([
    ["12", 12],
    ["-7", -7],
    ["007", 7],
    ["1-2", 1],
    ["-", NaN],
    ["12a", undefined],
    [" 1", undefined],
    ["1.5", undefined],
  ])("parseIntStrict(%j) = %s", (text, expected) => {
    expect(Util.parseIntStrict(text)).toBe(expected);
  });

  it("toHalfAlphaNumeric maps full-width letters and digits only", () => {
    expect(Util.toHalfAlphaNumeric("ＡＺａｚ０９－あ")).toBe("AZaz09－あ");
  });

  it.each([
    ["C:\\Users\\me\\a.tv2", "C:\\Users\\me\\", "a.tv2"],
    ["/home/me/a.tv2", "/home/me/", "a.tv2"],
    ["/mixed\\dir/a", "/mixed\\dir/", "a"],
    ["a.tv2", "", "a.tv2"],
    ["/", "/", ""],
  ])("getDirectoryPath / getFilename of %j", (path, dir, name) => {
    expect(Util.getDirectoryPath(path)).toBe(dir);
    expect(Util.getFilename(path)).toBe(name);
  });

  it.each([
    [["/a/", "/b"], "/a/b"],
    [["/a", "b"], "/a/b"],
    [["C:\\x\\", "\\y"], "C:\\x/y"],
    [["/a//", "//b"], "/a///b"],
    [["a", "b", "c.tv2"], "a/b/c.tv2"],
  ])("combinePath(%j) = %j", (parts, expected) => {
    expect(Util.combinePath(...parts)).toBe(expected);
  });

  it.each([
    [3, 1, 5, true],
    [1, 1, 5, true],
    [5, 1, 5, true],
    [6, 1, 5, false],
    [2.5, 1, 5, false],
    ["3", 1, 5, false],
    [NaN, 1, 5, false],
  ])("isRangedInteger(%j, %d, %d) = %s", (value, min, max, expected) => {
    expect(Util.isRangedInteger(value, min, max)).toBe(expected);
  });

  it.each([
    [5, 3, "005"],
    [-5, 3, "-005"],
    [12345, 3, "12345"],
    [4.6, 2, "05"],
    [0, 8, "00000000"],
  ])("toStringFixedWidth(%d, %d) = %j", (n, width, expected) => {
    expect(Util.toStringFixedWidth(n, width)).toBe(expected);
  });

  it.each([
    [255, 4, "00ff"],
    [0x12345, 4, "2345"],
    [10, 1, "a"],
  ])("toStringFixedWidthInHex(%d, %d) = %j", (n, width, expected) => {
    expect(Util.toStringFixedWidthInHex(n, width)).toBe(expected);
  });

  it("isNumber and isString test the JavaScript type", () => {
    expect([1, NaN, "1", null, undefined].map(Util.isNumber)).toEqual([true, true, false, false, false]);
    expect(["", "a", 1, null].map(Util.isString)).toEqual([true, true, false, false]);
  });
});

describe("Util time stamps (local time, zero-padded)", () => {
  const time = new Date(2024, 0, 2, 9, 5, 3, 7);
  it.each([
    [Util.makeShortLocalTimeString, "09:05:03"],
    [Util.makeShortSubSecondLocalTimeString, "090503.007"],
    [Util.makeLocalTimestampStringForFilename, "20240102_090503"],
    [Util.makeLocalTimestampString, "2024-01-02 09:05:03.007"],
  ])("%o", (format, expected) => {
    expect(format(time)).toBe(expected);
  });
});

describe("Util.arrayToArrayMap and Util.wait", () => {
  it("groups by key in order of first appearance", () => {
    const map = Util.arrayToArrayMap(["b1", "a1", "b2", "c1", "a2"], (s) => s[0]);
    expect([...map.entries()]).toEqual([
      ["b", ["b1", "b2"]],
      ["a", ["a1", "a2"]],
      ["c", ["c1"]],
    ]);
  });

  it("wait completes", async () => {
    await expect(Util.wait(1)).resolves.toBeUndefined();
  });
});
