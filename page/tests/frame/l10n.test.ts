import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { L10n } from "../../scripts/frame/l10n";
import type { Dictionary } from "../../scripts/frame/l10n/dictionary";
import { JA } from "../../scripts/frame/l10n/ja";
import { LOOKED_UP_KEYS, SHORTCUT_KEYS, SHORTCUTS_CONTEXT } from "../../scripts/frame/l10n/keys";
import { TH } from "../../scripts/frame/l10n/th";

const PAGE_DIR = join(__dirname, "../..");

afterEach(() => {
  L10n.setLocale("en");
  vi.unstubAllGlobals();
});

const lookedUp = new Set(LOOKED_UP_KEYS.map((k) => `${k.context}\u0000${k.key}`));
const shortcutKeys = new Set(SHORTCUT_KEYS);

function isLookedUp(context: string, key: string): boolean {
  return context === SHORTCUTS_CONTEXT ? shortcutKeys.has(key) : lookedUp.has(`${context}\u0000${key}`);
}

// Translations that read as the English key does in that language.
const SAME_AS_ENGLISH: Record<string, readonly string[]> = {
  ja: ["General|OK", "Dialog|OK"],
  th: ["General|OK", "Chat| : ", "Config|Input|(", "Config|Input|)"],
};

describe.each([
  ["ja", JA, "日本語"],
  ["th", TH, "ภาษาไทย"],
])("the %s dictionary", (locale, dictionary: Dictionary, ownName) => {
  // Every text the window shows is in the chosen language.
  it("translates every key the page looks up, leaving none in English", () => {
    const english = LOOKED_UP_KEYS.filter((k) => {
      const row = dictionary[k.context]?.[k.key];
      return row === undefined || (row === k.key && !SAME_AS_ENGLISH[locale]!.includes(`${k.context}|${k.key}`));
    }).map((k) => `${k.context}|${k.key} (${k.shownIn})`);
    expect(english).toEqual([]);
  });

  it("has no row that the page does not look up (a misspelt key or context)", () => {
    const stray: string[] = [];
    for (const [context, rows] of Object.entries(dictionary)) {
      if (context === "MyName") continue;
      for (const key of Object.keys(rows)) if (!isLookedUp(context, key)) stray.push(`${context}|${key}`);
    }
    expect(stray).toEqual([]);
  });

  it("names its language and has no Shortcuts context", () => {
    expect(dictionary.MyName).toEqual({ English: ownName });
    expect(dictionary[SHORTCUTS_CONTEXT]).toBeUndefined();
  });
});

describe("the key list", () => {
  it("holds 149 keys in 19 contexts and 25 shortcut hints, without duplicates", () => {
    expect(LOOKED_UP_KEYS).toHaveLength(149);
    expect(lookedUp.size).toBe(149);
    expect(new Set(LOOKED_UP_KEYS.map((k) => k.context)).size).toBe(19);
    expect(shortcutKeys.size).toBe(25);
  });

  it("covers every marked element of the markup, whose ids are unique", () => {
    const html = readFileSync(join(PAGE_DIR, "src/main.html"), "utf8");
    const elements = [...html.matchAll(/<[a-z]+\s([^>]*class="[^"]*\b(?:title-)?l10n\b[^"]*"[^>]*)>/g)].map((m) => {
      const attr = (name: string): string | undefined => new RegExp(`\\b${name}="([^"]*)"`).exec(m[1]!)?.[1];
      return { id: attr("id"), text: attr("data-text"), context: attr("data-context") };
    });
    expect(elements.length).toBeGreaterThan(0);
    const ids = elements.map((e) => e.id);
    expect(ids.every((id) => id !== undefined && id !== "")).toBe(true);
    expect(new Set(ids).size).toBe(ids.length);
    const unknown = elements.filter((e) => !isLookedUp(e.context ?? "", (e.text ?? "").replace(/&amp;/g, "&")));
    expect(unknown).toEqual([]);
  });

  it("covers every literal L10n.t call in the page's code", () => {
    const files: string[] = [];
    const walk = (dir: string): void => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (path.endsWith(".ts")) files.push(path);
      }
    };
    walk(join(PAGE_DIR, "scripts"));
    walk(join(PAGE_DIR, "src"));
    const call = /L10n\.t\(\s*("(?:[^"\\]|\\.)*")\s*,\s*("(?:[^"\\]|\\.)*")\s*\)/g;
    const unknown: string[] = [];
    let calls = 0;
    for (const file of files) {
      for (const m of readFileSync(file, "utf8").matchAll(call)) {
        calls++;
        const key = JSON.parse(m[1]!) as string;
        const context = JSON.parse(m[2]!) as string;
        if (!isLookedUp(context, key)) unknown.push(`${file}: ${context}|${key}`);
      }
    }
    expect(calls).toBeGreaterThan(0);
    expect(unknown).toEqual([]);
  });
});

describe("L10n.setLocale", () => {
  it.each([
    ["ja", "ja"],
    ["ja-JP", "ja"],
    ["th", "th"],
    ["th-TH", "th"],
    ["en", "en"],
    ["en-US", "en"],
    ["en-GB", "en"],
    ["fr", "en"],
    ["JA", "en"],
    ["ja_JP", "en"],
    ["-ja", "en"],
    ["", "en"],
  ])("%j selects %s", (code, expected) => {
    L10n.setLocale("th");
    expect(L10n.setLocale(code)).toBe(true);
    expect(L10n.getLocale()).toBe(expected);
  });
});

describe("L10n.t", () => {
  it.each([
    ["en", "Cancel", "General", "Cancel"],
    ["ja", "Cancel", "General", "キャンセル"],
    ["th", "Cancel", "General", "ยกเลิก"],
    ["ja", "Halt", "Chat", "カウントダウン停止"],
    ["ja", "Halt", "Config|Misc", "停止"],
    ["ja", "IP address", "Monitor", "IPアドレス"],
    ["th", "IP address", "Monitor", "ที่อยู่ IP"],
    ["ja", "Cancel", "NoSuchContext", "Cancel"],
    ["ja", "No such key", "General", "No such key"],
    ["ja", "toString", "General", "toString"],
    ["ja", "Ctrl+Y", "Shortcuts", "Ctrl+Y"],
  ])("in %s, %j in %j is %j", (locale, text, context, expected) => {
    L10n.setLocale(locale);
    expect(L10n.t(text, context)).toBe(expected);
  });

  it.each([
    [{ platform: "Win32" }, "Ctrl+Y", "Ctrl+Y"],
    [{ userAgentData: { platform: "macOS" } }, "Ctrl+Y", "⌘Y"],
    [{ platform: "iphone" }, "Shift+F1", "⇧F1"],
    [{ platform: "mac" }, "Ctrl+Shift+Ctrl+X", "⌘⇧Ctrl+X"],
    // the platform test does not fold case
    [{ platform: "MacIntel" }, "Ctrl+Y", "Ctrl+Y"],
  ])("on platform %j shows %j as %j", (navigator, text, expected) => {
    vi.stubGlobal("navigator", navigator);
    expect(L10n.t(text, "Shortcuts")).toBe(expected);
  });

  it("lists the selectable languages by locale code", () => {
    expect(L10n.getLocales()).toEqual([
      { locale: "en", name: "English" },
      { locale: "ja", name: "日本語" },
      { locale: "th", name: "ภาษาไทย" },
    ]);
  });
});
