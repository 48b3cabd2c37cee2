// The pre-formatted text pane's menu "popup-menu-pft", opened by the pane's
// menu button at the mouse. The pane carries the chosen command out and
// then takes the focus; in this menu only the keys move the highlight.
import { Log } from "./log";
import { PopupMenu } from "./popup_menu";

// What the menu asks of the pane. execCommand resolves true when the
// command keeps the keyboard focus for itself (the find box), and the pane
// then takes the focus without giving it to its editor.
export interface PftMenuCommands {
  execCommand(command: string): Promise<boolean>;
  focus(noInnerFocus?: boolean): void;
}

export const PFT_MENU_IDS = {
  dialog: "popup-menu-pft",
  container: "popup-menu-pft-container",
  button: "pft-menu",
} as const;

export namespace PftMenu {
  // Wires the menu button and the menu; gives the way to unwire them.
  export function start(pane: PftMenuCommands): () => void {
    const dialog = document.getElementById(PFT_MENU_IDS.dialog) as HTMLDialogElement | null;
    const container = document.getElementById(PFT_MENU_IDS.container);
    const button = document.getElementById(PFT_MENU_IDS.button);
    if (dialog === null || container === null || button === null) {
      throw new Error("PftMenu : the menu or its button is missing from the page");
    }
    const onButton = (event: MouseEvent): void => PopupMenu.show(event, dialog, container);
    button.addEventListener("click", onButton);
    const unwire = PopupMenu.wireCommands(dialog, container, (command) => {
      pane
        .execCommand(command)
        .then((keepsFocus) => pane.focus(keepsFocus))
        .catch((e: unknown) => Log.e(`PftMenu : ${command} failed : ${e instanceof Error ? e.message : String(e)}`));
    });
    return () => {
      button.removeEventListener("click", onButton);
      unwire();
    };
  }
}
