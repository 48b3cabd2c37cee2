// The common face of the eight panes, a base class with the focus
// bookkeeping they share, and the frame's own pane, which stands in for a
// pane that has no object of its own.
import type { PaneName } from "./app_const";
import { ConfigManager } from "./config_manager";
import { DomUtil } from "./dom_util";
import { KeyConst } from "./key_const";
import { paneLook, paneRect } from "./pane_look";
import { seam } from "./seam";

export interface ContextMenuItems {
  clicked: boolean;
  items: string[];
}

export interface Pane {
  getPaneName(): PaneName;
  getContextMenuItemsIfClicked(event: MouseEvent): ContextMenuItems;
  focus(noInnerFocus?: boolean): void;
  blur(): void;
  configToScreen(): void | Promise<void>;
}

// What a pane asks of the frame that holds it. The pane manager is handed
// over at start-up.
export interface PaneFrame {
  getContainer(name: PaneName): HTMLElement;
  getTitlebar(name: PaneName): HTMLElement;
  // The pane that answers for the name now: the pane's own object, or the
  // frame's placeholder.
  getPane(name: PaneName): Pane;
  isShowPane(container: HTMLElement): boolean;
  showOrHidePane(container: HTMLElement, show: boolean): void;
  // Blurs the other panes, brings this one to the front and notes it as the
  // last focused.
  takeFocus(pane: Pane): void;
}

export const paneFrame = seam<PaneFrame>("PaneFrame");

const frame = (): PaneFrame => paneFrame.get();

export abstract class PaneBase implements Pane {
  protected constructor(private readonly paneName: PaneName) {}

  getPaneName(): PaneName {
    return this.paneName;
  }

  getContainer(): HTMLElement {
    return frame().getContainer(this.paneName);
  }

  getTitlebar(): HTMLElement {
    return frame().getTitlebar(this.paneName);
  }

  getContextMenuItemsIfClicked(event: MouseEvent): ContextMenuItems {
    const target = event.target;
    const clicked = DomUtil.isHTMLElement(target) && this.getContainer().contains(target);
    return { clicked, items: clicked ? this.contextMenuItems() : [] };
  }

  focus(noInnerFocus?: boolean): void {
    const titlebar = this.getTitlebar();
    if (!titlebar.classList.contains(KeyConst.TITLEBAR_FOCUS_CLASS)) {
      if (!this.canTakeFocus()) return;
      frame().takeFocus(this);
      titlebar.classList.add(KeyConst.TITLEBAR_FOCUS_CLASS);
      this.onNewlyFocused();
    }
    if (noInnerFocus !== true) this.focusTarget()?.focus();
  }

  blur(): void {
    this.getTitlebar().classList.remove(KeyConst.TITLEBAR_FOCUS_CLASS);
    for (const element of this.blurTargets()) element.blur();
  }

  abstract configToScreen(): void | Promise<void>;

  // Extra entries of the application menu when the pane was clicked.
  protected contextMenuItems(): string[] {
    return [];
  }

  // Where the keyboard focus goes when the pane is focused.
  protected focusTarget(): HTMLElement | null {
    return null;
  }

  // What loses the keyboard focus when the pane is blurred.
  protected blurTargets(): HTMLElement[] {
    const target = this.focusTarget();
    return target === null ? [] : [target];
  }

  protected canTakeFocus(): boolean {
    return true;
  }

  protected onNewlyFocused(): void {}
}

// The frame's pane: places the container, applies fonts and colours to
// its body and shows or hides it, from the pane's own settings keys.
export class FramePane extends PaneBase {
  constructor(paneName: PaneName) {
    super(paneName);
    // A click in the pane focuses it, as long as no pane object of its own
    // has taken the name over.
    this.getContainer().addEventListener("click", () => {
      if (frame().getPane(paneName) === this) this.focus();
    });
  }

  protected override canTakeFocus(): boolean {
    // A hidden pane takes no focus: raising it would only lower the shown
    // ones.
    return frame().isShowPane(this.getContainer());
  }

  configToScreen(): void {
    const name = this.getPaneName();
    if (name === "log") return;
    const config = ConfigManager.get();
    const container = this.getContainer();
    if (name === "main" && config.main_is_maximize) {
      DomUtil.setElementRectPercent(container, { x: 0, y: 0, width: 100, height: 100 });
    } else if (name === "input") {
      // As high as its lines.
      DomUtil.setElementRectPartPercent(container, { x: config.input_x, y: config.input_y, width: config.input_w });
      container.style.height = "";
    } else {
      DomUtil.setElementRectPercent(container, paneRect(config, name));
    }
    const look = paneLook(config, name);
    for (const body of Array.from(container.querySelectorAll<HTMLElement>(":scope > .pane-body"))) {
      Object.assign(body.style, look.font, look.colors);
    }
    frame().showOrHidePane(container, name === "main" || config[`${name}_show`]);
  }
}
