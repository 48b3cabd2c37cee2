// The PFT monitor pane ("PFT Monitor"): where somebody is reading in a
// pre-formatted text. The lines above the reader's caret line, a rule, the
// caret's line and the lines below it, and a status line naming whose text
// it is. The latest view wins, whoever sent it: the own editors, a native
// member or an IPtalk member (through PftMonitorLink).
import { AppConst } from "../../frame/app_const";
import { ConfigManager } from "../../frame/config_manager";
import { Disposables } from "../../frame/disposables";
import { DomUtil } from "../../frame/dom_util";
import { KeyConst } from "../../frame/key_const";
import { L10n } from "../../frame/l10n";
import { PaneBase } from "../../frame/pane";
import { paneLook, paneRect } from "../../frame/pane_look";
import { PaneManager } from "../../frame/pane_manager";
import { PftMonitorLink, type PftMonitorRecord } from "../native/pft_monitor_link";

export const PFTMON_IDS = {
  container: "pftMon-container",
  log: "pftMon-log",
  text: "pftMon-log-text",
  above: "pftMon-above",
  state: "pftMon-state",
  stateText: "pftMon-state-text",
} as const;

// More than any pane can show: the view cuts off what does not fit, so a
// peer's endless text is cut here first and never costs more than this.
export const MAX_SHOWN_LINES = 200;
export const MAX_SHOWN_LINE_LENGTH = 1000;

// The part of a view's text that can be seen, with its line breaks made
// line feeds.
export function visiblePart(text: string): string {
  const lf = text.includes("\r") ? text.replace(/\r\n?/g, "\n") : text;
  const lines = lf.split("\n", MAX_SHOWN_LINES + 1);
  if (lines.length > MAX_SHOWN_LINES) lines.length = MAX_SHOWN_LINES;
  return lines.map(cutLine).join("\n");
}

function cutLine(line: string): string {
  if (line.length <= MAX_SHOWN_LINE_LENGTH) return line;
  // Never end with the first half of a surrogate pair.
  const end = isHighSurrogate(line.charCodeAt(MAX_SHOWN_LINE_LENGTH - 1))
    ? MAX_SHOWN_LINE_LENGTH - 1
    : MAX_SHOWN_LINE_LENGTH;
  return line.slice(0, end);
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

const { byId } = DomUtil;

function setText(element: HTMLElement | null, text: string): void {
  // Remote text: always plain text, never markup.
  if (element !== null && element.textContent !== text) element.textContent = text;
}

export class PanePftMon extends PaneBase {
  private static instance: PanePftMon | undefined;
  private readonly disposables = new Disposables();

  private constructor() {
    super(AppConst.PANE_NAME_PFTMON);
  }

  static obj(): PanePftMon {
    if (PanePftMon.instance === undefined) PanePftMon.instance = new PanePftMon();
    return PanePftMon.instance;
  }

  // Shows a view. The rule lies under the lines above; a record without
  // lines below leaves the text of the previous view in place.
  static update(record: PftMonitorRecord): void {
    const { pftAbove, pftBelow, name } = record;
    if (pftAbove !== undefined) {
      const above = visiblePart(pftAbove);
      // A last empty line still takes its height.
      setText(byId(PFTMON_IDS.above), above.endsWith("\n") ? above + " " : above);
    }
    if (pftBelow !== undefined) {
      const shown = pftAbove !== undefined && pftAbove !== "" ? pftAbove + "\n" + pftBelow : pftBelow;
      setText(byId(PFTMON_IDS.text), visiblePart(shown));
    }
    setText(byId(PFTMON_IDS.stateText), (name ?? "") + L10n.t("'s Pre-Formatted Text", "PftMon"));
  }

  static hasFocus(): boolean {
    return PanePftMon.obj().getTitlebar().classList.contains(KeyConst.TITLEBAR_FOCUS_CLASS);
  }

  // Selects the whole shown text, not the status line.
  static selectAll(): void {
    const text = byId(PFTMON_IDS.text);
    if (text !== null) window.getSelection()?.selectAllChildren(text);
  }

  // Takes the pane's name over from the frame, receives the views and
  // attaches the click that focuses the pane. Safe to call twice.
  start(): void {
    const container = byId(PFTMON_IDS.container);
    if (container === null || !this.disposables.isEmpty) return;
    PaneManager.registerPane(this);
    this.disposables.add(PftMonitorLink.register((record) => PanePftMon.update(record)));
    const onClick = () => this.focus();
    this.disposables.listen(container, "click", onClick);
  }

  stop(): void {
    this.disposables.dispose();
  }

  protected override canTakeFocus(): boolean {
    return PaneManager.obj().isShowPane(this.getContainer());
  }

  // The container takes the keyboard focus each time the pane newly has
  // the focus, so that Ctrl+A reaches the page while it is focused.
  protected override onNewlyFocused(): void {
    byId(PFTMON_IDS.container)?.focus({ preventScroll: true });
  }

  configToScreen(): void {
    const container = byId(PFTMON_IDS.container);
    if (container === null) return;
    const config = ConfigManager.get();
    DomUtil.setElementRectPercent(container, paneRect(config, "pftmon"));
    const look = paneLook(config, "pftmon");
    const ids = [PFTMON_IDS.above, PFTMON_IDS.log, PFTMON_IDS.text, PFTMON_IDS.state, PFTMON_IDS.stateText];
    for (const id of ids) {
      const element = byId(id);
      if (element === null) continue;
      Object.assign(element.style, look.font);
      // The overlay's own text stays transparent.
      if (id !== PFTMON_IDS.above) Object.assign(element.style, look.colors);
    }
    PaneManager.obj().showOrHidePane(container, config.pftmon_show);
  }
}
