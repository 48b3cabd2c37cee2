// Ctrl+C, Ctrl+X and Ctrl+V where the web view leaves them undone. WebKitGTK
// binds them to the letters c, x and v; on a layout without Latin letters
// (Thai, Russian) those keys give the layout's own letters, and copying,
// cutting and pasting did nothing. The page does them itself then, through
// the same clipboard as its context menu, and keeps the web view from doing
// them a second time where it binds them after all.

import { DomUtil } from "./dom_util";
import { Log } from "./log";
import { describeThrown } from "./result";
import { isShortcutByPlace, shortcutKey } from "./shortcut_key";

type ClipboardKey = "copy" | "cut" | "paste";

const CLIPBOARD_KEYS: ReadonlyMap<string, ClipboardKey> = new Map([
  ["c", "copy"],
  ["x", "cut"],
  ["v", "paste"],
]);

const FIELD_EDITS: Readonly<Record<ClipboardKey, (field: HTMLInputElement | HTMLTextAreaElement) => Promise<void>>> = {
  copy: DomUtil.copyText,
  cut: DomUtil.cutText,
  paste: DomUtil.pasteText,
};

// What a key does to the clipboard of the page when the web view leaves it
// undone; undefined for any other key and for keys it does itself.
export function clipboardKeyOf(
  event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey" | "isComposing">,
): ClipboardKey | undefined {
  if (event.shiftKey || event.altKey || event.isComposing || !DomUtil.isCommandOrControlPressed(event)) {
    return undefined;
  }
  if (!isShortcutByPlace(event)) return undefined;
  return CLIPBOARD_KEYS.get(shortcutKey(event));
}

// Runs after the focused element's own handlers: a key one of them used up
// is left alone. Copy takes a text field's selection, or else the page's
// (the PFT monitor's text after Ctrl+A); cut and paste edit text fields only.
export function clipboardKeyInPage(event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  const what = clipboardKeyOf(event);
  if (what === undefined) return;
  const field = DomUtil.isEditableElement(event.target) ? event.target : undefined;
  if (field === undefined && what !== "copy") return;
  event.preventDefault();
  const done = field === undefined ? copyPageSelection() : FIELD_EDITS[what](field);
  done.catch((e: unknown) => Log.e(`clipboard key : ${what} failed : ${describeThrown(e)}`));
}

async function copyPageSelection(): Promise<void> {
  const text = window.getSelection()?.toString() ?? "";
  if (text !== "") await DomUtil.clipboard.get().writeText(text);
}
