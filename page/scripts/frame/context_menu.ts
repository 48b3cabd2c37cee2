// The application menu "app-context-menu", which replaces the browser's
// context menu everywhere on the page: the settings dialog at the clicked
// pane's section, the editing entries of the clicked text field or full
// screen, and the extra entries the clicked pane asks for. Also the
// full-screen switch that F11 reaches.
import type { PaneName } from "./app_const";
import { DomUtil } from "./dom_util";
import { ExApi } from "./ex_api";
import { Log } from "./log";
import { PaneManager } from "./pane_manager";
import { firstRadio, highlightEntry, isMenuTarget, openMenu } from "./popup_menu";
import { describeThrown } from "./result";
import { seam } from "./seam";

type TextField = HTMLInputElement | HTMLTextAreaElement;

// What the menu reaches outside the frame. Handed over at start-up.
export interface ContextMenuPeers {
  // Opens the settings dialog at the section of the pane; the empty text
  // opens the general section.
  showSettings(paneName: string): void;
  // The member monitor's row moves, on the row it answered the request for.
  moveMonitorRowUp(): void;
  moveMonitorRowDown(): void;
  // The main display's title bar and border, given up in full screen.
  mainPane: {
    hideTitleBar(): void;
    showTitleBar(): void;
    expandScrollView(): void;
    restoreScrollView(): void;
  };
}

export const CONTEXT_MENU_IDS = {
  dialog: "app-context-menu",
  container: "app-context-menu-container",
  topContainer: "top-container",
} as const;

// Asked in this order whether the right click was theirs; the log pane is
// not asked, so a click there opens the general section.
const ASKED_PANES: readonly PaneName[] = ["main", "input", "monitor", "chat", "pft", "pftmon", "fkey"];

const NO_EDIT_CLASS = "noedit";
const ADDITIONAL_CLASS = "additional";
const ADDITIONAL_ENTRY_CLASS = "context-menu-additional";
const HIDDEN_ENTRY_CLASS = "context-menu-hide";

// "context-menu-monitor-row-up-container" is the entry that the request
// "monitor-row-up" shows.
const ADDITIONAL_NAME = /^context-menu-(.+)-container$/;

interface Request {
  // The clicked pane's name, "" outside every asked pane.
  pane: string;
  element: TextField | null;
  additional: readonly string[];
}

const { requireElement } = DomUtil;

export class ContextMenu {
  private static instance: ContextMenu | null = null;
  static readonly peers = seam<ContextMenuPeers>("ContextMenu.peers");

  private readonly dialog: HTMLDialogElement;
  private readonly container: HTMLElement;
  private readonly additionalEntries: { name: string; block: HTMLElement }[] = [];
  private request: Request | null = null;
  private started = false;
  // One switch at a time: each reads the window's state that the one
  // before it left.
  private fullscreenSwitch: Promise<void> = Promise.resolve();

  static obj(): ContextMenu {
    ContextMenu.instance ??= new ContextMenu();
    return ContextMenu.instance;
  }

  private constructor() {
    this.dialog = requireElement(CONTEXT_MENU_IDS.dialog, HTMLDialogElement);
    this.container = requireElement(CONTEXT_MENU_IDS.container);
    for (const block of Array.from(this.container.querySelectorAll<HTMLElement>(`div.${ADDITIONAL_ENTRY_CLASS}`))) {
      const name = ADDITIONAL_NAME.exec(block.id)?.[1];
      if (name !== undefined) this.additionalEntries.push({ name, block });
    }
  }

  // Takes the page's context-menu event over and wires the entries. Safe
  // to call twice.
  start(): void {
    if (this.started) return;
    this.started = true;
    document.addEventListener("contextmenu", (event) => {
      event.preventDefault();
      this.showContextMenu(event);
    });
    DomUtil.setDialogCloseOnClickOutside(this.dialog, this.container);
    DomUtil.addDialogSelectOnEnterKey(this.dialog);
    for (const radio of Array.from(this.container.querySelectorAll<HTMLInputElement>('input[type="radio"]'))) {
      const label = radio.nextElementSibling;
      if (!(label instanceof HTMLLabelElement)) continue;
      // The highlight follows the mouse.
      label.addEventListener("mousemove", () => {
        if (!radio.checked || document.activeElement !== radio) highlightEntry(radio);
      });
      label.addEventListener("click", (event) => {
        event.preventDefault();
        event.stopImmediatePropagation();
        this.choose(radio.value);
      });
    }
  }

