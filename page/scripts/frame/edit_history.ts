// The browser's undo history of the page's text fields, ended when a line
// has gone out. WebKit keeps every undo step of a page for as long as the
// page lives, in the page's process and in the program's: each caption
// typed into an input line left one behind, with the text it typed and the
// nodes it touched, for the whole session. Loading a frame of the page anew
// ends the undo history of the whole page, so a hidden empty frame is
// loaded again each time.

import { DomUtil } from "./dom_util";
import { isShortcutKey } from "./shortcut_key";

let frame: HTMLIFrameElement | undefined;

// Ends the undo history of every text field of the page: Ctrl+Z then has
// nothing to take back until the next edit. The keys' records go too.
export function endEditHistory(): void {
  if (typeof document === "undefined") return;
  endKeyRecords();
  if (frame === undefined || !frame.isConnected) {
    frame = document.createElement("iframe");
    frame.hidden = true;
    frame.tabIndex = -1;
    frame.setAttribute("aria-hidden", "true");
    document.body.appendChild(frame);
  }
  frame.contentWindow?.location.replace("about:blank");
}

// WebKit's part in the program keeps a record of every key press and
// release that it hands to the page, for as long as the page lives: some
// 150 bytes a key, 20 MB over three hours of typing. It drops them all when
// the page asks for a window while it handles a key, and the program checks
// that gesture (it never opens the window). So the page asks whenever a line
// goes out, while the key that sends it is handled.
export function endKeyRecords(): void {
  if (typeof window !== "undefined") window.open("about:blank");
}

// A Ctrl+Z that no handler of the page used up, in a text field: the
// field's own undo. WebKitGTK binds no key to the browser's undo, so the key
// did nothing there.
export function undoInTextField(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.shiftKey || event.altKey || !isShortcutKey(event, "z")) return;
  if (!DomUtil.isEditableElement(event.target)) return;
  event.preventDefault();
  document.execCommand("undo");
}
