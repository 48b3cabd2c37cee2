// The reader's settings as one record: its defaults, how each is read from
// text (the browser's storage, the address: #size=150&theme=dark&lines=3),
// the address that carries them, and the font stack of each font choice.

export const FONT_NAMES = ["sans", "serif", "mono", "legible"] as const;
export const THEMES = ["auto", "light", "dark", "contrast", "custom"] as const;
export type FontName = (typeof FONT_NAMES)[number];
export type Theme = (typeof THEMES)[number];

export interface Settings {
  size: number;
  font: FontName;
  theme: Theme;
  fg: string;
  bg: string;
  spacing: number;
  lines: number;
  bold: boolean;
  announce: boolean;
}
export type SettingKey = keyof Settings;

export const DEFAULTS: Readonly<Settings> = {
  size: 100,
  font: "sans",
  theme: "auto",
  fg: "#ffffff",
  bg: "#000000",
  spacing: 1.5,
  lines: 0,
  bold: false,
  announce: true,
};

type Parse<T> = (raw: string) => T | undefined;

function number(min: number, max: number, step: number): Parse<number> {
  return (raw) => {
    if (!/^\s*\d+(\.\d+)?\s*$/.test(raw)) return undefined;
    const n = Math.round(Number(raw) / step) * step;
    return Math.min(max, Math.max(min, Number(n.toFixed(2))));
  };
}
function choice<T extends string>(list: readonly T[]): Parse<T> {
  return (raw) => list.find((item) => item === raw);
}
function colour(raw: string): string | undefined {
  return /^#?[0-9a-f]{6}$/i.test(raw) ? "#" + raw.replace("#", "").toLowerCase() : undefined;
}
function flag(raw: string): boolean | undefined {
  if (/^(1|true|on|yes)$/i.test(raw)) return true;
  if (/^(0|false|off|no)$/i.test(raw)) return false;
  return undefined;
}

export const PARSE: { readonly [K in SettingKey]: Parse<Settings[K]> } = {
  size: number(50, 400, 10),
  font: choice(FONT_NAMES),
  theme: choice(THEMES),
  fg: colour,
  bg: colour,
  spacing: number(1, 3, 0.05),
  lines: number(0, 50, 1),
  bold: flag,
  announce: flag,
};
// In the order of the address that carries them.
export const KEYS = Object.keys(PARSE) as SettingKey[];

function readKey<K extends SettingKey>(into: Settings, key: K, raw: string): void {
  const value = PARSE[key](raw);
  if (value !== undefined) into[key] = value;
}

// Reads the known keys from a get(key) → value-or-null source into `into`; bad values are
// skipped. Says whether the source had any of them.
export function readInto(into: Settings, get: (key: SettingKey) => unknown): boolean {
  let found = false;
  for (const key of KEYS) {
    const raw = get(key);
    if (raw === null || raw === undefined) continue;
    found = true;
    // What the browser stored was written as text, a number or true/false; nothing else reads.
    const text = typeof raw === "string" || typeof raw === "number" || typeof raw === "boolean" ? String(raw) : "";
    readKey(into, key, text);
  }
  return found;
}

// The address part that gives these settings: what differs from the defaults, and the
// colours of a custom theme.
export function settingsLink(settings: Readonly<Settings>): string {
  const parts: string[] = [];
  for (const key of KEYS) {
    const value = settings[key];
    if (key === "fg" || key === "bg" ? settings.theme !== "custom" : value === DEFAULTS[key]) continue;
    const text = typeof value === "boolean" ? (value ? "1" : "0") : String(value);
    parts.push(key + "=" + text.replace("#", ""));
  }
  return "#" + parts.join("&");
}

const FONTS: Readonly<Record<FontName, string>> = {
  sans: 'system-ui, -apple-system, "Segoe UI", Roboto, "Noto Sans", "Helvetica Neue", Arial',
  serif: '"Noto Serif", Georgia, "Times New Roman"',
  mono: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono"',
  legible: '"Atkinson Hyperlegible", Lexend, Verdana, "Noto Sans"',
};
const GENERIC: Readonly<Record<FontName, string>> = {
  sans: "sans-serif",
  serif: "serif",
  mono: "monospace",
  legible: "sans-serif",
};
// Fonts of the caption language first, so that every line has the same height.
const SCRIPT_FONTS: Readonly<Record<string, { sans: string; serif: string }>> = {
  ja: {
    sans: '"BIZ UDPGothic", "Hiragino Sans", "Noto Sans CJK JP", "Noto Sans JP", "Yu Gothic UI", "Yu Gothic", Meiryo',
    serif: '"BIZ UDPMincho", "Hiragino Mincho ProN", "Noto Serif CJK JP", "Noto Serif JP", "Yu Mincho"',
  },
  th: {
    sans: '"Noto Sans Thai", "Leelawadee UI", Thonburi, Tahoma',
    serif: '"Noto Serif Thai", "Leelawadee UI", Tahoma',
  },
};

// The CSS font stack of a font choice for captions whose language's primary subtag is `primary`.
export function fontStack(font: FontName, primary: string): string {
  const script = SCRIPT_FONTS[primary];
  const own = script ? (font === "serif" ? script.serif : script.sans) : "";
  const stack = font === "sans" || font === "serif" ? [own, FONTS[font]] : [FONTS[font], own];
  return stack.filter(Boolean).concat(GENERIC[font]).join(", ");
}
