// The member monitor pane ("Input Monitor"): the table of the other members,
// with each one's name, the end of what it is typing, whether a member of
// the own protocol is still heard from, and its address. The receivers
// enter and update the members; the IPtalk senders read the IPtalk members'
// addresses from here. The pane itself sends nothing.
import { AppConst } from "../../frame/app_const";
import { ColumnResizer } from "../../frame/column_resizer";
import { ConfigManager } from "../../frame/config_manager";
import { Disposables } from "../../frame/disposables";
import { DomUtil } from "../../frame/dom_util";
import { L10n } from "../../frame/l10n";
import { Log } from "../../frame/log";
import { PaneBase, type ContextMenuItems } from "../../frame/pane";
import { paneLook, paneRect } from "../../frame/pane_look";
import { PaneManager } from "../../frame/pane_manager";
import {
  complementsText,
  MemberList,
  memberStateNumber,
  memberStateText,
  rowMoveItems,
  type MemberRecord,
  type MemberUpdateResult,
} from "../net/member_list";
import { NativeConst } from "../net/native_const";
import { PftMonitorLink } from "../native/pft_monitor_link";

export type { MemberRecord, MemberUpdateResult } from "../net/member_list";

export const MONITOR_IDS = {
  container: "monitor-container",
  body: "monitor-body",
  table: "monitor-table",
  headerName: "monitor-header-name",
  headerInputCell: "monitor-td-header-input",
  fontChecker: "monitor-font-checker",
} as const;

const STATE_REFRESH_PERIOD = 1000;
const CELL_NAME = 0;
const CELL_INPUT = 1;
const CELL_STATE = 2;
const CELL_IP = 3;
const N_CELLS = 4;
const COLUMN_WIDTH_KEYS = [
  "monitor_column_name_width",
  "monitor_column_input_width",
  "monitor_column_state_width",
  "monitor_column_ip_width",
] as const;
const PFT_VIEW_TYPES: ReadonlySet<string> = new Set([NativeConst.TYPE_PFT_ABOVE, NativeConst.TYPE_PFT_BELOW]);

// At most this many widths are measured in search of the longest tail.
export const MAX_TAIL_PROBES = 10;
// Characters whose widths are kept at once: the kana and the kanji of a long
// session, and a bound whatever the members type.
const MAX_MEASURED_CHARS = 4096;
const MAX_SETTLE_STEPS = 8;
// A text whose characters' widths add up to at most this share of the
// column fits it as it is: what kerning and shaping change in a text's
// width is far less.
const SURE_FIT = 0.8;

// The start index of the longest tail of `text` that is at most `available`
// pixels wide. Only the last `available` characters are searched: at a pixel
// or more per character no longer tail fits (characters of no width, such as
// combining marks, can only make the tail shown shorter than it might be).
// So a huge text costs no more than a short one, and the probes reach the
// exact start.
export function longestFittingTailStart(text: string, available: number, measure: (text: string) => number): number {
  if (available <= 0) return 0;
  const offset = Math.max(0, text.length - Math.max(1, Math.ceil(available)));
  const candidate = text.slice(offset);
  if (measure(candidate) <= available) return offset;
  let low = 0;
  let high = candidate.length - 1;
  let probe = Math.trunc(candidate.length / 2);
  for (let i = 0; i < MAX_TAIL_PROBES; i++) {
    if (measure(candidate.slice(probe)) > available) low = probe;
    else high = probe;
    if (high - low <= 1) break;
    probe = Math.trunc((low + high) / 2);
  }
  let start = offset + high;
  // Never begin with the second half of a surrogate pair.
  if (isLowSurrogate(text.charCodeAt(start)) && start < text.length - 1) start++;
  return start;
}

