import { describe, expect, it } from "vitest";
import { inputKeyAction, type InputKey, type InputKeyAction } from "../../../scripts/messaging/panes/input_keys";
import { fkeyFieldIndex } from "../../../scripts/messaging/panes/pane_fkey";

// A key as the browser reports it; modifiers written before the key name
// ("Ctrl+Shift+F8"). Function keys by their codes 112..123, digits and
// letters as on a US layout (Shift+8 is "*").
function press(spec: string, extra: Partial<InputKey> = {}): InputKey {
  const parts = spec.split("+");
  const name = parts.pop()!;
  const held = new Set(parts);
  const shifted: Record<string, string> = { "1": "!", "8": "*", "9": "(" };
  let keyCode: number;
  let key = name;
  let code = "";
  const f = /^F(\d+)$/.exec(name);
  if (f !== null) {
    keyCode = 111 + Number(f[1]);
  } else if (/^\d$/.test(name)) {
    keyCode = 48 + Number(name);
    code = `Digit${name}`;
    if (held.has("Shift")) key = shifted[name] ?? name;
  } else if (/^[A-Z]$/.test(name)) {
    keyCode = name.charCodeAt(0);
    key = held.has("Shift") ? name : name.toLowerCase();
    code = `Key${name}`;
  } else {
    keyCode = { Tab: 9, Enter: 13, Control: 17, Escape: 27, Shift: 16 }[name]!;
  }
  return {
    keyCode,
    key,
    code,
    ctrlKey: held.has("Ctrl") || name === "Control",
    metaKey: false,
    shiftKey: held.has("Shift") || name === "Shift",
    altKey: held.has("Alt"),
    isComposing: false,
    ...extra,
  };
}

type Bare = Exclude<InputKeyAction, { kind: "fkey" | "quote" }>["kind"];
const act = (kind: Bare): InputKeyAction => ({ kind });

describe("the input lines' keys", () => {
  it.each<[string, InputKeyAction]>([
    ["Tab", act("switch-line")],
    ["Shift+Tab", act("switch-line")],
    ["Ctrl+Enter", act("line-break")],
    ["Ctrl+Shift+Enter", act("line-break")],
    ["Enter", act("send")],
    ["Shift+Enter", act("send")],
    ["Escape", act("clear")],
    ["Ctrl+A", act("select-all")],
    ["Ctrl+Z", act("restore")],
    // the field's own redo
    ["Ctrl+Shift+Z", act("other")],
    ["F1", { kind: "fkey", index: 0 }],
    ["F7", { kind: "fkey", index: 6 }],
    ["Ctrl+1", { kind: "fkey", index: 0 }],
    ["Ctrl+7", { kind: "fkey", index: 6 }],
    // F10 asks for a text that is never there: consumed, nothing inserted
    ["F10", { kind: "fkey", index: 9 }],
    // F11 inserts its text instead of toggling full screen
    ["F11", { kind: "fkey", index: 10 }],
    ["F12", { kind: "fkey", index: 11 }],
    // a function key whatever else is held
    ["Ctrl+F5", { kind: "fkey", index: 4 }],
    ["F8", { kind: "quote", pair: 1 }],
    ["Ctrl+8", { kind: "quote", pair: 1 }],
    ["Shift+F8", { kind: "quote", pair: 2 }],
    ["Ctrl+Shift+8", { kind: "quote", pair: 2 }],
    ["F9", act("take-back")],
    ["Shift+F9", act("take-back")],
    ["Ctrl+9", act("take-back")],
    ["Ctrl+Shift+9", act("take-back")],
    ["Shift+F11", act("erase")],
    // no action of their own
    ["Shift+F1", act("other")],
    ["Shift+F7", act("other")],
    ["Shift+F10", act("other")],
    ["Shift+F12", act("other")],
    ["Ctrl+0", act("other")],
    ["1", act("other")],
    ["Shift+8", act("other")],
    ["A", act("other")],
    ["Shift", act("other")],
    // the page-wide focus key passes
    ["Ctrl+I", act("other")],
    // left to the field alone
    ["Control", act("ignore")],
    ["Alt+Enter", act("ignore")],
    ["Alt+F9", act("ignore")],
    ["Ctrl+Alt+A", act("ignore")],
  ])("%s: %j", (spec, action) => {
    expect(inputKeyAction(press(spec))).toEqual(action);
  });

  // A layout without Latin letters gives its own letter and key code 0;
  // the line's keys go by the key's place then.
  it.each<[string, string, string, InputKeyAction]>([
    ["Thai", "KeyA", "ฟ", act("select-all")],
    ["Thai", "KeyZ", "ผ", act("restore")],
    ["Russian", "KeyA", "ф", act("select-all")],
    ["Russian", "KeyZ", "я", act("restore")],
    ["Greek", "KeyI", "ι", act("other")],
  ])("Ctrl at %s %s (%j): %j", (_layout, code, key, action) => {
    expect(inputKeyAction(press(`Ctrl+${code.slice(3)}`, { key, code, keyCode: 0 }))).toEqual(action);
  });

  // An input method reports every key as 229 while it composes.
  it.each([
    ["the Enter that confirms a conversion", press("Enter", { keyCode: 229 })],
    ["Enter while composing", press("Enter", { isComposing: true })],
    ["F7 while composing (converts to katakana)", press("F7", { keyCode: 229, isComposing: true })],
    ["Escape while composing", press("Escape", { isComposing: true })],
    ["Tab while composing", press("Tab", { keyCode: 229 })],
  ])("leaves %s to the input method", (_name, key) => {
    expect(inputKeyAction(key)).toEqual(act("ignore"));
  });
});

describe("the function-key fields", () => {
  it("are F1 to F7, F11 and F12; no other key has one", () => {
    const fields = Array.from({ length: 14 }, (_, n) => fkeyFieldIndex(n));
    expect(fields).toEqual([-1, 0, 1, 2, 3, 4, 5, 6, -1, -1, -1, 7, 8, -1]);
  });
});
