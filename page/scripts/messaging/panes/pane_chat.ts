// The chat pane ("Chat"): the note-takers' side channel, which never reaches
// the captions. One log shows the own lines, those of the other members and
// the program's own system lines; the chat input sends a line to every
// member; the turn timer counts the note-takers' turn down and announces it
// in the chat; the memo is a private note that goes nowhere. The lists and
// the timer live in ChatList and TurnTimer; this class draws them.
import { AppConst } from "../../frame/app_const";
import { ConfigManager } from "../../frame/config_manager";
import { Disposables } from "../../frame/disposables";
import { DomUtil } from "../../frame/dom_util";
import { endEditHistory } from "../../frame/edit_history";
import { KeyConst } from "../../frame/key_const";
import { Log } from "../../frame/log";
import { PaneBase } from "../../frame/pane";
import { paneLook, paneRect } from "../../frame/pane_look";
import { PaneManager } from "../../frame/pane_manager";
import { RowWindow, type RowBlock, type RowDrawing, type RowSource } from "../../frame/row_window";
import { seam } from "../../frame/seam";
import { isShortcutKey } from "../../frame/shortcut_key";
import type { SessionLogFile, SessionLogSource } from "../../frame/session_log";
import { Util } from "../../frame/util";
import { ChatList, rowsOfLogText, type ChatLogChange, type ChatNoticeResult, type ChatRow } from "./chat_list";
import { EstimateData } from "../net/estimate_data";
import { NativeConst } from "../net/native_const";
import { fkeyFieldIndex, PaneFKey } from "./pane_fkey";
import { SessionConfig } from "../net/session_config";
import { TurnTimer, type TurnTimerView } from "./turn_timer";

export type { ChatNoticeResult } from "./chat_list";

export const CHAT_IDS = {
  container: "chat-container",
  timerStart: "chat-timer-start",
  timerPause: "chat-timer-pause",
  timerReset: "chat-timer-reset",
  timerNow: "chat-timer-now",
  timerUp: "chat-timer-up",
  timerValue: "chat-timer-value",
  timerDown: "chat-timer-down",
  memoContainer: "chat-memo-container",
  memo: "chat-memo",
  log: "chat-log",
  input: "chat-input",
} as const;

const LINE_CLASS = "chat-line";
// The log holds its lines in blocks of this many, so that drawing a new line
// lays out a few blocks and the last block's lines, not every line so far;
// it draws at most MAX_BLOCKS of them, and reads older (and again newer)
// ones from the chat log file when the view nears its top (or bottom).
const LINES_PER_BLOCK = 100;
const MAX_BLOCKS = 5;
const BLOCK_CLASS = "chat-block";
// How near an edge of the log the view comes before the next block is read.
const EDGE_PX = 40;

// What the chat reaches that imports the chat itself: the log-in time and
// the network manager's chat send.
export interface ChatPeers {
  // ms since the epoch of the current log-in; undefined while not logged in
  loginTimestamp(): number | undefined;
  // Shows the line here and sends it to every member; reports failures
  // itself.
  trySendChat(text: string): Promise<unknown>;
}

const peers = seam<ChatPeers>("PaneChat.peers");

const { byId } = DomUtil;

function inputById(id: string): HTMLInputElement | null {
  const element = byId(id);
  return element instanceof HTMLInputElement ? element : null;
}

function suppress(event: Event): void {
  event.preventDefault();
  event.stopPropagation();
}

export class PaneChat extends PaneBase {
  private static instance: PaneChat | undefined;

  private readonly list = new ChatList(DomUtil.getNewlineString());
  private readonly timer: TurnTimer;
  private readonly disposables = new Disposables();
  private readonly window = new RowWindow<ChatRow>(this.history(), this.drawing(), {
    rowsPerBlock: LINES_PER_BLOCK,
    maxBlocks: MAX_BLOCKS,
  });
  // Whether the view stays at the newest line as lines arrive: until the
  // note-taker scrolls up.
  private following = true;
  // what Esc emptied or an F-key text replaced, for Ctrl+Z
  private undoBuffer: string | undefined;
  private flashTimer: ReturnType<typeof setTimeout> | undefined;
  private scrollPending = false;

