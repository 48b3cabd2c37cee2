// The frame of the panes: the top container and the hidden holder, show
// and hide, stacking order, focus bookkeeping, the window's own looks and
// title, and the manipulators that move and resize the panes.
import { AppConst, type PaneName } from "./app_const";
import { ConfigManager } from "./config_manager";
import { DomUtil } from "./dom_util";
import { ExApi } from "./ex_api";
import { L10n } from "./l10n";
import { Log } from "./log";
import { FramePane, type Pane, type PaneFrame } from "./pane";
import { PaneManipulator, type PaneManipulatorOptions } from "./pane_manipulator";
import { seam } from "./seam";

// In the order of the frame's map: it breaks ties when renumbering.
export const PANE_NAMES: readonly PaneName[] = ["main", "input", "chat", "monitor", "fkey", "pft", "pftmon", "log"];

const ELEMENT_PREFIX: Record<PaneName, string> = {
  main: "main",
  input: "input",
  chat: "chat",
  monitor: "monitor",
  fkey: "fkey",
  pft: "pft",
  pftmon: "pftMon",
  log: "log",
};

// Stacking values given when the manipulators are attached.
const INITIAL_Z: Record<PaneName, number> = {
  main: 1,
  chat: 2,
  monitor: 3,
  fkey: 4,
  pft: 5,
  pftmon: 6,
  input: 7,
  log: 0,
};

// The order in which the panes apply the settings to the screen.
const SCREEN_ORDER: readonly PaneName[] = ["main", "monitor", "input", "chat", "fkey", "pft", "pftmon"];

const PANE_SECTIONS: ReadonlySet<string> = new Set(["main", "input", "chat", "monitor", "pft", "pftmon", "fkey"]);
const WINDOW_LOOK_KEYS: ReadonlySet<string> = new Set([
  "misc_window_color_background",
  "misc_window_font_size",
  "misc_window_font_family",
]);

function zOf(element: HTMLElement): number {
  const z = parseInt(element.style.zIndex, 10);
  return Number.isNaN(z) ? 0 : z;
}

function setZ(element: HTMLElement, z: number): void {
  element.style.zIndex = String(z);
}

const { requireElement } = DomUtil;

export class PaneManager {
  private static instance: PaneManager | null = null;
  private static readonly panes = new Map<PaneName, Pane>();
  private static lastFocused: Pane | null = null;
  // The network manager supplies the channel, group and name text of the
  // window title ("" while not logged in).
  static readonly loginText = seam<() => string>("PaneManager.loginText");

  readonly topContainer: HTMLElement;
  readonly hiddenHolder: HTMLElement;
  private readonly containers = new Map<PaneName, HTMLElement>();
  private readonly titlebars = new Map<PaneName, HTMLElement>();
  private manipulators: Map<Pane, PaneManipulator> | null = null;
  private appName: string | null = null;
  private appVersion: string | null = null;

  private constructor() {
    this.topContainer = requireElement("top-container");
    this.hiddenHolder = requireElement("tavuro-container-hidden");
    for (const name of PANE_NAMES) {
      this.containers.set(name, requireElement(`${ELEMENT_PREFIX[name]}-container`));
      this.titlebars.set(name, requireElement(`${ELEMENT_PREFIX[name]}-titlebar`));
    }
  }

  static obj(): PaneManager {
    if (PaneManager.instance === null) PaneManager.instance = new PaneManager();
    return PaneManager.instance;
  }

  // A pane's own object replaces the frame's placeholder for its name.
  static registerPane(pane: Pane): void {
    PaneManager.panes.set(pane.getPaneName(), pane);
  }

  static getPane(name: PaneName): Pane {
    let pane = PaneManager.panes.get(name);
    if (pane === undefined) {
      pane = new FramePane(name);
      PaneManager.panes.set(name, pane);
    }
    return pane;
  }

  static blurAllOthers(pane: Pane): void {
    for (const name of PANE_NAMES) {
      const other = PaneManager.getPane(name);
      if (other !== pane) other.blur();
    }
  }

  static notifyFocused(pane: Pane): void {
    PaneManager.lastFocused = pane;
  }

  static getLastFocused(): Pane | null {
    return PaneManager.lastFocused;
  }

  static focusLastPane(): void {
    PaneManager.lastFocused?.focus();
  }

  static async notifyConfigUpdate(section: string, partial: Record<string, unknown>): Promise<void> {
    for (const [key, value] of Object.entries(partial)) {
      if (PANE_SECTIONS.has(section)) {
        await PaneManager.getPane(section as PaneName).configToScreen();
      } else if (section === "misc") {
        if (key === "misc_locale" && typeof value === "string") {
          L10n.setLocale(value);
          PaneManager.setLanguage();
        } else if (WINDOW_LOOK_KEYS.has(key)) {
          PaneManager.setWindowConfig();
        }
      } else {
        Log.w(`notigyConfigUpdate : unknown key [${key}]`);
      }
    }
  }

  static setWindowConfig(): void {
    const config = ConfigManager.get();
    const body = document.body;
    body.style.backgroundColor = config.misc_window_color_background;
    body.style.fontFamily = DomUtil.makeFontFamily(config.misc_window_font_family);
    body.style.fontSize = `${config.misc_window_font_size}pt`;
  }

