// What a drag from outside the page may drop: text into a text field, and
// nothing anywhere else. Left to the web view, a link or a file dropped on
// the window would replace the program's page with the one it names, and
// the session with it. The host refuses such a navigation; the page takes
// the drop off the web view's hands before it gets that far, so that
// nothing starts loading and the pointer shows that nothing can be dropped.
// The page's own drags (panes, gutters, columns) have already taken their
// drag-over events when these handlers see them, on the window.

import { Disposables } from "./disposables";
import { DomUtil } from "./dom_util";

// Whether the web view's own drop may run: text into a text field. A file
// there would give the field its path.
export function mayDropIntoField(target: EventTarget | null, types: readonly string[]): boolean {
  return DomUtil.isEditableElement(target) && types.includes("text/plain") && !types.includes("Files");
}

function typesOf(event: DragEvent): string[] {
  return Array.from(event.dataTransfer?.types ?? []);
}

function refuseDragOver(event: DragEvent): void {
  if (event.defaultPrevented || mayDropIntoField(event.target, typesOf(event))) return;
  event.preventDefault();
  if (event.dataTransfer !== null) event.dataTransfer.dropEffect = "none";
}

function refuseDrop(event: DragEvent): void {
  if (event.defaultPrevented || mayDropIntoField(event.target, typesOf(event))) return;
  event.preventDefault();
}

// Installs the handlers on the window; gives what removes them.
export function guardDrops(win: Window): () => void {
  const listeners = new Disposables();
  for (const type of ["dragenter", "dragover"]) listeners.listen(win, type, (e) => refuseDragOver(e as DragEvent));
  listeners.listen(win, "drop", (e) => refuseDrop(e as DragEvent));
  return () => listeners.dispose();
}
