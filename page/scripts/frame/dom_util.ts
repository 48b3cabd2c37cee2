// Stateless DOM functions of the page. Nothing here runs at import, so
// modules that only need the platform tests can be loaded in Node.
import { KeyConst } from "./key_const";
import { seam } from "./seam";
import { isShortcutKey } from "./shortcut_key";

export interface PercentRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

// The clipboard that the text-field functions use: the browser's own until
// the page hands over the host's (DomUtil.clipboard).
export interface TextClipboard {
  writeText(text: string): Promise<void>;
  readText(): Promise<string>;
}

const browserClipboard: TextClipboard = {
  writeText: (text) => navigator.clipboard.writeText(text),
  readText: () => navigator.clipboard.readText(),
};

interface NavigatorWithUAData {
  userAgentData?: { platform?: string };
  platform?: string;
  languages?: readonly string[];
  language?: string;
}

function nav(): NavigatorWithUAData | undefined {
  return (globalThis as { navigator?: NavigatorWithUAData }).navigator;
}

function pxValue(text: string): number | undefined {
  return DomUtil.pxToNumber(text);
}

function linesBefore(text: string, position: number): number {
  let lines = 1;
  for (let i = 0; i < position && i < text.length; i++) if (text[i] === "\n") lines++;
  return lines;
}

// Puts the text (none: deletes) in place of the field's selection as the
// keyboard does, through the browser's editing: the field's input event
// runs (its handlers mark a text changed, store a setting, send what is
// typed), Ctrl+Z takes the edit back, and the caret ends after the text.
// The field takes the focus for it, with the selection it had. Should the
// browser refuse the edit, the value is changed by hand and the input event
// raised all the same.
function replaceSelection(field: TextField, text: string): void {
  // A number field has no selection to read or set (null); the browser
  // edits whatever it holds selected there.
  const start = field.selectionStart;
  const end = field.selectionEnd;
  field.focus();
  if (start !== null && end !== null) field.setSelectionRange(start, end);
  const edited = text === "" ? document.execCommand("delete") : document.execCommand("insertText", false, text);
  if (edited) return;
  field.setRangeText(text, start ?? field.value.length, end ?? field.value.length, "end");
  field.dispatchEvent(
    new InputEvent("input", { bubbles: true, inputType: text === "" ? "deleteContent" : "insertText", data: text }),
  );
}

// Leaves the field and enters it again at once, which scrolls its caret
// into view. Both in one task: a key pressed meanwhile would otherwise land
// on the page and be lost to the field.
function refocus(field: TextField): void {
  field.blur();
  field.focus();
}

export namespace DomUtil {
  // The element of the id; none in Node, where the modules that hold panes
  // are loaded for their logic's tests.
  export function byId(id: string): HTMLElement | null {
    return typeof document === "undefined" ? null : document.getElementById(id);
  }

  // The element of the id that the page's markup holds, of the kind asked
  // for. Its absence is a fault of the markup that no caller can work
  // around, so it throws rather than giving null.
  export function requireElement(id: string): HTMLElement;
  export function requireElement<T extends HTMLElement>(id: string, kind: new () => T): T;
  export function requireElement(id: string, kind: new () => HTMLElement = HTMLElement): HTMLElement {
    const element = document.getElementById(id);
    if (element instanceof kind) return element;
    throw new Error(`element #${id} ${element === null ? "not found" : `is not an ${kind.name}`}`);
  }

  export function isHTMLElement(value: unknown): value is HTMLElement {
    return typeof HTMLElement !== "undefined" && value instanceof HTMLElement;
  }

  export function isInputElement(element: Element): element is HTMLInputElement {
    return element.nodeName.toLowerCase() === "input";
  }

  export function isTextAreaElement(element: Element): element is HTMLTextAreaElement {
    return element.nodeName.toLowerCase() === "textarea";
  }

  export function isSelectElement(element: Element): element is HTMLSelectElement {
    return element.nodeName.toLowerCase() === "select";
  }

  export function isEditableElement(element: unknown): element is TextField {
    if (!isHTMLElement(element)) return false;
    if (isTextAreaElement(element)) return true;
    if (!isInputElement(element)) return false;
    const type = element.type.toLowerCase();
    return type === "text" || type === "number";
  }

  export function getTagAndType(element: Element): { tag: string; type: string } {
    if (isInputElement(element)) return { tag: "input", type: element.type.toLowerCase() };
    return { tag: element.nodeName.toLowerCase(), type: "" };
  }