// Moves a start found by estimated widths to the longest tail that the
// measured width lets fit, a code point at a time (a few steps at most).
export function settleTailStart(
  text: string,
  available: number,
  start: number,
  measure: (text: string) => number,
): number {
  const back = (i: number) => (i >= 2 && isLowSurrogate(text.charCodeAt(i - 1)) ? i - 2 : i - 1);
  const ahead = (i: number) => (isLowSurrogate(text.charCodeAt(i + 1)) ? i + 2 : i + 1);
  let s = start;
  for (let step = 0; step < MAX_SETTLE_STEPS && s < text.length && measure(text.slice(s)) > available; step++)
    s = ahead(s);
  for (let step = 0; step < MAX_SETTLE_STEPS && s > 0 && measure(text.slice(back(s))) <= available; step++) s = back(s);
  return s;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

const { byId } = DomUtil;

const INPUT_BOX_CLASS = "monitor-input";

function inputBox(cell: HTMLElement): HTMLElement {
  const box = cell.firstElementChild;
  return box instanceof HTMLElement ? box : cell;
}

// Remote text: always plain text, never markup. A cell's one text node
// takes the new text in place, so that the cell keeps its boxes.
function setText(element: HTMLElement, text: string): void {
  if (element.textContent === text) return;
  const only = element.firstChild;
  if (only !== null && only === element.lastChild && only.nodeType === Node.TEXT_NODE) (only as Text).data = text;
  else element.textContent = text;
}

export class PaneMonitor extends PaneBase {
  private static instance: PaneMonitor | undefined;

  private readonly list = new MemberList();
  private readonly disposables = new Disposables();
  private resizer: ColumnResizer | undefined;
  private rowHeight = "";
  // The whole input text that each input cell shows the end of.
  private readonly drawnInputs = new WeakMap<HTMLElement, string>();
  // Widths of single characters in the table's font, each measured once:
  // their sums estimate the widths of the tails.
  private readonly charWidths = new Map<string, number>();
  // Where texts are measured, and the font it was given (made anew once the
  // settings are applied); null where the page has no canvas.
  private canvas: CanvasRenderingContext2D | null | undefined;
  private canvasFont = "";
  // The input column's content width, kept while the column is watched
  // and read again once it or the font changed: read for each new input,
  // it would lay the page out then.
  private inputWidth: number | undefined;
  private watchingWidth = false;
  // The row the context menu was last opened over, while it offers a move.
  private contextRow = -1;

  private constructor() {
    super(AppConst.PANE_NAME_MONITOR);
  }

  static obj(): PaneMonitor {
    if (PaneMonitor.instance === undefined) PaneMonitor.instance = new PaneMonitor();
    return PaneMonitor.instance;
  }

  // ---- the member list, for the receivers and senders ----

  static update(record: MemberRecord | undefined, type: string): MemberUpdateResult {
    return PaneMonitor.obj().update(record, type);
  }

  // True when a member was removed.
  static remove(ip: string): boolean {
    const pane = PaneMonitor.obj();
    if (!pane.list.remove(ip)) return false;
    pane.redrawTable();
    return true;
  }

  static clear(): void {
    const pane = PaneMonitor.obj();
    pane.list.clear();
    pane.redrawTable();
  }

  static hasMember(ip: string): boolean {
    return PaneMonitor.obj().list.find(ip) !== undefined;
  }

  static getMemberClone(ip: string): MemberRecord | undefined {
    const m = PaneMonitor.obj().list.find(ip);
    return m === undefined ? undefined : { ...m };
  }

  // The live records, in list order: the order in which they are sent to.
  static getAllIptalkMember(): MemberRecord[] {
    return PaneMonitor.obj().list.iptalkMembers();
  }

  static increasePacketReceiveCount(ip: string, n: number): void {
    const pane = PaneMonitor.obj();
    if (pane.list.addReceived(ip, n)) pane.refreshStates();
  }

  static increasePacketLossCount(ip: string, n: number): void {
    const pane = PaneMonitor.obj();
    if (pane.list.addLost(ip, n)) pane.refreshStates();
  }

  // The row moves of the application menu, on the row it was opened over.
  static moveRowUpByContextMenu(): void {
    const pane = PaneMonitor.obj();
    const n = pane.contextRow;
    if (n > 1 && n < pane.list.length + 1 && pane.list.move(n - 1, n - 2)) pane.redrawTable();
  }

  static moveRowDownByContextMenu(): void {
    const pane = PaneMonitor.obj();
    const n = pane.contextRow;
    if (n > 0 && n < pane.list.length && pane.list.move(n - 1, n)) pane.redrawTable();
  }

  private update(record: MemberRecord | undefined, type: string): MemberUpdateResult {
    const { result, member } = this.list.update(record, type);
    if (result === "new") {
      this.redrawTable();
    } else if (member !== undefined && record !== undefined) {
      this.drawRow(this.list.indexOf(member), member, record);
      // The merged record: a view of one side keeps the other side shown.
      if (result === "modify" && PFT_VIEW_TYPES.has(type)) PftMonitorLink.update(member);
    }
    return result;
  }

  // ---- the pane ----

  // Takes the pane's name over from the frame and attaches the click
  // handler, the state refresh and the watch on the input column's width.
  // Safe to call twice.
  start(): void {
    const container = byId(MONITOR_IDS.container);
    if (container === null || !this.disposables.isEmpty) return;
    PaneManager.registerPane(this);
    const onClick = () => this.focus();
    this.disposables.listen(container, "click", onClick);
    const timer = setInterval(() => this.refreshStates(), STATE_REFRESH_PERIOD);
    this.disposables.add(() => clearInterval(timer));
    const header = byId(MONITOR_IDS.headerInputCell);
    if (header !== null && typeof ResizeObserver !== "undefined") {
      let width = -1;
      const observer = new ResizeObserver(() => {
        const now = DomUtil.getWidth(header);
        if (now === width) return;
        width = now;
        this.inputWidth = undefined;
        this.redrawInputs();
      });
      observer.observe(header);
      this.watchingWidth = true;
      this.disposables.add(() => {
        observer.disconnect();
        this.watchingWidth = false;
        this.inputWidth = undefined;
      });
    }
    // A column's width and its header's text (another language) change the fit.
    const headers = this.table()?.rows[0];
    if (headers !== undefined && typeof ResizeObserver !== "undefined") {
      const observer = new ResizeObserver(() => this.fitHeaders());
      for (const cell of Array.from(headers.cells)) {
        observer.observe(cell);
        if (cell.firstElementChild !== null) observer.observe(cell.firstElementChild);
      }
      this.disposables.add(() => observer.disconnect());
    }
  }

  // Detaches what start attached.
  stop(): void {
    this.disposables.dispose();
  }

  protected override canTakeFocus(): boolean {
    return PaneManager.obj().isShowPane(this.getContainer());
  }

  // Besides the answer of every pane, the row moves possible on the member
  // row under the mouse.
  override getContextMenuItemsIfClicked(event: MouseEvent): ContextMenuItems {
    const { clicked } = super.getContextMenuItemsIfClicked(event);
    this.contextRow = -1;
    if (!clicked) return { clicked, items: [] };
    const row = this.rowAt(event.clientX, event.clientY);
    const items = rowMoveItems(row, this.list.length + 1);
    if (items.length > 0) this.contextRow = row;
    return { clicked, items };
  }

  configToScreen(): void {
    const config = ConfigManager.get();
    const container = byId(MONITOR_IDS.container);
    const body = byId(MONITOR_IDS.body);
    const table = this.table();
    if (container === null || body === null || table === null) return;
    DomUtil.setElementRectPercent(container, paneRect(config, "monitor"));
    const look = paneLook(config, "monitor");
    for (const element of [table, byId(MONITOR_IDS.fontChecker)]) {
      if (element !== null) Object.assign(element.style, look.font);
    }
    table.style.color = look.colors.color;
    body.style.backgroundColor = look.colors.backgroundColor;

    if (this.resizer === undefined) {
      this.resizer = new ColumnResizer(table);
      this.resizer.setResizeEvent((widths) => this.storeColumnWidths(widths));
    }
    try {
      this.resizer.registerResizable(COLUMN_WIDTH_KEYS.map((key) => config[key]));
    } catch {
      // Logged by the resizer; the table keeps its columns.
    }

    PaneManager.obj().showOrHidePane(container, config.monitor_show);
    // Measured once shown: the rows of a hidden table have no height.
    const headerText = byId(MONITOR_IDS.headerName);
    if (headerText !== null && config.monitor_show) {
      this.rowHeight = `${headerText.getBoundingClientRect().height + 2}px`;
      for (const row of Array.from(table.rows)) row.style.height = this.rowHeight;
    }
    // The font may have changed.
    this.charWidths.clear();
    this.canvasFont = "";
    this.inputWidth = undefined;
    this.redrawInputs();
    this.refreshStates();
    this.fitHeaders();
  }

  // A header wider than its column at the table's font is drawn smaller, so
  // that it shows whole; the column keeps its width.
  private fitHeaders(): void {
    const headers = this.table()?.rows[0];
    if (headers === undefined) return;
    for (const cell of Array.from(headers.cells)) {
      const text = cell.firstElementChild;
      if (!(text instanceof HTMLElement)) continue;
      text.style.fontSize = "";
      const need = text.getBoundingClientRect().width;
      const room = cell.clientWidth;
      if (need > room) text.style.fontSize = `${Math.floor((1000 * room) / need) / 10}%`;
    }
  }

  private storeColumnWidths(widths: number[]): void {
    if (widths.length !== COLUMN_WIDTH_KEYS.length) {
      Log.w(`PaneMonitor : ColumnResizer sent an array of wrong length(${widths.length}, not 4) in resize event.`);
      return;
    }
    const partial: Record<string, number> = {};
    COLUMN_WIDTH_KEYS.forEach((key, i) => {
      partial[key] = widths[i]!;
    });
    ConfigManager.updateByObject(partial);
  }

  // ---- drawing ----

  private table(): HTMLTableElement | null {
    const table = byId(MONITOR_IDS.table);
    return table !== null && table instanceof HTMLTableElement ? table : null;
  }

  // Row i + 1 shows list entry i: every data row is made again.
  private redrawTable(): void {
    const table = this.table();
    if (table === null) return;
    while (table.rows.length > 1) table.deleteRow(-1);
    this.list.entries().forEach((member, i) => {
      const row = table.insertRow(-1);
      if (this.rowHeight !== "") row.style.height = this.rowHeight;
      for (let c = 0; c < N_CELLS; c++) row.insertCell(-1);
      // The input changes with every keystroke of the member: in a box of its
      // own, whose layout stays inside it, the table is not laid out anew.
      row.cells[CELL_INPUT]!.appendChild(document.createElement("div")).className = INPUT_BOX_CLASS;
      this.drawRow(i, member, member);
    });
    this.refreshStates();
  }

  // Draws the cells of entry i from its stored record, those of name and
  // input only when the message (`carried`) had them. The state cell is the
  // state refresh's.
  private drawRow(i: number, member: MemberRecord, carried: MemberRecord): void {
    const cells = this.table()?.rows[i + 1]?.cells;
    if (cells === undefined) return;
    if (carried.name !== undefined) setText(cells[CELL_NAME]!, member.name === "" ? member.ip : (member.name ?? ""));
    if (carried.input !== undefined) this.drawInput(inputBox(cells[CELL_INPUT]!), member.input ?? "");
    setText(cells[CELL_IP]!, member.ip);
  }

  // Fits the end of the text into the cell. The same text again (a typed
  // character sends the member's input twice, before and after it) leaves
  // the cell as it is, unless the column or the font changed (`again`).
  private drawInput(cell: HTMLElement, text: string, again = false): void {
    if (!again && this.drawnInputs.get(cell) === text) return;
    this.drawnInputs.set(cell, text);
    const checker = byId(MONITOR_IDS.fontChecker);
    const available = this.inputColumnWidth();
    if (checker === null || available <= 0) {
      setText(cell, text);
      return;
    }
    const measure = this.measurer(checker);
    if (measure === undefined) {
      setText(cell, text);
      return;
    }
    const estimate = (part: string): number => {
      let width = 0;
      for (const ch of part) width += this.charWidth(measure, ch);
      return width;
    };
    // No longer than the column has pixels: an estimate costs no more then.
    if (text.length <= available && estimate(text) <= available * SURE_FIT) {
      setText(cell, text);
      return;
    }
    // The sum of the characters' widths finds the tail within a character
    // or two of the longest that fits; the text itself, measured, settles it.
    setText(
      cell,
      text.slice(settleTailStart(text, available, longestFittingTailStart(text, available, estimate), measure)),
    );
  }

  private inputColumnWidth(): number {
    if (this.inputWidth !== undefined) return this.inputWidth;
    const width = DomUtil.getContentSize(byId(MONITOR_IDS.headerInputCell))?.width ?? 0;
    if (this.watchingWidth && width > 0) this.inputWidth = width;
    return width;
  }

  // Measures texts in the measuring element's font (the table's) on a
  // canvas of the pane's own. Laid out in the page instead, each new text
  // left the engine holding data of its own: with every keystroke of every
  // member, a session's page grew by megabytes an hour.
  private measurer(checker: HTMLElement): ((text: string) => number) | undefined {
    if (this.canvas === undefined) this.canvas = document.createElement("canvas").getContext("2d");
    const context = this.canvas;
    if (context === null) return undefined;
    if (this.canvasFont === "") {
      const style = getComputedStyle(checker);
      this.canvasFont = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      context.font = this.canvasFont;
    }
    return (text) => context.measureText(text).width;
  }

  private charWidth(measure: (text: string) => number, ch: string): number {
    let width = this.charWidths.get(ch);
    if (width === undefined) {
      if (this.charWidths.size >= MAX_MEASURED_CHARS) this.charWidths.clear();
      width = measure(ch);
      this.charWidths.set(ch, width);
    }
    return width;
  }

  // The input column's width or font changed: every input is fitted again.
  private redrawInputs(): void {
    const rows = this.table()?.rows;
    if (rows === undefined) return;
    this.list.entries().forEach((member, i) => {
      const cell = rows[i + 1]?.cells[CELL_INPUT];
      if (cell !== undefined && member.input !== undefined) this.drawInput(inputBox(cell), member.input, true);
    });
  }

  // The state column, its tooltips, and the pane's background: the lost
  // colour while a member of the own protocol is silent.
  private refreshStates(): void {
    const table = this.table();
    const body = byId(MONITOR_IDS.body);
    if (table === null || body === null) return;
    const now = Date.now();
    const word = L10n.t("Complements", "Monitor");
    let silent = false;
    this.list.entries().forEach((member, i) => {
      const state = memberStateNumber(member, now);
      if (state > 0) silent = true;
      const cell = table.rows[i + 1]?.cells[CELL_STATE];
      if (cell === undefined) return;
      setText(cell, memberStateText(state));
      const title = complementsText(word, member);
      if (cell.title !== title) cell.title = title;
    });
    // Runs for every caption received: one setting read, not a copy of all.
    body.style.backgroundColor = ConfigManager.getValue(
      silent ? "monitor_color_background_lost" : "monitor_color_background",
    );
  }

  private rowAt(x: number, y: number): number {
    const rows = this.table()?.rows;
    if (rows === undefined) return -1;
    for (let i = 0; i < rows.length; i++) {
      const r = rows[i]!.getBoundingClientRect();
      if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return i;
    }
    return -1;
  }
}