  private constructor() {
    super(AppConst.PANE_NAME_CHAT);
    this.timer = new TurnTimer(this.timerView(), {
      storePeriod: (minutes) => ConfigManager.updateByObject({ chat_timer_period: minutes }),
      announce: (line) => void this.send(line),
    });
  }

  static obj(): PaneChat {
    if (PaneChat.instance === undefined) PaneChat.instance = new PaneChat();
    return PaneChat.instance;
  }

  // Handed over by the page's composition root; tests give their own.
  static readonly peers = peers;
  // The chat log file, from which the pane reads the lines it no longer
  // holds.
  static readonly logFile = seam<SessionLogFile>("PaneChat.logFile");

  // ---- the lines, for the network manager and the receivers ----

  // An own line, or a received one (also from a history item); shown when
  // "added".
  static noticeChatMessage(record: EstimateData): ChatNoticeResult {
    const pane = PaneChat.obj();
    const result = pane.list.notice(record, peers.get().loginTimestamp());
    if (result === "added") pane.showLastLine();
    return result;
  }

  // A line of the program's own, shown here only: never sent, never a
  // history item.
  static noticeSystemMessage(text: string): void {
    const pane = PaneChat.obj();
    pane.list.addSystem(
      EstimateData.makeDataForEstimateOnSend(
        text,
        SessionConfig.makeOfflineConfig(),
        Date.now(),
        NativeConst.TYPE_CHAT_SYSTEM,
        NativeConst.FLAG_NORMAL,
      ),
    );
    pane.showLastLine();
  }

  static getComplements(n: number): string[] {
    return PaneChat.obj().list.complements(n, peers.get().loginTimestamp());
  }

  // The chat log text of the lines still held (the file has them all).
  static async getChatLog(): Promise<string> {
    return PaneChat.obj().list.logText();
  }

  // What the chat log file is written from.
  static logSource(): SessionLogSource<ChatLogChange> {
    return PaneChat.obj().list;
  }

  // ---- the pane ----

  // Takes the pane's name over from the frame and attaches the handlers of
  // the chat input, the log, the memo and the timer. Safe to call twice.
  start(): void {
    const container = byId(CHAT_IDS.container);
    const input = inputById(CHAT_IDS.input);
    const log = byId(CHAT_IDS.log);
    if (container === null || input === null || log === null || !this.disposables.isEmpty) return;
    PaneManager.registerPane(this);
    // A click keeps the keyboard focus where it went (the memo, the log).
    this.listen(container, "click", () => this.focus(true));
    this.listen(input, "keydown", (event) => void this.onInputKeyDown(input, event));
    this.disposables.add(DomUtil.enableSelectAllInElement(log));
    this.listen(log, "scroll", () => this.onLogScroll(log));
    this.listenClick(CHAT_IDS.timerStart, () => this.timer.start());
    this.listenClick(CHAT_IDS.timerPause, () => this.timer.halt());
    this.listenClick(CHAT_IDS.timerReset, () => this.timer.reset());
    this.listenClick(CHAT_IDS.timerUp, () => this.timer.increase());
    this.listenClick(CHAT_IDS.timerDown, () => this.timer.decrease());
    const minutes = inputById(CHAT_IDS.timerValue);
    if (minutes !== null) this.listen(minutes, "blur", () => this.timer.enterPeriod(minutes.value));
    this.disposables.add(() => this.timer.dispose());
  }

  // Detaches what start attached and stops the timer.
  stop(): void {
    this.disposables.dispose();
  }

  protected override focusTarget(): HTMLElement | null {
    return byId(CHAT_IDS.input);
  }

  protected override canTakeFocus(): boolean {
    return PaneManager.obj().isShowPane(this.getContainer());
  }