  export function isShown(element: HTMLElement): boolean {
    return element.offsetParent !== null && getComputedStyle(element).visibility !== "hidden";
  }

  export function clearSelect(select: HTMLSelectElement): void {
    while (select.options.length > 0) select.remove(0);
  }

  export function addOptionToSelect(select: HTMLSelectElement, value: string, text: string): void {
    const option = document.createElement("option");
    option.value = value;
    option.textContent = text;
    select.appendChild(option);
  }

  export function selectOption(select: HTMLSelectElement, value?: string, text?: string): number {
    for (let i = 0; i < select.options.length; i++) {
      const option = select.options[i]!;
      if ((value !== undefined && option.value === value) || (text !== undefined && option.text === text)) {
        select.selectedIndex = i;
        return i;
      }
    }
    return -1;
  }

  export const clipboard = seam<TextClipboard>("DomUtil.clipboard", { initial: browserClipboard });

  export async function copyText(field: TextField): Promise<void> {
    const start = field.selectionStart ?? 0;
    const end = field.selectionEnd ?? 0;
    if (start === end) return;
    await clipboard.get().writeText(field.value.slice(start, end));
  }

  export function deleteText(field: TextField): void {
    const start = field.selectionStart ?? 0;
    const end = field.selectionEnd ?? 0;
    if (start === end) return;
    replaceSelection(field, "");
  }

  export async function cutText(field: TextField): Promise<void> {
    await copyText(field);
    deleteText(field);
  }

  // The clipboard's text in place of the selection, the caret after it, as
  // Ctrl+V does; an empty clipboard changes nothing.
  export async function pasteText(field: TextField): Promise<void> {
    const text = await clipboard.get().readText();
    if (text === "") return;
    replaceSelection(field, text);
  }

  export function selectAllText(field: TextField): void {
    field.select();
  }

  export function getWidth(element: HTMLElement | null | undefined): number {
    if (element === null || element === undefined) return -1;
    return element.getBoundingClientRect().width;
  }

  export function getContentSize(
    element: HTMLElement | null | undefined,
  ): { width: number; height: number } | undefined {
    if (element === null || element === undefined) return undefined;
    const style = getComputedStyle(element);
    const parts = [
      style.paddingLeft,
      style.paddingRight,
      style.paddingTop,
      style.paddingBottom,
      style.borderLeftWidth,
      style.borderRightWidth,
      style.borderTopWidth,
      style.borderBottomWidth,
    ].map(pxValue);
    if (parts.some((p) => p === undefined)) return undefined;
    const [pl, pr, pt, pb, bl, br, bt, bb] = parts as number[];
    const rect = element.getBoundingClientRect();
    return { width: rect.width - pl! - pr! - bl! - br!, height: rect.height - pt! - pb! - bt! - bb! };
  }

  export function pxToNumber(text: string): number | undefined {
    if (!text.endsWith("px")) return undefined;
    const n = Number(text.slice(0, -2));
    return Number.isNaN(n) ? undefined : n;
  }

  export function setElementRectPercent(element: HTMLElement, rect: PercentRect): void {
    element.style.left = `${rect.x}%`;
    element.style.top = `${rect.y}%`;
    element.style.width = `${rect.width}%`;
    element.style.height = `${rect.height}%`;
  }

  export function setElementRectPartPercent(element: HTMLElement, rect: Partial<PercentRect>): void {
    if (rect.x !== undefined) element.style.left = `${rect.x}%`;
    if (rect.y !== undefined) element.style.top = `${rect.y}%`;
    if (rect.width !== undefined) element.style.width = `${rect.width}%`;
    if (rect.height !== undefined) element.style.height = `${rect.height}%`;
  }

  export function getMaxZIndex(element: Element, start: number = Number.MIN_SAFE_INTEGER): number {
    let max = start;
    const visit = (e: Element): void => {
      const z = Number(getComputedStyle(e).zIndex);
      const value = Number.isInteger(z) ? z : Number.MIN_SAFE_INTEGER;
      if (value > max) max = value;
      for (const child of Array.from(e.children)) visit(child);
    };
    visit(element);
    return max;
  }

