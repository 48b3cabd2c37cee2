import { describe, expect, it } from "vitest";
import { makeDefaultConfig, type Config } from "../../scripts/frame/config";
import { holdToLimits } from "../../scripts/frame/config_limits";

function heldWith(changes: Partial<Config>): { record: Config; warnings: string[] } {
  const record = { ...makeDefaultConfig(), ...changes };
  record.window_rect = { ...makeDefaultConfig().window_rect, ...changes.window_rect };
  return { record, warnings: holdToLimits(record) };
}

// The record's keys with the rectangle's as "window_rect.x" and so on.
function flat(values: Partial<Config>): [string, unknown][] {
  return Object.entries(values).flatMap(([key, value]): [string, unknown][] =>
    key === "window_rect" ? Object.entries(value as object).map(([k, v]) => [`window_rect.${k}`, v]) : [[key, value]],
  );
}

describe("holdToLimits", () => {
  it("leaves the defaults as they are", () => {
    expect(heldWith({})).toEqual({ record: makeDefaultConfig(), warnings: [] });
  });

  // [changes, what the record then holds]; the bounds themselves are kept,
  // a file's step is not required, and the window's places may lie anywhere.
  it.each<[Partial<Config>, Partial<Config>]>([
    [{ misc_window_font_size: 10 }, { misc_window_font_size: 10 }],
    [{ misc_window_font_size: 200 }, { misc_window_font_size: 200 }],
    [{ misc_window_font_size: 9.5 }, { misc_window_font_size: 14 }],
    [{ misc_window_font_size: 201 }, { misc_window_font_size: 14 }],
    [{ misc_window_font_size: Infinity }, { misc_window_font_size: 14 }],
    [{ misc_window_font_size: NaN }, { misc_window_font_size: 14 }],
    [
      { input_font_size: 1e308, chat_font_size: 5, fkey_font_size: 50 },
      { input_font_size: 14, chat_font_size: 12, fkey_font_size: 50 },
    ],
    [
      { main_line_height: 132, main_line_scroll: 49 },
      { main_line_height: 132, main_line_scroll: 500 },
    ],
    [
      { main_x: -1, main_w: 100, pft_h: 100.5 },
      { main_x: 0, main_w: 100, pft_h: 50 },
    ],
    [{ monitor_column_ip_width: -Infinity }, { monitor_column_ip_width: 25 }],
    [{ comm_channel: 11 }, { comm_channel: 11 }],
    [{ comm_channel: 12 }, { comm_channel: 0 }],
    [{ comm_channel: 2.5 }, { comm_channel: 0 }],
    [{ chat_timer_period: 0 }, { chat_timer_period: 5 }],
    [{ pft_display_ratio: 1e29 }, { pft_display_ratio: 150 }],
    [{ window_rect: { x: -1e308, y: 1e308, w: 1e9, h: 30 } }, { window_rect: { x: -1e308, y: 1e308, w: 1e9, h: 30 } }],
    [{ window_rect: { x: Infinity, y: 0, w: 29, h: -1e308 } }, { window_rect: { x: 0, y: 0, w: 1000, h: 700 } }],
  ])("%j holds %j", (changes, expected) => {
    const { record, warnings } = heldWith(changes);
    expect(record).toEqual({ ...makeDefaultConfig(), ...expected });
    const kept = Object.fromEntries(flat(expected));
    const changed = flat(changes)
      .filter(([key, value]) => !Object.is(kept[key], value))
      .map(([key]) => key);
    // One line for each key given its default.
    expect(warnings.map((w) => /^settings key \[([a-z_.]+)\]/.exec(w)?.[1]).sort()).toEqual(changed.sort());
  });

  it("names the key, what it held, its range and the default in one line", () => {
    const { warnings } = heldWith({
      misc_window_font_size: 1e308,
      comm_channel: 2.5,
      window_rect: { x: 0, y: 0, w: 0, h: 700 },
    });
    expect(warnings).toEqual([
      "settings key [window_rect.w] holds 0, not a number of at least 30 : its default 1000 is used",
      "settings key [comm_channel] holds 2.5, not a whole number from 0 to 11 : its default 0 is used",
      "settings key [misc_window_font_size] holds 1e+308, not a number from 10 to 200 : its default 14 is used",
    ]);
  });
});