  configToScreen(): void {
    const config = ConfigManager.get();
    const container = byId(CHAT_IDS.container);
    if (container === null) return;
    DomUtil.setElementRectPercent(container, paneRect(config, "chat"));
    const look = paneLook(config, "chat");
    for (const id of [CHAT_IDS.log, CHAT_IDS.input, CHAT_IDS.memoContainer, CHAT_IDS.memo]) {
      const element = byId(id);
      if (element !== null) Object.assign(element.style, look.font, look.colors);
    }
    this.timer.applyPeriod(config.chat_timer_period);
    PaneManager.obj().showOrHidePane(container, config.chat_show);
  }

  // ---- drawing ----

  // The line just accepted, at the end of the log when the window reaches
  // it.
  private showLastLine(): void {
    const row = this.list.lastRow();
    const log = byId(CHAT_IDS.log);
    if (row === undefined || log === null) return;
    this.window.add(row, row.start, row.end);
    if (this.following) this.scrollToEnd(log);
    this.flash(log);
  }

  // Once a frame, however many lines came: reading the log's height lays
  // it out.
  private scrollToEnd(log: HTMLElement): void {
    if (this.scrollPending) return;
    this.scrollPending = true;
    requestAnimationFrame(() => {
      this.scrollPending = false;
      if (this.following) log.scrollTop = log.scrollHeight;
    });
  }

  // Near the top, the lines before; near the bottom of a window that no
  // longer reaches the newest line, the lines after.
  private onLogScroll(log: HTMLElement): void {
    const below = log.scrollHeight - log.scrollTop - log.clientHeight;
    this.following = below < EDGE_PX && this.window.atEnd;
    if (log.scrollTop < EDGE_PX) void this.window.older();
    else if (below < EDGE_PX && !this.window.atEnd) {
      void this.window.newer().then(() => {
        this.following = this.window.atEnd && log.scrollHeight - log.scrollTop - log.clientHeight < EDGE_PX;
      });
    }
  }

  // The lines the pane draws: those held, and before them those of the
  // chat log file (up to the last moment: it is written first).
  private history(): RowSource<ChatRow> {
    const list = (): ChatList => this.list;
    const fromFile = async (
      at: number,
      count: number,
      direction: "forward" | "backward",
    ): Promise<RowBlock<ChatRow>> => {
      const file = PaneChat.logFile.get();
      const none = { start: at, end: at, rows: [] };
      try {
        // The first write may still be due: the file starts with it.
        await file.flush();
        if (!file.isReadable || (direction === "backward" && at <= file.begin)) return none;
        return rowsOfLogText(await file.read(at, count, direction));
      } catch (e) {
        Log.w(`PaneChat : older lines not read : ${String(e)}`);
        return none;
      }
    };
    return {
      end: () => list().end,
      before: async (position, count) => {
        const held = list().rowsBefore(position, count);
        if (held.length > 0) return { start: held[0]!.start, end: held[held.length - 1]!.end, rows: held };
        return fromFile(position, count, "backward");
      },
      after: async (position, count) => {
        if (position >= list().heldFrom) {
          const held = list().rowsAfter(position, count);
          return held.length === 0
            ? { start: position, end: position, rows: [] }
            : { start: held[0]!.start, end: held[held.length - 1]!.end, rows: held };
        }
        return fromFile(position, count, "forward");
      },
    };
  }

  // Blocks of line elements in the log; what shows stays where it was when
  // a block comes or goes above it. Remote text: always plain text, never
  // markup.
  private drawing(): RowDrawing<ChatRow> {
    const log = (): HTMLElement | null => byId(CHAT_IDS.log);
    const line = (row: ChatRow): HTMLElement => {
      const element = document.createElement("div");
      element.className = LINE_CLASS;
      element.textContent = Util.toLf(row.content);
      return element;
    };
    const block = (rows: ChatRow[]): HTMLElement => {
      const element = document.createElement("div");
      element.className = BLOCK_CLASS;
      element.append(...rows.map(line));
      return element;
    };
    const keepingView = (change: (log: HTMLElement) => void): void => {
      const l = log();
      if (l === null) return;
      // Following the newest line, the view goes to the end anyway.
      if (this.following) return change(l);
      const height = l.scrollHeight;
      change(l);
      l.scrollTop += l.scrollHeight - height;
    };
    return {
      drawFirst: (rows) => keepingView((l) => l.prepend(block(rows))),
      drawLast: (rows) => log()?.append(block(rows)),
      addToLast: (row) => log()?.lastElementChild?.append(line(row)),
      eraseFirst: () => keepingView((l) => l.firstElementChild?.remove()),
      eraseLast: () => log()?.lastElementChild?.remove(),
      clear: () => log()?.replaceChildren(),
    };
  }

