import { describe, expect, it } from "vitest";
import { shortcutKey } from "../../scripts/frame/shortcut_key";

// [layout, the key's place (event.code), what the layout gives there
// (event.key, with Ctrl and as Shift makes it), the shortcut it must be]
const CASES: [string, string, string, string][] = [
  ["US", "KeyY", "y", "y"],
  ["US", "KeyL", "l", "l"],
  ["US, Ctrl+Shift", "KeyZ", "Z", "z"],
  ["US", "ArrowDown", "ArrowDown", "arrowdown"],
  ["US", "Digit3", "3", "3"],
  // Kedmanee: vowel signs and tone marks as much as consonants
  ["Thai", "KeyY", "ั", "y"],
  ["Thai", "KeyL", "ส", "l"],
  ["Thai", "KeyA", "ฟ", "a"],
  ["Thai", "KeyH", "้", "h"],
  ["Thai", "KeyQ", "ๆ", "q"],
  ["Thai, Ctrl+Shift", "KeyY", "ํ", "y"],
  ["Thai, Ctrl+Shift", "KeyQ", "๐", "q"],
  // an ASCII sign on a letter's place stays that sign
  ["Thai, Ctrl+Shift", "KeyZ", "(", "("],
  ["Thai", "Digit1", "ๅ", "ๅ"],
  ["Russian", "KeyY", "н", "y"],
  ["Russian", "KeyD", "в", "d"],
  ["Russian, Ctrl+Shift", "KeyZ", "Я", "z"],
  // outside the letter block the layout's own letter stays
  ["Russian", "Comma", "б", "б"],
  ["Greek", "KeyL", "λ", "l"],
  ["Greek", "KeyW", "ς", "w"],
  ["Greek", "KeyQ", ";", ";"],
  // Latin layouts keep the letter printed on the key
  ["AZERTY", "KeyQ", "a", "a"],
  ["AZERTY", "KeyA", "q", "q"],
  ["AZERTY", "KeyW", "z", "z"],
  ["AZERTY", "KeyM", ",", ","],
  ["AZERTY", "Semicolon", "m", "m"],
  ["Dvorak", "KeyY", "f", "f"],
  ["Dvorak", "Slash", "z", "z"],
  ["Dvorak", "KeyZ", ";", ";"],
  ["Dvorak", "KeyL", "p", "p"],
  ["Turkish", "KeyI", "ı", "ı"],
  ["German", "KeyY", "z", "z"],
  ["Czech", "Digit2", "ě", "ě"],
  // a key the web view could not name
  ["any", "KeyD", "Unidentified", "d"],
  ["any", "KeyD", "", "d"],
  ["any", "F5", "F5", "f5"],
];

describe("the key a shortcut names", () => {
  it.each(CASES)("%s %s giving %j is %j", (_layout, code, key, expected) => {
    expect(shortcutKey({ code, key })).toBe(expected);
  });
});
