import { describe, expect, it } from "vitest";
import {
  describeThrown,
  isErrorInfo,
  makeErrorResult,
  makeErrorResultFromText,
  makeValueResult,
  toErrorInfo,
} from "../../scripts/frame/result";

describe("toErrorInfo splits a host error text", () => {
  it.each([
    ["a|b|c", "a", "b", "c"],
    ["a|b|c|d", "a", "b", "c"],
    [
      "bind|AddrInUse|Address already in use (os error 98)",
      "bind",
      "AddrInUse",
      "Address already in use (os error 98)",
    ],
    // a nested three-part text keeps only the inner origin as message
    ["outer|Other|inner|NotFound|gone", "outer", "Other", "inner"],
    ["a||", "a", "", ""],
    ["a|b", "", "", "a|b"],
    ["abc", "", "", "abc"],
    ["", "", "", ""],
    ["Preference path list not found.", "", "", "Preference path list not found."],
  ])("%j", (text, origin, category, message) => {
    expect(toErrorInfo(text)).toEqual({ origin, category, message });
  });

  it.each([
    [42, "42"],
    [null, "null"],
    [undefined, "undefined"],
    [true, "true"],
  ])("takes a non-string %j as the message", (value, message) => {
    expect(toErrorInfo(value)).toEqual({ origin: "", category: "", message });
  });
});

describe("isErrorInfo", () => {
  it.each([
    [{ origin: "", category: "", message: "" }, true],
    [{ origin: "o", category: "c", message: "m", extra: 1 }, true],
    [{ origin: "o", category: "c" }, false],
    [{ origin: null, category: "c", message: "m" }, false],
    [{ origin: 1, category: "c", message: "m" }, false],
    ["o|c|m", false],
    [null, false],
  ])("%j → %s", (value, expected) => {
    expect(isErrorInfo(value)).toBe(expected);
  });
});

describe("OpResult makers", () => {
  it("tell a success from a failure by the error field", () => {
    expect(makeValueResult(null)).toEqual({ value: null });
    expect(makeValueResult(null).error).toBeUndefined();
    const info = { origin: "o", category: "c", message: "m" };
    expect(makeErrorResult(info)).toEqual({ error: info });
    expect(makeErrorResultFromText("x|y|z")).toEqual({ error: { origin: "x", category: "y", message: "z" } });
  });
});

describe("describeThrown gives one text for a log line whatever was thrown", () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each([
    ["a host text, quoted", "dialog.message|Other|no window", '"dialog.message|Other|no window"'],
    [
      "an Error, by name and message",
      new TypeError("x is undefined"),
      '{"name":"TypeError","message":"x is undefined"}',
    ],
    ["a plain object", { code: 5 }, '{"code":5}'],
    ["undefined", undefined, "undefined"],
    ["an object that JSON cannot write", circular, "[object Object]"],
  ])("%s", (_name, thrown, text) => {
    expect(describeThrown(thrown)).toBe(text);
  });
});
