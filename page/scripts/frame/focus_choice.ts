// Whether the note-taker has put the keyboard somewhere since a moment. A
// step that ends long after it began (a log-in takes seconds on a busy
// machine) gives a pane the focus at its end only when nothing was chosen
// meanwhile: the keys typed into the field chosen would otherwise land in
// another one, the input line, say, and go out as a caption.
import { DomUtil } from "./dom_util";
import type { Pane } from "./pane";
import { PaneManager } from "./pane_manager";

export interface FocusMark {
  presses: number;
  pane: Pane | null;
}

// The note-taker's presses of a mouse button in the page so far.
let presses = 0;

export namespace FocusChoice {
  // Counts the presses, before any handler of the page: a press moves the
  // keyboard into the field under it at once, while the click that focuses
  // the field's pane comes only with the release.
  export function watch(target: Document): () => void {
    const onPress = (event: Event) => {
      if (event.isTrusted) presses++;
    };
    target.addEventListener("mousedown", onPress, true);
    return () => target.removeEventListener("mousedown", onPress, true);
  }

  export function mark(): FocusMark {
    return { presses, pane: PaneManager.getLastFocused() };
  }

  // Chosen: a press since the mark, a pane focused since (a click, or a key
  // such as Ctrl+R), or the keyboard in a text field of the page (not of a
  // dialog), however it got there.
  export function chosenSince(mark: FocusMark): boolean {
    if (presses !== mark.presses || PaneManager.getLastFocused() !== mark.pane) return true;
    const active = typeof document === "undefined" ? null : document.activeElement;
    return DomUtil.isEditableElement(active) && active.closest("dialog") === null;
  }
}
