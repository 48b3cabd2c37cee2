// The pre-formatted text pane ("PFT (Pre-Formatted Text)"): three plain-text
// editors side by side, each with its own file and a name bar with a find
// box. From the editor that has the caret the operator sends the caret's
// line as a caption, or the lines down to a delimiter line as one block;
// comment lines are never sent. While the operator moves through the text,
// the caret's neighbourhood goes to the PFT monitor of every member. Files
// are opened and saved through the host, each keeping the encoding it was
// loaded in.
import { AppConst } from "../../frame/app_const";
import { ConfigManager } from "../../frame/config_manager";
import { ConfigUtil } from "../../frame/config_util";
import { Disposables } from "../../frame/disposables";
import { DomUtil } from "../../frame/dom_util";
import { endKeyRecords } from "../../frame/edit_history";
import { ExApi, type FileInfo, type SaveAnswer } from "../../frame/ex_api";
import { showFileErrorBox } from "../../frame/file_error_box";
import { KeyConst } from "../../frame/key_const";
import { L10n } from "../../frame/l10n";
import { Log } from "../../frame/log";
import { PaneBase } from "../../frame/pane";
import { paneLook, paneRect } from "../../frame/pane_look";
import { PaneManager } from "../../frame/pane_manager";
import { describeThrown, thrownToErrorInfo } from "../../frame/result";
import { seam } from "../../frame/seam";
import { shortcutKey } from "../../frame/shortcut_key";
import { Util } from "../../frame/util";
import { NetManager } from "../team/net_manager";
import { PaneFKey } from "./pane_fkey";
import { PftText } from "./pft_text";

// What the pane hands its lines to, and where it reads the function-key
// texts (key number - 1).
export interface PftPeers {
  trySendMain(text: string, continueLine: boolean): Promise<unknown>;
  trySendGross(lines: readonly string[]): Promise<unknown>;
  trySendPftmon(aboveLines: readonly string[], belowLines: readonly string[]): Promise<unknown>;
  getFKey(index: number): string;
}

export const PFT_COMMANDS = [
  "send-line",
  "send-multiple",
  "new",
  "open",
  "save-as",
  "find",
  "comment",
  "next-comment",
  "prev-comment",
  "delimiter",
  "next-pft",
  "prev-pft",
] as const;
export type PftCommand = (typeof PFT_COMMANDS)[number];

const CONTAINER_ID = "pft-container";
const TOOLBAR_ID = "pft-toolbar";
const EDITOR_COUNT = 3;
const NOT_FOUND_CLASS = "not-found";
const NOT_FOUND_MSEC = 200;
const NAME_BAR_FONT_PERCENT = 80;
const NAME_BAR_CURRENT = { color: "#000000", background: "#cccccc" };
const NAME_BAR_OTHER = { color: "#ffffff", background: "#000000" };
const SAVE_QUESTION = "Save current text? ([Yes] to save, [No] to discard)";
const SAVE_QUESTION_TITLE = "Create new file";

interface Editor {
  index: number;
  column: HTMLElement;
  area: HTMLTextAreaElement;
  nameBar: HTMLElement;
  nameText: HTMLElement;
  keyword: HTMLInputElement;
  file: FileInfo;
}

const { byId } = DomUtil;

function isCommand(name: string): name is PftCommand {
  return (PFT_COMMANDS as readonly string[]).includes(name);
}

// The editor's element ids: "pft1-text", "pft1-name", "pft1-name-text",
// "pft1-keyword" for editor 0, and so on.
function findEditor(index: number): Editor | null {
  const n = index + 1;
  const column = byId(`pft${n}`);
  const area = byId(`pft${n}-text`);
  const nameBar = byId(`pft${n}-name`);
  const nameText = byId(`pft${n}-name-text`);
  const keyword = byId(`pft${n}-keyword`);
  if (column === null || nameBar === null || nameText === null) return null;
  if (!(area instanceof HTMLTextAreaElement) || !(keyword instanceof HTMLInputElement)) return null;
  return { index, column, area, nameBar, nameText, keyword, file: ExApi.makeDefaultFileInfo() };
}

