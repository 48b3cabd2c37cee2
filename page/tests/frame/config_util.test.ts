import { describe, expect, it } from "vitest";
import { makeDefaultConfig, type Config } from "../../scripts/frame/config";
import { ConfigUtil } from "../../scripts/frame/config_util";
import { L10n } from "../../scripts/frame/l10n";

function withChanges(changes: Record<string, unknown>): Config {
  const config = makeDefaultConfig() as unknown as Record<string, unknown>;
  for (const [k, v] of Object.entries(changes)) {
    config[k] = k === "window_rect" ? { ...(config.window_rect as object), ...(v as object) } : v;
  }
  return config as unknown as Config;
}

describe("ConfigUtil.checkConfig", () => {
  it.each([
    [{}, ""],
    [{ window_rect: { w: 30, h: 30 } }, ""],
    [{ window_rect: { w: 29 } }, " window_rect.w:too-small"],
    [{ window_rect: { w: 20, h: 1 } }, " window_rect.w:too-small window_rect.h:too-small"],
    [{ main_font_size: 10 }, ""],
    [{ main_font_size: 200 }, ""],
    [{ main_font_size: 9.9 }, " main_font_size:OutOfRange"],
    [{ main_font_size: 201 }, " main_font_size:OutOfRange"],
    [{ monitor_font_size: 6, chat_font_size: 50 }, ""],
    [{ monitor_font_size: 5 }, " monitor_font_size:OutOfRange"],
    [{ chat_font_size: 51 }, " chat_font_size:OutOfRange"],
    [{ fkey_font_size: 0 }, " fkey_font_size:OutOfRange"],
    [{ pft_font_size: 100 }, " pft_font_size:OutOfRange"],
    [{ pftmon_font_size: -1 }, " pftmon_font_size:OutOfRange"],
    [{ comm_group: "Z" }, ""],
    [{ comm_group: "a" }, " comm_group:invalid"],
    [{ comm_group: "AB" }, " comm_group:invalid"],
    [{ comm_group: "" }, " comm_group:invalid"],
    // values that are not checked at all
    [{ input_font_size: 1000, misc_window_font_size: 0, comm_channel: 99, pft_display_ratio: 7 }, ""],
    [
      { comm_group: "?", pftmon_font_size: 1, main_font_size: 1, window_rect: { h: 1 } },
      " window_rect.h:too-small main_font_size:OutOfRange pftmon_font_size:OutOfRange comm_group:invalid",
    ],
  ])("%j → %j", (changes, expected) => {
    expect(ConfigUtil.checkConfig(withChanges(changes))).toBe(expected);
  });

  it("does not test keys that are absent", () => {
    expect(ConfigUtil.checkConfig({})).toBe("");
    expect(ConfigUtil.checkConfig({ chat_font_size: 1 })).toBe(" chat_font_size:OutOfRange");
  });
});

describe("ConfigUtil readers", () => {
  it.each([
    ["A", 1],
    ["Z", 26],
    ["a", undefined],
    ["AA", undefined],
    ["", undefined],
    ["@", undefined],
  ])("getGroupNumber(%j) = %s", (text, expected) => {
    expect(ConfigUtil.getGroupNumber(text)).toBe(expected);
  });

  it("getGroupLetter is the inverse for 1..26", () => {
    for (let n = 1; n <= 26; n++) expect(ConfigUtil.getGroupNumber(ConfigUtil.getGroupLetter(n))).toBe(n);
  });

  it.each([
    [150, 150],
    [200, 200],
    [300, 300],
    [100, 100],
    [250, 100],
  ])("getPftWidthRatio of %d is %d", (ratio, expected) => {
    expect(ConfigUtil.getPftWidthRatio(withChanges({ pft_display_ratio: ratio }))).toBe(expected);
  });

  // The record keeps what the file said; the window gets what it can take.
  it.each([
    ["the default", { x: 0, y: 0, w: 1000, h: 700 }, { x: 0, y: 0, w: 1000, h: 700 }],
    ["fractions", { x: 10.5, y: -20.25, w: 640.4, h: 480.6 }, { x: 10.5, y: -20.25, w: 640.4, h: 480.6 }],
    ["a billion wide and high", { x: 0, y: 0, w: 1e9, h: 1e9 }, { x: 0, y: 0, w: 100000, h: 100000 }],
    ["a trillion high", { x: 0, y: 0, w: 800, h: 1e12 }, { x: 0, y: 0, w: 800, h: 100000 }],
    ["far off every edge", { x: -1e12, y: 1e12, w: 500, h: 300 }, { x: -100000, y: 100000, w: 500, h: 300 }],
    ["negative and nought", { x: 0, y: 0, w: -1e9, h: 0 }, { x: 0, y: 0, w: 30, h: 30 }],
    ["the largest a double holds", { x: 0, y: 0, w: Number.MAX_VALUE, h: 700 }, { x: 0, y: 0, w: 100000, h: 700 }],
    ["a file's 1e400", { x: 0, y: 0, w: JSON.parse("1e400") as number, h: 700 }, undefined],
    ["minus infinity", { x: -Infinity, y: 0, w: 1000, h: 700 }, undefined],
    ["NaN", { x: 0, y: NaN, w: 1000, h: 700 }, undefined],
  ])("getApplicableWindowRect of %s", (_name, rect, expected) => {
    expect(ConfigUtil.getApplicableWindowRect(rect)).toEqual(expected);
  });

  it.each([
    ["en", "“", "”", "(", ")"],
    ["ja", "「", "」", "（", "）"],
    ["th", '""', '""', "(", ")"],
  ])("empty quote settings take the %s defaults", (locale, o1, c1, o2, c2) => {
    L10n.setLocale(locale);
    const config = makeDefaultConfig();
    expect(ConfigUtil.getParentheses(config)).toEqual({ open: o1, close: c1 });
    expect(ConfigUtil.getParenthesesShift(config)).toEqual({ open: o2, close: c2 });
    L10n.setLocale("en");
  });

  it("set quote settings win over the localised defaults", () => {
    L10n.setLocale("ja");
    const config = withChanges({
      input_quote_1_begin: "<",
      input_quote_1_end: ">",
      input_quote_2_begin: "[",
      input_quote_2_end: "]",
    });
    expect(ConfigUtil.getParentheses(config)).toEqual({ open: "<", close: ">" });
    expect(ConfigUtil.getParenthesesShift(config)).toEqual({ open: "[", close: "]" });
    L10n.setLocale("en");
  });
});
