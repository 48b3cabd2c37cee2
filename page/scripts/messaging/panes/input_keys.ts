// What a key pressed in an input line does, decided from the key event
// alone, so that the table can be read and tested without a page. The
// input pane (pane_input.ts) carries the actions out.
import { DomUtil } from "../../frame/dom_util";
import { KeyConst } from "../../frame/key_const";
import { isShortcutKey } from "../../frame/shortcut_key";

// The parts of a key event that decide the action.
export type InputKey = Pick<
  KeyboardEvent,
  "keyCode" | "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey" | "isComposing"
>;

export type InputKeyAction =
  // left to the field alone: no action and no current-input send
  | { kind: "ignore" }
  | { kind: "switch-line" }
  | { kind: "line-break" }
  | { kind: "send" }
  | { kind: "clear" }
  | { kind: "select-all" }
  // gives the text back that a line break or a clear put aside, when there
  // is one; else the field's own undo runs
  | { kind: "restore" }
  // the function-key text of key number index + 1
  | { kind: "fkey"; index: number }
  | { kind: "quote"; pair: 1 | 2 }
  | { kind: "take-back" }
  | { kind: "erase" }
  // no action of its own
  | { kind: "other" };

const F11 = 11;
// Key numbers whose function-key text is inserted (F10 has none).
const TEXT_KEYS: ReadonlySet<number> = new Set([1, 2, 3, 4, 5, 6, 7, 10, 11, 12]);

// The first matching row of the input lines' key table.
export function inputKeyAction(key: InputKey): InputKeyAction {
  // An input method composing text owns the keys until it has finished
  // (the Enter that confirms a conversion arrives as 229, not 13).
  if (key.altKey || key.keyCode === KeyConst.KEY_CTRL || DomUtil.isKeyEventAboutIME(key as KeyboardEvent)) {
    return { kind: "ignore" };
  }
  const command = DomUtil.isCommandOrControlPressed(key);
  switch (key.keyCode) {
    case KeyConst.KEY_TAB:
      return { kind: "switch-line" };
    case KeyConst.KEY_ENTER:
      return { kind: command ? "line-break" : "send" };
    case KeyConst.KEY_ESC:
      return { kind: "clear" };
  }
  if (command && isShortcutKey(key, "a")) return { kind: "select-all" };
  if (command && !key.shiftKey && isShortcutKey(key, "z")) return { kind: "restore" };
  const n = DomUtil.getCtrlOrFKeyNumber(key as KeyboardEvent);
  if (TEXT_KEYS.has(n) && !key.shiftKey) return { kind: "fkey", index: n - 1 };
  if (n === 8) return { kind: "quote", pair: key.shiftKey ? 2 : 1 };
  if (n === 9) return { kind: "take-back" };
  if (n === F11 && key.shiftKey) return { kind: "erase" };
  return { kind: "other" };
}
