// Validation of a settings record and small readers of its values.
import { AppConst } from "./app_const";
import type { Config, WindowRectSetting } from "./config";
import { CONFIG_LIMITS, WINDOW_RECT_LIMITS, withinLimits, type NumberLimits } from "./config_limits";
import { L10n } from "./l10n";

export interface QuotePair {
  open: string;
  close: string;
}

type Rule = { applies: (c: Partial<Config>) => boolean; word: string };

// A number that its limits do not allow (NaN is out of every range); a value
// of another type is the merge's to refuse.
function outside(value: unknown, limits: NumberLimits): boolean {
  return typeof value === "number" && !withinLimits(value, limits);
}

function fontRule(
  key:
    "main_font_size" | "monitor_font_size" | "chat_font_size" | "fkey_font_size" | "pft_font_size" | "pftmon_font_size",
): Rule {
  return { applies: (c) => key in c && outside(c[key], CONFIG_LIMITS[key]), word: ` ${key}:OutOfRange` };
}

// Each failing rule appends its word, in this order. Absent keys are not
// tested.
const RULES: readonly Rule[] = [
  {
    applies: (c) => c.window_rect !== undefined && c.window_rect.w < WINDOW_RECT_LIMITS.w.min,
    word: " window_rect.w:too-small",
  },
  {
    applies: (c) => c.window_rect !== undefined && c.window_rect.h < WINDOW_RECT_LIMITS.h.min,
    word: " window_rect.h:too-small",
  },
  fontRule("main_font_size"),
  fontRule("monitor_font_size"),
  fontRule("chat_font_size"),
  fontRule("fkey_font_size"),
  fontRule("pft_font_size"),
  fontRule("pftmon_font_size"),
  {
    applies: (c) => "comm_group" in c && ConfigUtil.getGroupNumber(String(c.comm_group)) === undefined,
    word: " comm_group:invalid",
  },
];

export namespace ConfigUtil {
  export function checkConfig(config: Partial<Config>): string {
    return RULES.filter((r) => r.applies(config))
      .map((r) => r.word)
      .join("");
  }

  export function getGroupNumber(text: string): number | undefined {
    if (text.length !== 1) return undefined;
    const code = text.charCodeAt(0);
    return code >= 65 && code <= 90 ? code - 64 : undefined;
  }

  export function getGroupLetter(n: number): string {
    return String.fromCharCode(64 + n);
  }

  export function getParentheses(config: Config): QuotePair {
    return {
      open: config.input_quote_1_begin !== "" ? config.input_quote_1_begin : L10n.t("“", "Config|Input"),
      close: config.input_quote_1_end !== "" ? config.input_quote_1_end : L10n.t("”", "Config|Input"),
    };
  }

  export function getParenthesesShift(config: Config): QuotePair {
    return {
      open: config.input_quote_2_begin !== "" ? config.input_quote_2_begin : L10n.t("(", "Config|Input"),
      close: config.input_quote_2_end !== "" ? config.input_quote_2_end : L10n.t(")", "Config|Input"),
    };
  }

  // The window rectangle as the window may be given it: nothing when a value
  // is not a finite number, else the sizes held within MIN_INNER_WIDTH /
  // MIN_INNER_HEIGHT and MAX_INNER_WIDTH and the places within
  // ±MAX_INNER_WIDTH. The host then fits it onto a screen. A record read from
  // a file is already held to WINDOW_RECT_LIMITS, which keep what is larger
  // than a screen: it is fitted here, and the record keeps what the file said.
  export function getApplicableWindowRect(rect: WindowRectSetting): WindowRectSetting | undefined {
    const { x, y, w, h } = rect;
    if (![x, y, w, h].every(Number.isFinite)) return undefined;
    const held = (value: number, min: number): number => Math.min(Math.max(value, min), AppConst.MAX_INNER_WIDTH);
    return {
      x: held(x, -AppConst.MAX_INNER_WIDTH),
      y: held(y, -AppConst.MAX_INNER_WIDTH),
      w: held(w, AppConst.MIN_INNER_WIDTH),
      h: held(h, AppConst.MIN_INNER_HEIGHT),
    };
  }

  export function getPftWidthRatio(config: Config): number {
    const r = config.pft_display_ratio;
    return r === 150 || r === 200 || r === 300 ? r : 100;
  }
}
