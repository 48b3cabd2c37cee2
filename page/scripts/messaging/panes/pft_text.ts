// What the pre-formatted text editors read out of a text and where they put
// the caret: the caret's line, the block of lines up to a delimiter line,
// the reader's neighbourhood for the PFT monitor, comment lines, find, and
// the editors' share of the pane's width. Works on plain strings (line feeds
// only), so it runs without a page. Positions are UTF-16 offsets as a text
// area's selection gives them.
import { AppConst } from "../../frame/app_const";

export namespace PftText {
  // A line starting with this is a comment: never sent.
  export const COMMENT_TO_CHECK = "<-";
  // The start of a comment line after the first line.
  export const COMMENT_TO_FIND = "\n" + COMMENT_TO_CHECK;
  export const COMMENT_TO_INSERT = "<-- ";
  // A block reaches at most this many lines below the caret's line, its
  // delimiter line included.
  export const MAX_LINES_GROSS = 20;
  export const MAX_LINES_PFTMON_ABOVE = 4;
  // Lines below the caret's line that the monitor shows with it.
  export const MAX_LINES_PFTMON_BELOW = 10;
  // A line of exactly these two characters ends a block.
  export const GROSS_END_INDICATOR = AppConst.GROSS_END_INDICATOR;
  // The release of these keys does not update the monitor, nor that of the
  // shortcut keys below (shortcutKey) while Ctrl (Cmd) is held.
  export const NOT_UPDATE_MONITOR_KEYS: ReadonlySet<string> = new Set([
    "Alt",
    "Control",
    "Fn",
    "Meta",
    "Super",
    "Symbol",
  ]);
  export const NOT_UPDATE_MONITOR_CTRL_KEYS: ReadonlySet<string> = new Set(["a", "c", "o", "s"]);

  // A line: from `start` to `end` (the line feed after it, or the end of
  // the text), the line feed not included.
  export interface LineSpan {
    start: number;
    end: number;
  }

  export function lineAt(text: string, position: number): LineSpan {
    const start = position > 0 ? text.lastIndexOf("\n", position - 1) + 1 : 0;
    const next = text.indexOf("\n", position);
    return { start, end: next < 0 ? text.length : next };
  }

  export function lineTextAt(text: string, position: number): string {
    const { start, end } = lineAt(text, position);
    return text.slice(start, end);
  }

  export function isComment(line: string): boolean {
    return line.startsWith(COMMENT_TO_CHECK);
  }

  // The start of the line after the one at `position`; `position` itself
  // on the last line.
  export function nextLineStart(text: string, position: number): number {
    const next = text.indexOf("\n", position);
    return next < 0 ? position : next + 1;
  }

  export interface Block {
    // the lines to send: the delimiter line and the comments left out
    lines: string[];
    // how many lines were collected (the caret moves down by as many)
    collected: number;
  }

  // The caret's line and the lines below it down to the first delimiter
  // line below it, at most MAX_LINES_GROSS lines below the caret's line (so
  // at most 20 lines before the delimiter); null when the last line
  // collected is no delimiter. A delimiter on the caret's own line does
  // not end the block, so the block starts with it; only as the text's last
  // line is it the last line collected (an empty block).
  export function blockAt(text: string, position: number): Block | null {
    let span = lineAt(text, position);
    const collected = [text.slice(span.start, span.end)];
    while (collected.length <= MAX_LINES_GROSS && span.end < text.length) {
      span = lineAt(text, span.end + 1);
      const line = text.slice(span.start, span.end);
      collected.push(line);
      if (line === GROSS_END_INDICATOR) break;
    }
    if (collected[collected.length - 1] !== GROSS_END_INDICATOR) return null;
    const lines = collected.slice(0, -1).filter((line) => !isComment(line));
    return { lines, collected: collected.length };
  }

  export interface MonitorView {
    // up to MAX_LINES_PFTMON_ABOVE lines directly above the caret's line
    above: string[];
    // the caret's line and up to MAX_LINES_PFTMON_BELOW lines below it
    below: string[];
  }

  // Where the reader is. An empty first line of the text is never among
  // the lines above. Reads only the lines it gives, however long the text.
  export function monitorViewAt(text: string, position: number): MonitorView {
    const caretLine = lineAt(text, position);
    const above: string[] = [];
    let end = caretLine.start - 1;
    while (above.length < MAX_LINES_PFTMON_ABOVE && end >= 0) {
      const start = end > 0 ? text.lastIndexOf("\n", end - 1) + 1 : 0;
      const line = text.slice(start, end);
      if (start === 0 && line === "") break;
      above.unshift(line);
      end = start - 1;
    }
    const below = [text.slice(caretLine.start, caretLine.end)];
    let span = caretLine;
    while (below.length <= MAX_LINES_PFTMON_BELOW && span.end < text.length) {
      span = lineAt(text, span.end + 1);
      below.push(text.slice(span.start, span.end));
    }
    return { above, below };
  }

  const COMMENTED = /^<-+\s?/;

  // A comment line ("<" with one or more "-" and at most one white space)
  // loses its mark; any other line gets COMMENT_TO_INSERT before it.
  export function toggledComment(line: string): string {
    const mark = COMMENTED.exec(line);
    return mark === null ? COMMENT_TO_INSERT + line : line.slice(mark[0].length);
  }

  // The start of the next comment line after the caret, else the end of
  // the text. A comment on the first line is never found.
  export function nextCommentStart(text: string, position: number): number {
    const found = text.indexOf(COMMENT_TO_FIND, position);
    return found < 0 ? text.length : found + 1;
  }

  // The start of the nearest comment line above the caret's line, else the
  // start of the text.
  export function previousCommentStart(text: string, position: number): number {
    const from = lineAt(text, position).start - 2;
    if (from < 0) return 0;
    const found = text.lastIndexOf(COMMENT_TO_FIND, from);
    return found < 0 ? 0 : found + 1;
  }

  // The next occurrence from one character after `selectionEnd` (at most
  // the last character); -1 for none or an empty keyword.
  export function findForward(text: string, keyword: string, selectionEnd: number): number {
    if (keyword === "" || text === "") return -1;
    return text.indexOf(keyword, Math.min(selectionEnd + 1, text.length - 1));
  }

  // The last occurrence starting at or before one character before
  // `selectionEnd`; -1 for none or an empty keyword.
  export function findBackward(text: string, keyword: string, selectionEnd: number): number {
    if (keyword === "" || selectionEnd < 1) return -1;
    return text.lastIndexOf(keyword, selectionEnd - 1);
  }

  // The flex shares of the three editors: the current one `ratio` (a
  // percentage of 100, 150, 200 or 300) against 100 for each other one.
  export function editorShares(current: number, ratio: number, count: number = 3): number[] {
    return Array.from({ length: count }, (_, i) => (i === current ? ratio : 100));
  }
}
