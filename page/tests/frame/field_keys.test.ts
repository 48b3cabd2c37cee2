import { afterEach, describe, expect, it, vi } from "vitest";
import { clipboardKeyOf } from "../../scripts/frame/field_keys";

afterEach(() => {
  vi.unstubAllGlobals();
});

// [what is held and the layout, the key's place, what the layout gives, what the page does]
const CASES: [string, string, string, string | undefined][] = [
  // the web view binds these itself
  ["Ctrl, US", "KeyC", "c", undefined],
  ["Ctrl, US", "KeyV", "v", undefined],
  ["Ctrl, Dvorak", "KeyI", "c", undefined],
  ["Ctrl, Thai", "KeyC", "แ", "copy"],
  ["Ctrl, Thai", "KeyX", "ป", "cut"],
  ["Ctrl, Thai", "KeyV", "อ", "paste"],
  ["Ctrl, Russian", "KeyC", "с", "copy"],
  ["Ctrl, Russian", "KeyV", "м", "paste"],
  ["Ctrl, Greek", "KeyX", "χ", "cut"],
  // other shortcuts are not the clipboard's
  ["Ctrl, Thai", "KeyA", "ฟ", undefined],
  ["Ctrl, Thai", "KeyZ", "ผ", undefined],
  ["Ctrl+Shift, Thai", "KeyV", "ฮ", undefined],
  ["Ctrl+Alt, Russian", "KeyC", "с", undefined],
  ["nothing, Thai", "KeyC", "แ", undefined],
];

describe("the clipboard keys the page does itself", () => {
  it.each(CASES)("%s %s giving %j: %s", (held, code, key, expected) => {
    vi.stubGlobal("navigator", { platform: "Linux x86_64" });
    const event = {
      code,
      key,
      ctrlKey: held.startsWith("Ctrl"),
      metaKey: false,
      shiftKey: held.includes("Shift"),
      altKey: held.includes("Alt"),
      isComposing: false,
    };
    expect(clipboardKeyOf(event)).toBe(expected);
  });

  it("leaves a key to an input method that composes", () => {
    vi.stubGlobal("navigator", { platform: "Linux x86_64" });
    const event = { code: "KeyV", key: "อ", ctrlKey: true, metaKey: false, shiftKey: false, altKey: false };
    expect(clipboardKeyOf({ ...event, isComposing: true })).toBeUndefined();
    expect(clipboardKeyOf({ ...event, isComposing: false })).toBe("paste");
  });
});
