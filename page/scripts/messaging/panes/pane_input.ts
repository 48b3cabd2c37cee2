// The input pane ("Input Window"): the two input lines where a note-taker
// writes captions. Enter shows the line on the own main display and sends
// it to every member; while the operator types, the line's text goes out as
// the member's current input. The keys of the lines insert function-key
// texts, put quotes around the line, take the last caption back into it,
// erase the displays and switch between the lines (see input_keys.ts).
import { AppConst } from "../../frame/app_const";
import { ConfigManager } from "../../frame/config_manager";
import { ConfigUtil } from "../../frame/config_util";
import { Disposables } from "../../frame/disposables";
import { DomUtil } from "../../frame/dom_util";
import { endEditHistory } from "../../frame/edit_history";
import { PaneBase } from "../../frame/pane";
import { paneLook } from "../../frame/pane_look";
import { PaneManager } from "../../frame/pane_manager";
import { seam } from "../../frame/seam";
import { Util } from "../../frame/util";
import type { EstimateData } from "../net/estimate_data";
import { inputKeyAction, type InputKeyAction } from "./input_keys";
import { NativeConst } from "../net/native_const";
import { NetManager } from "../team/net_manager";
import { PaneFKey } from "./pane_fkey";

export const INPUT_IDS = {
  container: "input-container",
  lines: ["input-1", "input-2"],
} as const;

// What the pane reaches in the main display, handed over by the page.
export interface InputPeers {
  // Takes the last caption on the main display back with the undo flag;
  // gives a copy of its record, or null when there was none to take.
  undoLastMessage(flag: number): EstimateData | null;
}

const peers = seam<InputPeers>("PaneInput.peers");

function lineElement(id: string): HTMLTextAreaElement | null {
  const element = typeof document === "undefined" ? null : document.getElementById(id);
  return element instanceof HTMLTextAreaElement ? element : null;
}

export class PaneInput extends PaneBase {
  private static instance: PaneInput | undefined;

  private lines: HTMLTextAreaElement[] = [];
  // The line that last received the keyboard focus.
  private current = 0;
  // Per line: the text that a line break or a clear replaced, until Ctrl+Z
  // gives it back.
  private readonly undoBuffers: (string | undefined)[] = [undefined, undefined];
  private readonly followUps = new Set<ReturnType<typeof setTimeout>>();
  private readonly disposables = new Disposables();

  private constructor() {
    super(AppConst.PANE_NAME_INPUT);
  }

  static obj(): PaneInput {
    if (PaneInput.instance === undefined) PaneInput.instance = new PaneInput();
    return PaneInput.instance;
  }

  // The page hands over the main display before the lines are used.
  static readonly peers = peers;

  // The text of the current line; the heartbeat and the current-input
  // messages carry it.
  static getCurrentInput(): string {
    return PaneInput.obj().currentLine()?.value ?? "";
  }

  // Takes the pane's name over from the frame and attaches the handlers of
  // both lines and of the pane. Safe to call twice.
  start(): void {
    const container = typeof document === "undefined" ? null : document.getElementById(INPUT_IDS.container);
    const lines = INPUT_IDS.lines.map(lineElement);
    if (container === null || lines.includes(null) || !this.disposables.isEmpty) return;
    this.lines = lines as HTMLTextAreaElement[];
    PaneManager.registerPane(this);
    this.listen(container, "click", () => this.focus());
    this.lines.forEach((line, i) => {
      this.listen(line, "focus", () => {
        this.current = i;
      });
      this.listen(line, "keydown", (event) => this.onKeyDown(i, event as KeyboardEvent));
      this.listen(line, "input", () => this.sendCurrentInput(line.value));
    });
  }

  // Detaches what start attached and drops the pending follow-up sends.
  stop(): void {
    this.disposables.dispose();
    for (const timer of this.followUps) clearTimeout(timer);
    this.followUps.clear();
  }