  // Opens the menu at the mouse for the place right-clicked; a right click
  // while the menu is open only closes it.
  showContextMenu(event: MouseEvent): void {
    if (this.dialog.open) {
      this.dialog.close();
      return;
    }
    const target = event.target;
    if (!DomUtil.isHTMLElement(target)) {
      const kind = target === null ? "null" : (target.constructor?.name ?? typeof target);
      Log.e(`event target (${kind}) is null or non-HTMLElement`);
      return;
    }
    if (!isMenuTarget(target)) return;
    this.request = { ...ContextMenu.askPanes(event), element: DomUtil.isEditableElement(target) ? target : null };

    openMenu(this.dialog, this.container);
    const editable = this.request.element !== null && !this.request.element.readOnly;
    this.container.classList.toggle(NO_EDIT_CLASS, !editable);
    const requested = new Set(this.request.additional);
    let anyShown = false;
    for (const { name, block } of this.additionalEntries) {
      const shown = requested.has(name);
      block.classList.toggle(HIDDEN_ENTRY_CLASS, !shown);
      anyShown ||= shown;
    }
    this.container.classList.toggle(ADDITIONAL_CLASS, anyShown);
    DomUtil.locateMenuDialog(event, this.dialog, this.container);
    const first = firstRadio(this.container);
    if (first !== null) highlightEntry(first);
  }

  // Forgets the request and closes the menu.
  hideContextMenu(): void {
    this.request = null;
    if (this.dialog.open) this.dialog.close();
  }

  // Enters or leaves full screen. In full screen the main display gives up
  // its title bar and border, and the panes keep the size and place on the
  // screen that the window had.
  toggleFullscreen(): Promise<void> {
    this.fullscreenSwitch = this.fullscreenSwitch.then(
      () => this.switchFullscreen(),
      () => this.switchFullscreen(),
    );
    return this.fullscreenSwitch;
  }

  private static askPanes(event: MouseEvent): Omit<Request, "element"> {
    for (const name of ASKED_PANES) {
      const answer = PaneManager.getPane(name).getContextMenuItemsIfClicked(event);
      if (answer.clicked) return { pane: name, additional: answer.items };
    }
    return { pane: "", additional: [] };
  }

  private choose(value: string): void {
    const request = this.request;
    this.hideContextMenu();
    if (request === null) return;
    const peers = ContextMenu.peers.get();
    const field = request.element;
    const edit = (name: string, action: (field: TextField) => void | Promise<void>): void => {
      if (field === null) return;
      Promise.resolve(action(field)).catch((e: unknown) =>
        Log.e(`ContextMenu : ${name} failed : ${describeThrown(e)}`),
      );
    };
    switch (value) {
      case "Config":
        return peers.showSettings(request.pane);
      case "Cut":
        return edit(value, DomUtil.cutText);
      case "Copy":
        return edit(value, DomUtil.copyText);
      case "Paste":
        return edit(value, DomUtil.pasteText);
      case "SelectAll":
        return edit(value, DomUtil.selectAllText);
      case "Delete":
        return edit(value, DomUtil.deleteText);
      case "FullScreen":
        void this.toggleFullscreen();
        return;
      case "MonitorRowUp":
        return peers.moveMonitorRowUp();
      case "MonitorRowDown":
        return peers.moveMonitorRowDown();
      default:
        Log.w(`ContextMenu : unknown entry [${value}]`);
    }
  }

  private async switchFullscreen(): Promise<void> {
    const main = ContextMenu.peers.get().mainPane;
    const top = requireElement(CONTEXT_MENU_IDS.topContainer).style;
    const place = (width: string, height: string, left: string, topEdge: string): void => {
      top.width = width;
      top.height = height;
      top.left = left;
      top.top = topEdge;
    };
    try {
      if (await ExApi.isFullscreen()) {
        await ExApi.unsetFullscreen();
        main.showTitleBar();
        main.restoreScrollView();
        place("100%", "100%", "0", "0");
        return;
      }
      const rect = await ExApi.getWindowOuterLogicalRectangle();
      const maximized = await ExApi.isMaximized();
      main.hideTitleBar();
      main.expandScrollView();
      try {
        await ExApi.setFullscreen();
      } catch (e) {
        // Still a window: the main display keeps its title bar.
        main.showTitleBar();
        main.restoreScrollView();
        throw e;
      }
      if (maximized) place("100%", "100%", "0", "0");
      else place(`${rect.w}px`, `${rect.h}px`, `${rect.x}px`, `${rect.y}px`);
    } catch (e) {
      Log.e(`ContextMenu.toggleFullscreen : ${describeThrown(e)}`);
    }
  }
}
