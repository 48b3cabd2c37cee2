// The log pane ("Log"): everything the main display has shown in this run,
// as text to read back and copy from. It is opened from the settings
// dialog (show) on the main display's place and filled once per opening;
// what is typed into it is never kept. The text comes from the display log
// file, a window of it at a time: the blocks before and after are read as
// the view nears the top or the bottom, and "Go to top" and "Go to bottom"
// read the file's first and last lines. Without the file (the display log
// turned off, or failing to be written), it shows what the page still
// holds, the end of the text.
import { AppConst } from "../frame/app_const";
import { ConfigManager } from "../frame/config_manager";
import { Disposables } from "../frame/disposables";
import { DomUtil } from "../frame/dom_util";
import { Log } from "../frame/log";
import { PaneBase } from "../frame/pane";
import { paneLook, paneRect } from "../frame/pane_look";
import { PaneManager } from "../frame/pane_manager";
import { describeThrown } from "../frame/result";
import { RowWindow, type RowBlock, type RowDrawing, type RowSource } from "../frame/row_window";
import { seam } from "../frame/seam";
import { utf8Length, type SessionLogFile } from "../frame/session_log";
import { PaneMain } from "./pane_main";

export const LOG_IDS = {
  container: "log-container",
  close: "log-close",
  goTop: "log-go-top",
  goBottom: "log-go-bottom",
  text: "log-text-area",
} as const;

const { byId } = DomUtil;

function textArea(): HTMLTextAreaElement | null {
  const area = byId(LOG_IDS.text);
  return area instanceof HTMLTextAreaElement ? area : null;
}

// Lines read at once, and how many such blocks the text area holds.
const LINES_PER_BLOCK = 500;
const MAX_BLOCKS = 4;
// How near an edge of the text the view comes before the next block is read.
const EDGE_PX = 40;

// Whole lines of the file as rows, each with its line break; none past the
// end of the text the pane was opened on.
function linesOf(chunk: { start: number; end: number; text: string }, until: number): RowBlock<string> {
  const rows: string[] = [];
  let end = chunk.start;
  for (const line of chunk.text.split(/(?<=\n)/)) {
    const bytes = utf8Length(line);
    if (line === "" || end + bytes > until) break;
    rows.push(line);
    end += bytes;
  }
  return { start: chunk.start, end, rows };
}