  // The log takes the notification colour for a moment; each new line
  // starts the moment again.
  private flash(log: HTMLElement): void {
    if (this.flashTimer !== undefined) clearTimeout(this.flashTimer);
    log.style.backgroundColor = ConfigManager.get().chat_color_notification;
    this.flashTimer = setTimeout(() => {
      this.flashTimer = undefined;
      log.style.backgroundColor = ConfigManager.get().chat_color_background;
    }, AppConst.CHAT_FLASH_PERIOD);
  }

  private timerView(): TurnTimerView {
    return {
      showRemaining: (text) => {
        const now = byId(CHAT_IDS.timerNow);
        if (now !== null) now.textContent = text;
      },
      showPeriod: (minutes) => {
        const field = inputById(CHAT_IDS.timerValue);
        if (field !== null) field.value = String(minutes);
      },
      showRunning: (running) => {
        for (const id of [
          CHAT_IDS.timerStart,
          CHAT_IDS.timerReset,
          CHAT_IDS.timerUp,
          CHAT_IDS.timerDown,
          CHAT_IDS.timerValue,
        ]) {
          const control = byId(id);
          if (control instanceof HTMLButtonElement || control instanceof HTMLInputElement) control.disabled = running;
        }
        const pause = byId(CHAT_IDS.timerPause);
        if (pause instanceof HTMLButtonElement) pause.disabled = !running;
      },
    };
  }

  // ---- the chat input ----

  private async onInputKeyDown(input: HTMLInputElement, event: KeyboardEvent): Promise<void> {
    // Alt and an input method's keys are the field's own.
    if (event.altKey || DomUtil.isKeyEventAboutIME(event)) return;
    const command = DomUtil.isCommandOrControlPressed(event);
    const n = DomUtil.getCtrlOrFKeyNumber(event);
    if (event.keyCode === KeyConst.KEY_ENTER) {
      const text = input.value;
      input.value = "";
      endEditHistory();
      suppress(event);
      await this.send(text);
    } else if (event.keyCode === KeyConst.KEY_ESC) {
      // An empty field leaves the text kept before for Ctrl+Z.
      if (input.value !== "") this.undoBuffer = input.value;
      input.value = "";
      suppress(event);
    } else if (command && isShortcutKey(event, "a")) {
      DomUtil.selectAllText(input);
    } else if (command && isShortcutKey(event, "z")) {
      if (this.undoBuffer === undefined) return;
      input.value = this.undoBuffer;
      this.undoBuffer = undefined;
      suppress(event);
    } else if (fkeyFieldIndex(n) >= 0) {
      const text = PaneFKey.getFKey(n - 1);
      if (text !== "") {
        this.undoBuffer = input.value;
        DomUtil.insertTextIntoInput(input, text);
      }
      suppress(event);
    }
  }

  // The network manager shows the line here and logs a failed send.
  private async send(text: string): Promise<void> {
    try {
      await peers.get().trySendChat(text);
    } catch (e) {
      Log.e(`PaneChat : chat line not sent : ${String(e)}`);
    }
  }

  private listen<K extends keyof HTMLElementEventMap>(
    element: HTMLElement,
    type: K,
    listener: (event: HTMLElementEventMap[K]) => void,
  ): void {
    this.disposables.listen(element, type, listener);
  }

  private listenClick(id: string, action: () => void): void {
    const element = byId(id);
    if (element !== null) this.listen(element, "click", action);
  }
}