export class PanePFT extends PaneBase {
  private static instance: PanePFT | undefined;

  private editors: Editor[] = [];
  private current = 0;
  // The folder of the last file opened in this pane.
  private lastOpenedFolder = "";
  // The commands that editor keys started, until they are done. A key's
  // release sends the monitor only then, after the line or the block that
  // its key sent.
  private keyCommands: Promise<unknown> = Promise.resolve();
  private readonly disposables = new Disposables();

  private readonly commands: Record<PftCommand, (editor: Editor) => Promise<unknown>> = {
    "send-line": (e) => this.sendLine(e),
    "send-multiple": (e) => this.sendMultipleLines(e),
    new: (e) => this.clearPft(e),
    open: (e) => this.tryLoadPFTFile(e),
    "save-as": (e) => this.trySavePFTFile(e),
    find: (e) => Promise.resolve(this.showFind(e)),
    comment: (e) => Promise.resolve(this.toggleComment(e)),
    "next-comment": (e) => Promise.resolve(this.goNextComment(e)),
    "prev-comment": (e) => Promise.resolve(this.goPrevComment(e)),
    delimiter: (e) => Promise.resolve(this.insertGrossDelimiter(e)),
    "next-pft": () => Promise.resolve(this.chooseEditor(this.current + 1)),
    "prev-pft": () => Promise.resolve(this.chooseEditor(this.current - 1)),
  };

  // The editor keys with Ctrl (Cmd), by the shortcut's key (shortcutKey).
  private readonly ctrlKeys: ReadonlyMap<string, (editor: Editor) => unknown> = new Map<
    string,
    (editor: Editor) => unknown
  >([
    ["arrowdown", (e) => this.goNextComment(e)],
    ["arrowup", (e) => this.goPrevComment(e)],
    ["arrowleft", () => this.chooseEditor(this.current - 1)],
    ["arrowright", () => this.chooseEditor(this.current + 1)],
    ["o", (e) => this.tryLoadPFTFile(e)],
    ["s", (e) => this.trySavePFTFile(e)],
    ["k", (e) => this.toggleComment(e)],
    ["p", (e) => this.insertGrossDelimiter(e)],
    ["a", (e) => e.area.select()],
    ["f", (e) => this.showFind(e)],
  ]);

  private constructor() {
    super(AppConst.PANE_NAME_PFT);
  }

  static obj(): PanePFT {
    if (PanePFT.instance === undefined) PanePFT.instance = new PanePFT();
    return PanePFT.instance;
  }

  // Own-layer defaults; tests give their own.
  static readonly peers = seam<PftPeers>("PanePFT.peers", {
    initial: {
      trySendMain: (text, continueLine) => NetManager.trySendMain(text, continueLine),
      trySendGross: (lines) => NetManager.trySendGross(lines),
      trySendPftmon: (above, below) => NetManager.trySendPftmon(above, below),
      getFKey: (index) => PaneFKey.getFKey(index),
    },
  });

  // Takes the pane's name over from the frame and attaches the editors'
  // keys, the find boxes, the toolbar and the click that focuses the pane.
  // Safe to call twice.
  start(): void {
    const container = byId(CONTAINER_ID);
    if (container === null || !this.disposables.isEmpty) return;
    const editors = Array.from({ length: EDITOR_COUNT }, (_, i) => findEditor(i));
    if (editors.some((e) => e === null)) return;
    this.editors = editors as Editor[];
    PaneManager.registerPane(this);
    this.listen(container, "click", () => this.focus());
    for (const editor of this.editors) this.attachEditor(editor);
    const toolbar = byId(TOOLBAR_ID);
    if (toolbar !== null) this.attachToolbar(toolbar);
    this.reflectChosenPft();
  }

  // Detaches what start attached.
  stop(): void {
    this.disposables.dispose();
  }

  // ---- what the menu, the toolbar and tests reach ----