export class PaneLog extends PaneBase {
  private static instance: PaneLog | undefined;
  private readonly disposables = new Disposables();
  // The display log file, which the pane reads; handed over by the page.
  static readonly logFile = seam<SessionLogFile>("PaneLog.logFile");
  // The file's end when the pane was opened, and whether the text area
  // shows the file (else the text the page holds).
  private until = 0;
  private fromFile = false;
  // Counts the openings, so that only the last one fills the text area.
  private openings = 0;
  private readonly window = new RowWindow<string>(this.fileLines(), this.drawing(), {
    rowsPerBlock: LINES_PER_BLOCK,
    maxBlocks: MAX_BLOCKS,
  });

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
    if (container === null || !this.disposables.isEmpty) return;
    PaneManager.registerPane(this);
    this.listen(container, "click", () => this.focus(true));
    this.listenButton(LOG_IDS.close, () => this.hide());
    this.listenButton(LOG_IDS.goTop, () => void this.goTop());
    this.listenButton(LOG_IDS.goBottom, () => void this.goBottom());
    const area = textArea();
    if (area !== null) this.listen(area, "scroll", () => this.onScroll(area));
  }

  stop(): void {
    this.disposables.dispose();
  }

  // Opens the pane on the main display's place, in front, focused, with the
  // display log text of this moment: empty until that text is read (which
  // may take seconds on a busy machine), never the text of an earlier
  // opening.
  async show(): Promise<void> {
    const container = byId(LOG_IDS.container);
    if (container === null) return;
    const opening = ++this.openings;
    this.window.clear();
    this.configToScreen();
    PaneManager.obj().showPane(container);
    this.focus();
    const area = textArea();
    if (area === null) return;
    try {
      if (!(await this.fill(area, opening))) return;
    } catch (e) {
      Log.e(`PaneLog.show : no display log : ${describeThrown(e)}`);
      return;
    }
    area.setSelectionRange(0, 0);
    area.scrollTop = 0;
  }

  // The file's first lines up to its end of this moment, or the text the
  // page holds; false when a later opening has taken over meanwhile.
  private async fill(area: HTMLTextAreaElement, opening: number): Promise<boolean> {
    const file = PaneLog.logFile.get();
    const current = () => opening === this.openings;
    // Only what is in the file shows, so what it lacks is written first, also
    // when its first write is still to come; a failure is the host's to log.
    await file.flush().catch(() => undefined);
    if (!current()) return false;
    this.fromFile = file.isReadable;
    if (this.fromFile) {
      this.until = file.end;
      await this.window.showFrom(file.begin);
      return current();
    }
    const text = await PaneMain.getMainLog();
    if (!current()) return false;
    area.value = text;
    return true;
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
    DomUtil.setElementRectPercent(container, paneRect(config, "main"));
    const look = paneLook(config, "main");
    Object.assign(area.style, look.font, look.colors);
    area.style.lineHeight = `${PaneMain.obj().getActualLineHeight()}%`;
  }

  protected override focusTarget(): HTMLElement | null {
    return textArea();
  }

  protected override canTakeFocus(): boolean {
    return PaneManager.obj().isShowPane(this.getContainer());
  }

  private async goTop(): Promise<void> {
    const file = PaneLog.logFile.get();
    if (this.fromFile && this.window.start > file.begin) await this.window.showFrom(file.begin);
    this.putCaret(() => 0);
  }

  private async goBottom(): Promise<void> {
    if (this.fromFile && this.window.end < this.until) await this.window.showUntil(this.until);
    this.putCaret((area) => area.value.length);
  }

  private onScroll(area: HTMLTextAreaElement): void {
    if (!this.fromFile) return;
    if (area.scrollTop < EDGE_PX) void this.window.older();
    else if (area.scrollHeight - area.scrollTop - area.clientHeight < EDGE_PX) void this.window.newer();
  }

  // The caret to the start or the end; leaving and re-entering the text
  // brings it into view.
  private putCaret(where: (area: HTMLTextAreaElement) => number): void {
    const area = textArea();
    if (area === null) return;
    DomUtil.setCaretAndScrollInTextArea(area, where(area));
  }

  // The lines of the display log file up to its end when the pane was
  // opened.
  private fileLines(): RowSource<string> {
    const read = async (at: number, count: number, direction: "forward" | "backward"): Promise<RowBlock<string>> => {
      const file = PaneLog.logFile.get();
      if (direction === "forward" && at >= this.until) return { start: at, end: at, rows: [] };
      try {
        return linesOf(await file.read(at, count, direction), this.until);
      } catch (e) {
        Log.w(`PaneLog : display log not read : ${describeThrown(e)}`);
        return { start: at, end: at, rows: [] };
      }
    };
    return {
      end: () => this.until,
      before: (position, count) => read(position, count, "backward"),
      after: (position, count) => read(position, count, "forward"),
    };
  }

  // Blocks of lines in the text area; what shows stays where it was when a
  // block comes or goes above it.
  private drawing(): RowDrawing<string> {
    const lengths: number[] = [];
    const change = (edit: (area: HTMLTextAreaElement) => void, keepView: boolean): void => {
      const area = textArea();
      if (area === null) return;
      const top = area.scrollTop;
      const height = area.scrollHeight;
      edit(area);
      area.scrollTop = keepView ? top + area.scrollHeight - height : top;
    };
    return {
      drawFirst: (rows) => {
        const text = rows.join("");
        lengths.unshift(text.length);
        change((area) => (area.value = text + area.value), true);
      },
      drawLast: (rows) => {
        const text = rows.join("");
        lengths.push(text.length);
        change((area) => (area.value += text), false);
      },
      addToLast: (row) => {
        lengths[lengths.length - 1] = (lengths[lengths.length - 1] ?? 0) + row.length;
        change((area) => (area.value += row), false);
      },
      eraseFirst: () => {
        const n = lengths.shift() ?? 0;
        change((area) => (area.value = area.value.slice(n)), true);
      },
      eraseLast: () => {
        const n = lengths.pop() ?? 0;
        change((area) => (area.value = area.value.slice(0, area.value.length - n)), false);
      },
      clear: () => {
        lengths.length = 0;
        const area = textArea();
        if (area !== null) area.value = "";
      },
    };
  }

  private listenButton(id: string, handler: () => void): void {
    const button = byId(id);
    if (button === null) return;
    // The text keeps its caret until the handler moves it.
    this.listen(button, "mousedown", (event) => event.preventDefault());
    this.listen(button, "click", handler);
  }

  private listen(target: HTMLElement, type: string, handler: (event: Event) => void): void {
    this.disposables.listen(target, type, handler);
  }
}