  configToScreen(): void {
    const config = ConfigManager.get();
    const container = this.getContainer();
    DomUtil.setElementRectPartPercent(container, { x: config.input_x, y: config.input_y, width: config.input_w });
    // As high as its two lines.
    container.style.height = "";
    const look = paneLook(config, "input");
    for (const line of this.lines) Object.assign(line.style, look.font, look.colors);
    PaneManager.obj().showOrHidePane(container, config.input_show);
  }

  protected override focusTarget(): HTMLElement | null {
    return this.currentLine() ?? null;
  }

  protected override canTakeFocus(): boolean {
    return PaneManager.obj().isShowPane(this.getContainer());
  }

  private currentLine(): HTMLTextAreaElement | undefined {
    return this.lines[this.current];
  }

  private listen(target: EventTarget, type: string, listener: (event: Event) => void): void {
    this.disposables.listen(target, type, listener);
  }

  // Runs the key's row of the table and then, whatever the row did, sends
  // the current line's text as the current input. A typed character is not
  // in the field yet: its input event sends the text again.
  private onKeyDown(i: number, event: KeyboardEvent): void {
    const action = inputKeyAction(event);
    if (action.kind === "ignore") return;
    if (this.run(i, action)) {
      event.preventDefault();
      event.stopPropagation();
    }
    this.sendCurrentInput(this.currentLine()?.value ?? "");
  }

  // Carries out one action on line i; true when the key is used up.
  private run(i: number, action: InputKeyAction): boolean {
    const line = this.lines[i]!;
    switch (action.kind) {
      case "switch-line":
        this.current = 1 - i;
        this.lines[this.current]!.focus();
        return true;
      case "line-break":
        this.undoBuffers[i] = line.value;
        DomUtil.insertTextIntoInput(line, "\n");
        return true;
      case "send":
        this.sendLine(line);
        return true;
      case "clear":
        this.undoBuffers[i] = line.value;
        line.value = "";
        return true;
      case "select-all":
        line.select();
        return true;
      case "restore": {
        const kept = this.undoBuffers[i];
        if (kept === undefined) return false;
        line.value = kept;
        this.undoBuffers[i] = undefined;
        return true;
      }
      case "fkey": {
        const text = PaneFKey.getFKey(action.index);
        if (text !== "") DomUtil.insertTextIntoTextarea(line, text);
        return true;
      }
      case "quote": {
        const config = ConfigManager.get();
        const { open, close } =
          action.pair === 1 ? ConfigUtil.getParentheses(config) : ConfigUtil.getParenthesesShift(config);
        DomUtil.enclose(line, open, close);
        return true;
      }
      case "take-back":
        this.takeBack(line);
        return true;
      case "erase":
        void NetManager.trySendErase();
        return true;
      case "other":
      case "ignore":
        return false;
    }
  }

  // The caption goes out as typed (an empty line too); the sends run on
  // while the line is already empty for the next caption, whose undo
  // history starts afresh (F9 takes a caption back). 50 ms later the
  // current input goes out once more.
  private sendLine(line: HTMLTextAreaElement): void {
    void NetManager.trySendMain(line.value, ConfigManager.getValue("input_continue_line"));
    line.value = "";
    endEditHistory();
    const timer = setTimeout(() => {
      this.followUps.delete(timer);
      this.sendCurrentInput(this.currentLine()?.value ?? "");
    }, AppConst.INPUT_MONITOR_UPDATE_WAIT);
    this.followUps.add(timer);
  }

  // The last caption on the display, any member's, comes back in front of
  // the line and the others are told of the undo.
  private takeBack(line: HTMLTextAreaElement): void {
    const record = peers.get().undoLastMessage(NativeConst.FLAG_UNDO_FROM_TAVURO);
    if (record === null) return;
    // A text area holds LF line ends: with CR LF the selection would be
    // shifted by more than the text put in front of it.
    if (record.content !== "") DomUtil.unshiftTextIntoTextarea(line, Util.toLf(record.content));
    void NetManager.trySendUndo(record);
  }

  private sendCurrentInput(text: string): void {
    void NetManager.trySendMonitor(text);
  }
}
