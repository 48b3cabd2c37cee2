// The range of every number of the settings record: the settings dialog's
// number fields take their minimum, maximum and step from here, the check
// of a settings file its font-size and window-size rules, and every record
// read from a file is held to it before it reaches the screen.
import { AppConst } from "./app_const";
import { makeDefaultConfig, type Config, type WindowRectSetting } from "./config";

export interface NumberLimits {
  readonly min: number;
  readonly max: number;
  // Only for the dialog's field: a file's value between the bounds counts
  // whatever its step.
  readonly step?: number;
  // An index (the channel): a fraction is as wrong as a value out of range.
  readonly integer?: boolean;
}

type NumberKey = { [K in keyof Config]: Config[K] extends number ? K : never }[keyof Config];

const MAIN_FONT: NumberLimits = { min: AppConst.MIN_FONT_SIZE_MAIN, max: AppConst.MAX_FONT_SIZE_MAIN };
const PANE_FONT: NumberLimits = { min: AppConst.MIN_FONT_SIZE, max: AppConst.MAX_FONT_SIZE };
// Places, sizes and column widths in percent of the window (or the table):
// what dragging a pane gives.
const PERCENT: NumberLimits = { min: 0, max: 100 };

// A window larger than the screen is fitted to it when applied (a file saved
// on a larger display keeps as much as this one shows); one smaller than the
// smallest window, or a value that is no finite number, is not a window.
export const WINDOW_RECT_LIMITS: Readonly<Record<keyof WindowRectSetting, NumberLimits>> = {
  x: { min: -Number.MAX_VALUE, max: Number.MAX_VALUE },
  y: { min: -Number.MAX_VALUE, max: Number.MAX_VALUE },
  w: { min: AppConst.MIN_INNER_WIDTH, max: Number.MAX_VALUE },
  h: { min: AppConst.MIN_INNER_HEIGHT, max: Number.MAX_VALUE },
};

export const CONFIG_LIMITS: Readonly<Record<NumberKey, NumberLimits>> = {
  main_x: PERCENT,
  main_y: PERCENT,
  main_w: PERCENT,
  main_h: PERCENT,
  main_font_size: MAIN_FONT,
  main_line_height: { min: 100, max: 200, step: 5 },
  main_line_scroll: { min: 50, max: 2000, step: 50 },
  chat_x: PERCENT,
  chat_y: PERCENT,
  chat_w: PERCENT,
  chat_h: PERCENT,
  chat_font_size: PANE_FONT,
  chat_timer_period: { min: AppConst.CHAT_TIMER_MIN, max: AppConst.CHAT_TIMER_MAX },
  input_x: PERCENT,
  input_y: PERCENT,
  input_w: PERCENT,
  input_font_size: PANE_FONT,
  monitor_x: PERCENT,
  monitor_y: PERCENT,
  monitor_w: PERCENT,
  monitor_h: PERCENT,
  monitor_font_size: PANE_FONT,
  monitor_column_name_width: PERCENT,
  monitor_column_input_width: PERCENT,
  monitor_column_state_width: PERCENT,
  monitor_column_ip_width: PERCENT,
  pft_x: PERCENT,
  pft_y: PERCENT,
  pft_w: PERCENT,
  pft_h: PERCENT,
  pft_font_size: PANE_FONT,
  // The widths the dialog offers lie between these; ConfigUtil.getPftWidthRatio
  // takes any other as 100.
  pft_display_ratio: { min: 100, max: 300 },
  pftmon_x: PERCENT,
  pftmon_y: PERCENT,
  pftmon_w: PERCENT,
  pftmon_h: PERCENT,
  pftmon_font_size: PANE_FONT,
  fkey_x: PERCENT,
  fkey_y: PERCENT,
  fkey_w: PERCENT,
  fkey_h: PERCENT,
  fkey_font_size: PANE_FONT,
  comm_channel: { min: 0, max: AppConst.N_CHANNELS - 1, integer: true },
  misc_window_font_size: MAIN_FONT,
};

// Whether a value is a number that the limits allow (NaN is not).
export function withinLimits(value: unknown, limits: NumberLimits): boolean {
  if (typeof value !== "number" || !(value >= limits.min && value <= limits.max)) return false;
  return limits.integer !== true || Number.isInteger(value);
}

function describeLimits(limits: NumberLimits): string {
  const kind = limits.integer === true ? "a whole number" : "a number";
  if (limits.max === Number.MAX_VALUE && limits.min === -Number.MAX_VALUE) return `${kind} that is finite`;
  if (limits.max === Number.MAX_VALUE) return `${kind} of at least ${limits.min}`;
  return `${kind} from ${limits.min} to ${limits.max}`;
}

// Every number of the record outside its limits (a file's 1e999 reads as
// Infinity) is given its default, in place; one warning line for each,
// naming the key. A record of the defaults gives none.
export function holdToLimits(record: Config): string[] {
  const defaults = makeDefaultConfig();
  const warnings: string[] = [];
  const hold = <T extends object>(target: T, base: T, table: Readonly<Record<string, NumberLimits>>, path: string) => {
    const values = target as Record<string, unknown>;
    for (const [key, limits] of Object.entries(table)) {
      const value = values[key];
      if (withinLimits(value, limits)) continue;
      const fallback = (base as Record<string, unknown>)[key];
      warnings.push(
        `settings key [${path}${key}] holds ${String(value)}, not ${describeLimits(limits)} : its default ${String(fallback)} is used`,
      );
      values[key] = fallback;
    }
  };
  hold(record.window_rect, defaults.window_rect, WINDOW_RECT_LIMITS, "window_rect.");
  hold(record, defaults, CONFIG_LIMITS, "");
  return warnings;
}