  // Carries a command out on the current editor and resolves when it is
  // done. True only for "find": its box keeps the keyboard focus, so the
  // pane must not give it to the editor afterwards.
  async execCommand(command: string): Promise<boolean> {
    if (!isCommand(command)) {
      Log.w(`PanePFT.execCommand : unknown command [${command}]`);
      return false;
    }
    const editor = this.currentEditor();
    if (editor === undefined) return false;
    await this.commands[command](editor);
    return command === "find";
  }

  getCurrentIndex(): number {
    return this.current;
  }

  // The texts with unsaved changes; editors count from 1.
  unsavedTexts(): { editor: number; text: string }[] {
    return this.editors.filter((e) => e.file.changed).map((e) => ({ editor: e.index + 1, text: e.area.value }));
  }

  // Before the window closes: for each editor with unsaved changes in turn,
  // the editor is made current (its name bar shows which one is meant) and
  // asked about as for New and Open. True when the window may close; any
  // text that must stay keeps it open. `answered` runs at each answer.
  async settleBeforeClosing(answered: () => void = () => undefined): Promise<boolean> {
    for (const editor of this.editors) {
      if (!editor.file.changed) continue;
      this.chooseEditor(editor.index);
      if (!(await this.mayLetGo(editor, answered))) return false;
    }
    return true;
  }

  // A copy of the file record of editor `index`.
  getFileInfo(index: number): FileInfo | undefined {
    const file = this.editors[index]?.file;
    return file === undefined ? undefined : { ...file };
  }

  // ---- the pane ----

  protected override focusTarget(): HTMLElement | null {
    return this.currentEditor()?.area ?? null;
  }

  protected override blurTargets(): HTMLElement[] {
    const current = this.currentEditor();
    return current === undefined ? [] : [current.area, ...this.editors.map((e) => e.keyword)];
  }

  protected override canTakeFocus(): boolean {
    return PaneManager.obj().isShowPane(this.getContainer());
  }

  configToScreen(): void {
    const container = byId(CONTAINER_ID);
    if (container === null) return;
    const config = ConfigManager.get();
    DomUtil.setElementRectPercent(container, paneRect(config, "pft"));
    const look = paneLook(config, "pft");
    const nameBarFont = { ...look.font, fontSize: `${(look.fontSize * NAME_BAR_FONT_PERCENT) / 100}pt` };
    for (const editor of this.editors) {
      Object.assign(editor.column.style, look.font);
      Object.assign(editor.area.style, look.font, look.colors);
      Object.assign(editor.nameBar.style, nameBarFont);
    }
    this.reflectChosenPft();
    PaneManager.obj().showOrHidePane(container, config.pft_show);
  }

  // ---- wiring ----

  private listen<K extends keyof HTMLElementEventMap>(
    target: HTMLElement | Document,
    type: K,
    listener: (event: HTMLElementEventMap[K]) => void,
    options: { capture?: boolean } = {},
  ): void {
    const handler = listener as EventListener;
    this.disposables.listen(target, type, handler, options);
  }

  private attachEditor(editor: Editor): void {
    const { area, keyword, column } = editor;
    this.listen(area, "focus", () => {
      if (this.current !== editor.index) {
        this.current = editor.index;
        this.reflectChosenPft();
      }
    });
    // A click anywhere in the column chooses the editor.
    this.listen(column, "click", () => {
      if (this.current !== editor.index) this.chooseEditor(editor.index);
    });
    this.listen(area, "keydown", (event) => this.onEditorKeyDown(editor, event));
    this.listen(area, "keyup", (event) => this.onEditorKeyUp(event));
    this.listen(area, "input", () => {
      editor.file.changed = true;
      void this.sendPfMonitor();
    });
    this.listen(keyword, "keyup", (event) => this.onKeywordKeyUp(editor, event));
    this.listen(keyword, "blur", () => this.hideFind(editor));
    // The pane's own click would take the focus back to the editor.
    this.listen(keyword, "click", (event) => event.stopPropagation());
    this.disposables.add(DomUtil.enableSelectAllInInput(keyword));
  }