  static setLanguage(): void {
    L10n.localizeDocument();
  }

  static async panesConfigToScreen(): Promise<void> {
    for (const name of SCREEN_ORDER) {
      await PaneManager.getPane(name).configToScreen();
    }
  }

  // The frame as the panes see it (see PaneFrame).
  static readonly frame: PaneFrame = {
    getContainer: (name) => PaneManager.obj().getContainer(name),
    getTitlebar: (name) => PaneManager.obj().getTitlebar(name),
    getPane: (name) => PaneManager.getPane(name),
    isShowPane: (container) => PaneManager.obj().isShowPane(container),
    showOrHidePane: (container, show) => PaneManager.obj().showOrHidePane(container, show),
    takeFocus: (pane) => {
      PaneManager.blurAllOthers(pane);
      PaneManager.obj().updateZIndexOnFocus(pane);
      PaneManager.notifyFocused(pane);
    },
  };

  getContainer(name: PaneName): HTMLElement {
    return this.containers.get(name)!;
  }

  getTitlebar(name: PaneName): HTMLElement {
    return this.titlebars.get(name)!;
  }

  isShowPane(container: HTMLElement): boolean {
    return container.parentElement === this.topContainer;
  }

  showPane(container: HTMLElement): void {
    if (this.isShowPane(container)) return;
    const n = this.reassignZIndexes();
    this.topContainer.appendChild(container);
    setZ(container, n + 1);
  }

  hidePane(container: HTMLElement): void {
    if (!this.isShowPane(container)) return;
    this.hiddenHolder.appendChild(container);
    setZ(container, 0);
  }

  showOrHidePane(container: HTMLElement, show: boolean): void {
    if (show) this.showPane(container);
    else this.hidePane(container);
  }

  // Brings the pane to the front; the panes above it move down one step
  // and keep their order.
  updateZIndexOnFocus(pane: Pane): void {
    const own = this.getContainer(pane.getPaneName());
    const s = zOf(own);
    if (s < 0) return;
    let highest = Number.NEGATIVE_INFINITY;
    for (const container of this.containers.values()) {
      if (container === own) continue;
      const u = zOf(container);
      if (u > s) setZ(container, u - 1);
      highest = Math.max(highest, u);
    }
    if (highest > s) setZ(own, highest);
  }

  // The shown panes get 1..n in their stacking order; returns n.
  reassignZIndexes(): number {
    const shown = [...this.containers.values()].filter((c) => this.isShowPane(c));
    shown.sort((a, b) => zOf(a) - zOf(b));
    shown.forEach((c, i) => setZ(c, i + 1));
    return shown.length;
  }

  setPanesManipulatable(): void {
    if (this.manipulators !== null) return;
    this.manipulators = new Map();
    for (const name of PANE_NAMES) {
      const pane = PaneManager.getPane(name);
      const manipulator = new PaneManipulator(
        this.getContainer(name),
        this.getTitlebar(name),
        manipulatorOptions(pane),
      );
      this.manipulators.set(pane, manipulator);
      setZ(this.getContainer(name), INITIAL_Z[name]);
      // The settings are applied before the panes become movable: a main
      // display that they maximized stays as still as one maximized later.
      if (name === AppConst.PANE_NAME_MAIN && ConfigManager.get().main_is_maximize) {
        manipulator.hideGutters();
        manipulator.disableDrag();
      }
    }
  }

  getManipulatable(pane: Pane): PaneManipulator | undefined {
    return this.manipulators?.get(pane);
  }

  async getApplicationTitle(): Promise<string> {
    if (this.appName === null) this.appName = await ExApi.getApplicationName();
    return this.appName;
  }

  async getApplicationVersion(): Promise<string> {
    if (this.appVersion === null) this.appVersion = await ExApi.getApplicationVersion();
    return this.appVersion;
  }

  async updateTitlebar(): Promise<void> {
    const app = await this.getApplicationTitle();
    const version = await this.getApplicationVersion();
    const login = PaneManager.loginText.get()();
    const title = login !== "" ? `${app} ${version} ${login}` : `${app} ${version}`;
    document.title = title;
    await ExApi.setWindowTitle(title);
  }
}

function manipulatorOptions(pane: Pane): PaneManipulatorOptions {
  const name = pane.getPaneName();
  const options: PaneManipulatorOptions = { onDragStart: () => pane.focus() };
  if (name === AppConst.PANE_NAME_LOG) return options;
  options.onDragging = (_event, position) => {
    ConfigManager.updateByObject({ [`${name}_x`]: position.left, [`${name}_y`]: position.top });
  };
  if (name === AppConst.PANE_NAME_INPUT) {
    options.resizeDirections = ["e", "w"];
    options.onResizing = (_event, r) => {
      ConfigManager.updateByObject({ input_x: r.left, input_y: r.top, input_w: r.width });
    };
  } else {
    options.onResizing = (_event, r) => {
      ConfigManager.updateByObject({
        [`${name}_x`]: r.left,
        [`${name}_y`]: r.top,
        [`${name}_w`]: r.width,
        [`${name}_h`]: r.height,
      });
    };
  }
  return options;
}
