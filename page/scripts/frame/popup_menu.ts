// Opening a menu at the mouse. A menu is a modal dialog holding one
// container of entries, each a radio input followed by its label, so that
// the mouse and the keys move one highlighted (checked) entry.
import { Disposables } from "./disposables";
import { DomUtil } from "./dom_util";

// Opens the menu modal at its natural size: the margins and the container's
// size of the last opening are cleared, so that the container is measured
// anew when it is placed.
export function openMenu(dialog: HTMLDialogElement, container: HTMLElement): void {
  for (const side of ["marginLeft", "marginRight", "marginTop", "marginBottom"] as const) dialog.style[side] = "";
  container.style.width = "";
  container.style.height = "";
  if (!dialog.open) dialog.showModal();
}

// Checks an entry and gives it the keyboard focus, so that the arrow keys
// move on from it.
export function highlightEntry(radio: HTMLInputElement): void {
  radio.checked = true;
  radio.focus({ preventScroll: true });
}

export function firstRadio(container: HTMLElement): HTMLInputElement | null {
  return container.querySelector<HTMLInputElement>('input[type="radio"]');
}

// A right click or a click that may open a menu: one on an HTML element
// that is not a dialog itself (a click on a dialog's backdrop).
export function isMenuTarget(target: EventTarget | null): target is HTMLElement {
  return DomUtil.isHTMLElement(target) && !(target instanceof HTMLDialogElement);
}

export namespace PopupMenu {
  // Opens the menu at the mouse with its first entry highlighted.
  export function show(event: MouseEvent, dialog: HTMLDialogElement, container: HTMLElement): void {
    if (!isMenuTarget(event.target)) return;
    openMenu(dialog, container);
    DomUtil.locateMenuDialog(event, dialog, container);
    const first = firstRadio(container);
    if (first !== null) highlightEntry(first);
  }

  // Wires a menu whose labels carry their command in data-command: a click
  // outside the container closes it, Enter chooses the highlighted entry,
  // and a chosen label closes the menu and hands its command to run. Gives
  // the way to unwire it.
  export function wireCommands(
    dialog: HTMLDialogElement,
    container: HTMLElement,
    run: (command: string) => void,
  ): () => void {
    const disposables = new Disposables();
    disposables.add(DomUtil.setDialogCloseOnClickOutside(dialog, container));
    disposables.add(DomUtil.addDialogSelectOnEnterKey(dialog));
    for (const label of Array.from(container.querySelectorAll("label"))) {
      const onClick = (event: MouseEvent): void => {
        event.preventDefault();
        event.stopImmediatePropagation();
        dialog.close();
        const command = label.dataset.command;
        if (command !== undefined && command !== "") run(command);
      };
      disposables.listen(label, "click", onClick);
    }
    return () => disposables.dispose();
  }
}