  // Places a menu (a modal dialog) at the mouse by the dialog's margins: its
  // left and top edges at the mouse, but in the right or lower part of the
  // window its right or bottom edge, so that it opens to the left of or
  // above the mouse.
  export function locateMenuDialog(event: MouseEvent, dialog: HTMLDialogElement, menu: HTMLElement): void {
    const { width: w, height: h } = menu.getBoundingClientRect();
    const W = window.innerWidth;
    const H = window.innerHeight;
    const { clientX: cx, clientY: cy, pageX: px, pageY: py } = event;
    const [left, right] = cx <= W / 2 + w / 2 ? [px, W - w - px] : [px - w, W - px];
    const [top, bottom] = cy <= H / 2 + h / 2 ? [py, H - h - py] : [py - h, H - py];
    dialog.style.marginLeft = `${left}px`;
    dialog.style.marginRight = `${right}px`;
    dialog.style.marginTop = `${top}px`;
    dialog.style.marginBottom = `${bottom}px`;
  }

  export function setDialogCloseOnClickOutside(dialog: HTMLDialogElement, container: HTMLElement): () => void {
    const listener = (event: MouseEvent): void => {
      const inner = document.getElementById(container.id);
      if (inner !== null && event.target instanceof Node && inner.contains(event.target)) return;
      dialog.close();
    };
    dialog.addEventListener("click", listener);
    return () => dialog.removeEventListener("click", listener);
  }

  export function addDialogSelectOnEnterKey(dialog: HTMLDialogElement): () => void {
    const listener = (event: KeyboardEvent): void => {
      if (event.keyCode !== KeyConst.KEY_ENTER) return;
      // The Enter must not go on to the field that takes the focus back
      // when the dialog closes (a line break in an input line).
      event.preventDefault();
      const checked = dialog.querySelector<HTMLInputElement>('input[type="radio"]:checked');
      const label = checked?.nextElementSibling;
      if (label instanceof HTMLLabelElement) label.click();
      dialog.close();
    };
    dialog.addEventListener("keydown", listener);
    return () => dialog.removeEventListener("keydown", listener);
  }

  export function makeFontFamily(name: string | null | undefined, fallback: string = "sans-serif"): string {
    if (name === null || name === undefined) return fallback;
    const trimmed = name.trim();
    if (trimmed === "" || trimmed === fallback) return fallback;
    return `${name} , ${fallback}`;
  }

  // A pane's own font family as its elements' style: none for the default
  // (empty) family, so that they inherit the window's font.
  export function makePaneFontFamily(name: string | null | undefined): string {
    return name === null || name === undefined || name.trim() === "" ? "" : makeFontFamily(name);
  }

  export function makeFontWeight(flag: unknown): string {
    if (flag === true) return "bold";
    if (flag === false) return "normal";
    return String(flag);
  }

  export function isKeyEventAboutIME(event: KeyboardEvent): boolean {
    return event.isComposing || event.keyCode === 229;
  }

  export function keepDisplayAreaOnBlur(input: HTMLInputElement): () => void {
    const listener = (): void => {
      const scroll = input.scrollLeft;
      setTimeout(() => {
        input.scrollLeft = scroll;
      }, 0);
    };
    input.addEventListener("blur", listener);
    return () => input.removeEventListener("blur", listener);
  }

  function selectAllOnKey(target: HTMLElement, selectAll: () => void): () => void {
    const listener = (event: KeyboardEvent): void => {
      if (isCommandOrControlPressed(event) && isShortcutKey(event, "a") && !isKeyEventAboutIME(event)) {
        selectAll();
      }
    };
    target.addEventListener("keydown", listener);
    return () => target.removeEventListener("keydown", listener);
  }

  export function enableSelectAllInInput(input: HTMLInputElement): () => void {
    return selectAllOnKey(input, () => input.select());
  }

  export function enableSelectAllInTextArea(area: HTMLTextAreaElement): () => void {
    return selectAllOnKey(area, () => area.select());
  }

  // The same for an element that shows text without being a text field (it
  // must be focusable to receive the key): its whole content is selected.
  export function enableSelectAllInElement(element: HTMLElement): () => void {
    return selectAllOnKey(element, () => window.getSelection()?.selectAllChildren(element));
  }

  export function insertTextIntoInput(input: TextField, text: string): void {
    const start = input.selectionStart ?? input.value.length;
    const end = input.selectionEnd ?? start;
    input.value = input.value.slice(0, start) + text + input.value.slice(end);
    const caret = start + text.length;
    input.setSelectionRange(caret, caret);
  }

  export function insertTextIntoTextarea(area: HTMLTextAreaElement, text: string): void {
    insertTextIntoInput(area, text);
    refocus(area);
  }

