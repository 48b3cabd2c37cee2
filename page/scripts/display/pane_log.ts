// The log pane ("Log"): everything the main display has shown in this run,
// as text to read back and copy from. It is opened from the settings
// dialog (show) on the main display's place and filled once per opening;
// what is typed into it is never kept.
import { AppConst } from "../frame/app_const";
import { ConfigManager } from "../frame/config_manager";
import { DomUtil } from "../frame/dom_util";
import { Log } from "../frame/log";
import { PaneBase } from "../frame/pane";
import { PaneManager } from "../frame/pane_manager";
import { describeThrown } from "../frame/result";
import { PaneMain } from "./pane_main";

export const LOG_IDS = {
  container: "log-container",
  close: "log-close",
  goTop: "log-go-top",
  goBottom: "log-go-bottom",
  text: "log-text-area",
} as const;

function byId(id: string): HTMLElement | null {
  return typeof document === "undefined" ? null : document.getElementById(id);
}

function textArea(): HTMLTextAreaElement | null {
  const area = byId(LOG_IDS.text);
  return area instanceof HTMLTextAreaElement ? area : null;
}

export class PaneLog extends PaneBase {
  private static instance: PaneLog | undefined;
  private readonly disposers: (() => void)[] = [];

  private constructor() {
    super(AppConst.PANE_NAME_LOG);
  }

  static obj(): PaneLog {
    if (PaneLog.instance === undefined) PaneLog.instance = new PaneLog();
    return PaneLog.instance;
  }

  // Takes the pane's name over from the frame and attaches its buttons and
  // the click that focuses it. Safe to call twice.
  start(): void {
    const container = byId(LOG_IDS.container);
    if (container === null || this.disposers.length > 0) return;
    PaneManager.registerPane(this);
    this.listen(container, "click", () => this.focus(true));
    this.listenButton(LOG_IDS.close, () => this.hide());
    this.listenButton(LOG_IDS.goTop, () => this.putCaret(() => 0));
    this.listenButton(LOG_IDS.goBottom, () => this.putCaret((area) => area.value.length));
  }

  stop(): void {
    for (const dispose of this.disposers.splice(0)) dispose();
  }

  // Opens the pane on the main display's place, in front, focused, with the
  // display log text of this moment.
  async show(): Promise<void> {
    const container = byId(LOG_IDS.container);
    if (container === null) return;
    this.configToScreen();
    PaneManager.obj().showPane(container);
    this.focus();
    const area = textArea();
    if (area === null) return;
    try {
      area.value = await PaneMain.getMainLog();
    } catch (e) {
      Log.e(`PaneLog.show : no display log : ${describeThrown(e)}`);
      return;
    }
    area.setSelectionRange(0, 0);
    area.scrollTop = 0;
  }

  hide(): void {
    const container = byId(LOG_IDS.container);
    if (container !== null) PaneManager.obj().hidePane(container);
  }

  // The main display's stored place (also while it is maximized), font and
  // colours, and its line height of the moment.
  configToScreen(): void {
    const container = byId(LOG_IDS.container);
    const area = textArea();
    if (container === null || area === null) return;
    const config = ConfigManager.get();
    DomUtil.setElementRectPercent(container, { x: config.main_x, y: config.main_y, width: config.main_w, height: config.main_h });
    area.style.fontFamily = DomUtil.makePaneFontFamily(config.main_font_family);
    area.style.fontWeight = DomUtil.makeFontWeight(config.main_font_bold);
    area.style.fontSize = `${config.main_font_size}pt`;
    area.style.color = config.main_color_text;
    area.style.backgroundColor = config.main_color_background;
    area.style.lineHeight = `${PaneMain.obj().getActualLineHeight()}%`;
  }

  protected override focusTarget(): HTMLElement | null {
    return textArea();
  }

  protected override canTakeFocus(): boolean {
    return PaneManager.obj().isShowPane(this.getContainer());
  }

  // The caret to the start or the end; leaving and re-entering the text
  // brings it into view.
  private putCaret(where: (area: HTMLTextAreaElement) => number): void {
    const area = textArea();
    if (area === null) return;
    void DomUtil.setCaretAndScrollInTextArea(area, where(area));
  }

  private listenButton(id: string, handler: () => void): void {
    const button = byId(id);
    if (button === null) return;
    // The text keeps its caret until the handler moves it.
    this.listen(button, "mousedown", (event) => event.preventDefault());
    this.listen(button, "click", handler);
  }

  private listen(target: HTMLElement, type: string, handler: (event: Event) => void): void {
    target.addEventListener(type, handler);
    this.disposers.push(() => target.removeEventListener(type, handler));
  }
}