  private attachToolbar(toolbar: HTMLElement): void {
    for (const button of Array.from(toolbar.querySelectorAll<HTMLElement>("[data-command]"))) {
      const command = button.dataset.command ?? "";
      // The editor keeps the keyboard focus and its caret.
      this.listen(button, "mousedown", (event) => event.preventDefault());
      this.listen(button, "click", () => void this.execCommand(command));
    }
  }

  // None before start.
  private currentEditor(): Editor | undefined {
    return this.editors[this.current];
  }

  // ---- keys ----

  private onEditorKeyDown(editor: Editor, event: KeyboardEvent): void {
    if (event.altKey || DomUtil.isKeyEventAboutIME(event)) return;
    const ctrl = DomUtil.isCommandOrControlPressed(event);
    if (event.keyCode === KeyConst.KEY_ARROW_DOWN && !ctrl) {
      // The view first, so that the caret never reaches the last visible line.
      DomUtil.scrollUpIfLowerHalf(editor.area);
      return;
    }
    const action = this.numberKeyAction(editor, DomUtil.getCtrlOrFKeyNumber(event), event.shiftKey);
    const ctrlAction = ctrl ? this.ctrlKeys.get(shortcutKey(event)) : undefined;
    const run = action ?? (ctrlAction === undefined ? undefined : () => ctrlAction(editor));
    if (run === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    const done = Promise.resolve(run()).catch((e: unknown) => Log.e(`PanePFT : key failed : ${describeThrown(e)}`));
    this.keyCommands = Promise.all([this.keyCommands, done]).then(() => undefined);
  }

  // F1 to F12, or Ctrl with a digit: 1 sends (with Shift, a block), 2 to
  // 7, 11 and 12 insert the function-key texts, 8 puts the quotes around
  // the whole text. The others do nothing here.
  private numberKeyAction(editor: Editor, number: number, shift: boolean): (() => unknown) | undefined {
    if (number === 1) return () => (shift ? this.sendMultipleLines(editor) : this.sendLine(editor));
    if ((number >= 2 && number <= 7) || number === 11 || number === 12) {
      return () => this.insertFKeyText(editor, number);
    }
    if (number === 8) return () => this.putQuotes(editor, shift);
    return undefined;
  }

  private onEditorKeyUp(event: KeyboardEvent): void {
    if (PftText.NOT_UPDATE_MONITOR_KEYS.has(event.key)) return;
    if (DomUtil.isCommandOrControlPressed(event) && PftText.NOT_UPDATE_MONITOR_CTRL_KEYS.has(shortcutKey(event)))
      return;
    void this.keyCommands.then(() => this.sendPfMonitor());
  }

  private onKeywordKeyUp(editor: Editor, event: KeyboardEvent): void {
    if (event.keyCode === KeyConst.KEY_ESC) {
      editor.area.focus();
    } else if (event.keyCode === KeyConst.KEY_ENTER) {
      if (event.shiftKey) this.searchBackward(editor);
      else this.searchForward(editor);
    }
  }

  // ---- sending ----

  private async sendLine(editor: Editor): Promise<void> {
    endKeyRecords();
    const { area } = editor;
    const line = PftText.lineTextAt(area.value, area.selectionStart);
    DomUtil.goNextLineAndScrollInTextArea(area);
    if (PftText.isComment(line)) return;
    await PanePFT.peers.get().trySendMain(line, ConfigManager.getValue("input_continue_line"));
  }

  private async sendMultipleLines(editor: Editor): Promise<void> {
    endKeyRecords();
    const { area } = editor;
    const block = PftText.blockAt(area.value, area.selectionStart);
    if (block === null) return;
    for (let i = 0; i < block.collected; i++) DomUtil.goNextLineAndScrollInTextArea(area);
    await PanePFT.peers.get().trySendGross(block.lines);
  }

  // The current editor's neighbourhood of the caret to the monitors.
  private async sendPfMonitor(): Promise<void> {
    const area = this.currentEditor()?.area;
    if (area === undefined) return;
    const view = PftText.monitorViewAt(area.value, area.selectionStart);
    await PanePFT.peers.get().trySendPftmon(view.above, view.below);
  }

  // ---- editing ----

  // A text that the pane's own commands put into the editor is the
  // operator's edit as much as typing is: the file is marked changed, so
  // that it is not replaced without the question.
  private markChanged(editor: Editor): void {
    editor.file.changed = true;
  }

  private insertFKeyText(editor: Editor, number: number): void {
    const text = PanePFT.peers.get().getFKey(number - 1);
    if (text === "") return;
    this.markChanged(editor);
    DomUtil.insertTextIntoTextarea(editor.area, text);
  }

  private putQuotes(editor: Editor, second: boolean): void {
    const config = ConfigManager.get();
    const pair = second ? ConfigUtil.getParenthesesShift(config) : ConfigUtil.getParentheses(config);
    DomUtil.enclose(editor.area, pair.open, pair.close);
    this.markChanged(editor);
  }

  private toggleComment(editor: Editor): void {
    const { area } = editor;
    const { start, end } = PftText.lineAt(area.value, area.selectionStart);
    area.setRangeText(PftText.toggledComment(area.value.slice(start, end)), start, end);
    area.setSelectionRange(start, start);
    this.markChanged(editor);
  }

  private insertGrossDelimiter(editor: Editor): void {
    this.markChanged(editor);
    DomUtil.insertTextIntoTextarea(editor.area, PftText.GROSS_END_INDICATOR + "\n");
  }

  private goNextComment(editor: Editor): void {
    const { area } = editor;
    const target = PftText.nextCommentStart(area.value, area.selectionStart);
    DomUtil.setCaretAndScrollInTextArea(area, target);
  }

  private goPrevComment(editor: Editor): void {
    const { area } = editor;
    const target = PftText.previousCommentStart(area.value, area.selectionStart);
    DomUtil.setCaretAndScrollInTextArea(area, target);
  }

  // ---- the editors ----

  // Makes editor `index` current (nothing beyond the first and the last)
  // and gives it the keyboard focus.
  private chooseEditor(index: number): void {
    const editor = this.editors[index];
    if (editor === undefined) return;
    this.current = index;
    this.reflectChosenPft();
    editor.area.focus();
  }

  private reflectChosenPft(): void {
    this.setWidths();
    for (const editor of this.editors) {
      const look = editor.index === this.current ? NAME_BAR_CURRENT : NAME_BAR_OTHER;
      editor.nameBar.style.color = look.color;
      editor.nameBar.style.backgroundColor = look.background;
    }
  }

  private setWidths(): void {
    const shares = PftText.editorShares(this.current, ConfigUtil.getPftWidthRatio(ConfigManager.get()), EDITOR_COUNT);
    for (const editor of this.editors) editor.column.style.flexGrow = String(shares[editor.index]);
  }

  // ---- find ----

  private showFind(editor: Editor): void {
    editor.nameText.hidden = true;
    editor.keyword.hidden = false;
    editor.keyword.focus();
    editor.keyword.select();
  }

  private hideFind(editor: Editor): void {
    editor.keyword.hidden = true;
    editor.nameText.hidden = false;
  }

  private searchForward(editor: Editor): void {
    const { area, keyword } = editor;
    this.showMatch(editor, PftText.findForward(area.value, keyword.value, area.selectionEnd));
  }

  private searchBackward(editor: Editor): void {
    const { area, keyword } = editor;
    this.showMatch(editor, PftText.findBackward(area.value, keyword.value, area.selectionEnd));
  }

  // The caret at the match, its line in the middle of the view; a find box
  // flashing red when there is none.
  private showMatch(editor: Editor, found: number): void {
    if (found < 0) {
      const { keyword } = editor;
      keyword.classList.add(NOT_FOUND_CLASS);
      setTimeout(() => keyword.classList.remove(NOT_FOUND_CLASS), NOT_FOUND_MSEC);
      return;
    }
    editor.area.setSelectionRange(found, found);
    DomUtil.scrollToLine(editor.area, found);
  }

  // ---- files ----

  private showFileName(editor: Editor, path: string): void {
    editor.nameText.textContent = Util.getFilename(path);
  }

  // Before the editor's text goes (replaced, or with the window): when it
  // has unsaved changes, the question; Yes saves first, No lets it go. False
  // when the text must stay: Cancel, the box closed without a choice (Esc),
  // a save cancelled or failed, no box to ask with. `answered` runs at the
  // answer.
  private async mayLetGo(editor: Editor, answered: () => void = () => undefined): Promise<boolean> {
    if (!editor.file.changed) return true;
    let answer: SaveAnswer;
    try {
      answer = await ExApi.askYesNoCancel(L10n.t(SAVE_QUESTION, "PFT"), L10n.t(SAVE_QUESTION_TITLE, "PFT"));
    } catch (e) {
      Log.e(`PanePFT : the save question could not be asked : ${describeThrown(e)}`);
      return false;
    }
    answered();
    if (answer === "cancel") return false;
    return answer === "no" || this.trySavePFTFile(editor);
  }

  // "New": a fresh file in the editor, after the question when the text has
  // unsaved changes (as for "Open").
  private async clearPft(editor: Editor): Promise<void> {
    if (!(await this.mayLetGo(editor))) return;
    editor.file = ExApi.makeDefaultFileInfo();
    editor.nameText.textContent = "";
    editor.area.value = "";
    editor.area.setSelectionRange(0, 0);
  }

  private async tryLoadPFTFile(editor: Editor): Promise<void> {
    if (!(await this.mayLetGo(editor))) return;
    let path: string | null;
    try {
      path = await ExApi.trySelectPFTForOpen(this.lastOpenedFolder === "" ? undefined : this.lastOpenedFolder);
    } catch (e) {
      Log.e(`PanePFT.tryLoadPFTFile : no open dialog : ${describeThrown(e)}`);
      return;
    }
    if (path === null) return;
    Log.i(`PanePFT.tryLoadPFTFile : open [${path}] ...`);
    let file: FileInfo;
    try {
      file = await ExApi.loadTextFile(path);
    } catch (e) {
      const info = thrownToErrorInfo(e);
      Log.e(`tryLoadPFTFile error=${JSON.stringify(info)}`);
      await showFileErrorBox(info, "PanePFT");
      return;
    }
    Log.i(`PanePFT.tryLoadPFTFile : file [${path}] opened. Encoding[${file.encoding}]`);
    const text = Util.toLf(file.text);
    editor.file = { ...file, text, changed: false };
    this.showFileName(editor, path);
    editor.area.value = text;
    editor.area.setSelectionRange(0, 0);
    editor.area.scrollTop = 0;
    editor.area.scrollLeft = 0;
    this.lastOpenedFolder = Util.getDirectoryPath(path);
  }

  // True only when the text was saved.
  private async trySavePFTFile(editor: Editor): Promise<boolean> {
    let path: string | null;
    try {
      path = await ExApi.trySelectPFTForSave(editor.file.path === "" ? undefined : editor.file.path);
    } catch (e) {
      Log.e(`PanePFT.trySavePFTFile : no save dialog : ${describeThrown(e)}`);
      return false;
    }
    if (path === null) return false;
    Log.i(`PanePFT.trySavePFTFile : save [${path}] ...`);
    const record: FileInfo = { path, encoding: editor.file.encoding, text: editor.area.value, changed: false };
    try {
      await ExApi.saveTextFile(record);
    } catch (e) {
      const info = thrownToErrorInfo(e);
      Log.e(`trySavePFTFile error=${JSON.stringify(info)}`);
      await showFileErrorBox(info, "PanePFT");
      return false;
    }
    Log.i(`PanePFT.trySavePFTFile : [${path}] (encoding:${record.encoding}) saved`);
    editor.file = record;
    // The name bar names the file the editor now belongs to.
    this.showFileName(editor, path);
    return true;
  }
}