  export function unshiftTextIntoTextarea(area: HTMLTextAreaElement, text: string): void {
    const start = area.selectionStart ?? 0;
    const end = area.selectionEnd ?? 0;
    area.value = text + area.value;
    area.setSelectionRange(start + text.length, end + text.length);
    refocus(area);
  }

  export function enclose(field: TextField, opening: string, closing: string): void {
    const length = field.value.length;
    const start = field.selectionStart ?? length;
    const end = field.selectionEnd ?? start;
    const emptyAtEnd = start === end && end === length;
    field.value = opening + field.value + closing;
    const shift = opening.length + (emptyAtEnd ? closing.length : 0);
    field.setSelectionRange(start + shift, end + shift);
  }

  // Puts the caret (an empty selection) at the position, then takes the
  // focus away and gives it back, so that the caret scrolls into view.
  export function setCaretAndScrollInTextArea(area: HTMLTextAreaElement, position: number): void {
    area.setSelectionRange(position, position);
    refocus(area);
  }

  export function goNextLineAndScrollInTextArea(area: HTMLTextAreaElement): void {
    const from = area.selectionStart ?? 0;
    const lineBreak = area.value.indexOf("\n", from);
    if (lineBreak >= 0) area.setSelectionRange(lineBreak + 1, lineBreak + 1);
    if (isShown(area)) {
      refocus(area);
      scrollUpIfLowerHalf(area);
    }
  }

  export function scrollUpIfLowerHalf(area: HTMLTextAreaElement): void {
    const lineHeight = pxValue(getComputedStyle(area).lineHeight);
    if (lineHeight === undefined || lineHeight <= 0) return;
    const first = Math.floor(area.scrollTop / lineHeight);
    const last = Math.floor((area.scrollTop + area.clientHeight) / lineHeight);
    const caretLine = linesBefore(area.value, area.selectionEnd ?? 0);
    const atBottom = area.scrollTop + area.clientHeight >= area.scrollHeight;
    if (caretLine > (first + last) / 2 && !atBottom) area.scrollTop += lineHeight;
  }

  export function scrollToLine(area: HTMLTextAreaElement, position: number): number {
    const lineHeight = pxValue(getComputedStyle(area).lineHeight);
    if (lineHeight === undefined || lineHeight <= 0) return -1;
    const first = Math.floor(area.scrollTop / lineHeight);
    const last = Math.floor((area.scrollTop + area.clientHeight) / lineHeight);
    const line = linesBefore(area.value, position);
    const maxTop = Math.max(0, area.scrollHeight - area.clientHeight);
    const top = Math.min(Math.max(area.scrollTop + (line - (first + last) / 2) * lineHeight, 0), maxTop);
    if (top !== area.scrollTop) area.scrollTop = top;
    return top;
  }

  export function getFKeyNumberByKeyCode(keyCode: number): number {
    return keyCode >= 112 && keyCode <= 123 ? keyCode - 111 : -1;
  }

  export function getCtrlOrFKeyNumber(event: KeyboardEvent): number {
    const f = getFKeyNumberByKeyCode(event.keyCode);
    if (f > 0) return f;
    if (!isCommandOrControlPressed(event)) return -1;
    if (/^[0-9]$/.test(event.key)) return Number(event.key);
    const m = /^Digit([0-9])$/.exec(event.code);
    return m === null ? -1 : Number(m[1]);
  }

  export function isCommandOrControlPressed(event: { metaKey: boolean; ctrlKey: boolean }): boolean {
    const platform = getPlatformString().toLowerCase();
    const mac = platform.includes("mac") || platform.includes("iphone") || platform.includes("ipad");
    return mac ? event.metaKey : event.ctrlKey;
  }

  export function getNewlineString(): string {
    return getPlatformString().toLowerCase().includes("win") ? "\r\n" : "\n";
  }

  export function getPlatformString(): string {
    const n = nav();
    const uaPlatform = n?.userAgentData?.platform;
    if (typeof uaPlatform === "string" && uaPlatform !== "") return uaPlatform;
    if (typeof n?.platform === "string" && n.platform !== "") return n.platform;
    return "unknown";
  }

  export function isMac(): boolean {
    const platform = getPlatformString();
    return platform.includes("mac") || platform.includes("iphone") || platform.includes("ipad");
  }

  export function getBrowserLocale(): string {
    const n = nav();
    if (n?.languages !== undefined && n.languages.length > 0) return n.languages[0]!;
    return n?.language ?? "";
  }
}
