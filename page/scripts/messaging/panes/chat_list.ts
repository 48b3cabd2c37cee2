// The chat's lines in the order they were accepted: every line shown (own,
// received, system), and apart from them the lines of the own protocol,
// which the native messages carry as history items. A line is accepted once:
// a copy that comes again in a later datagram's history items is "found",
// and one older than every recent line is "too-old". Nothing here touches
// the page: the chat pane draws what is accepted.
//
// Each line is a row of the chat log text (its time, a blank, the line, the
// newline), at a position that counts the UTF-8 bytes of the rows before
// it: the chat log file holds the rows, and only the recent ones stay here.
import { AppConst } from "../../frame/app_const";
import type { RowBlock } from "../../frame/row_window";
import { utf8Length, type SessionLogChange } from "../../frame/session_log";
import { Util } from "../../frame/util";
import { EstimateData } from "../net/estimate_data";
import { NativeConst } from "../net/native_const";

export type ChatNoticeResult = "dismissed" | "found" | "added" | "too-old";

// How much earlier than a line that came before it a line may be estimated
// and still count as not older. A member's own clock gives its messages send
// times at least 1 ms apart, ahead of real time when a long line goes out as
// pieces in one moment; a history item rides at most this many messages
// later than its own, so the arrival of the piece that carries it, less the
// send times between them, can fall these few ms before the arrival of the
// pieces sent before it.
const ESTIMATE_SLACK_MSEC = NativeConst.TAVURO_MAX_HISTORIES;

// A row of the chat log text and where it lies in it.
export interface ChatRow {
  content: string;
  start: number;
  end: number;
}

export interface ChatLogChange extends SessionLogChange {
  // the number of the row after the last one handed over
  upTo: number;
}

// A row of the chat log text begins with the time it was received.
const ROW_START = /^\d{6}\.\d{3} /;

// The rows of whole lines of the chat log text read back. A line that does
// not begin with a time belongs to the row before it (a chat line may hold
// line breaks); those before the first row, the rest of a row that began
// earlier, are left out.
export function rowsOfLogText(chunk: { start: number; end: number; text: string }): RowBlock<ChatRow> {
  const rows: ChatRow[] = [];
  let position = chunk.start;
  let start = chunk.start;
  for (const line of chunk.text.split("\n")) {
    if (line === "" && position >= chunk.end) break;
    const bytes = utf8Length(line) + 1;
    const bare = line.endsWith("\r") ? line.slice(0, -1) : line;
    if (ROW_START.test(bare)) {
      rows.push({ content: bare.slice(11), start: position, end: position + bytes });
    } else if (rows.length > 0) {
      const row = rows[rows.length - 1]!;
      row.content += `\n${bare}`;
      row.end += bytes;
    } else {
      start = position + bytes;
    }
    position += bytes;
  }
  const end = rows.length === 0 ? start : Math.min(chunk.end, rows[rows.length - 1]!.end);
  return { start: rows.length === 0 ? start : rows[0]!.start, end, rows };
}

// Lines held: far more than the duplicate search and the history items
// read, and more than the chat pane draws at once.
const KEEP = 500;
// The rows that the chat log file has not taken yet are held up to this
// much text, while the file cannot be written (or is not wanted yet).
const PENDING_LIMIT = 1 << 20;

export class ChatList {
  // the last lines shown, oldest first
  private readonly _rows: (ChatRow & { record: EstimateData })[] = [];
  // the last accepted lines of the own protocol (own and received native lines)
  private readonly _chatMessagesFromTavuro: EstimateData[] = [];
  private _count = 0;
  private _end = 0;
  // rows the file lacks, from _pending[_pendingHead] on, at position
  // _pendingAt and row number _pendingFirst
  private _pending: string[] = [];
  private _pendingHead = 0;
  private _pendingChars = 0;
  private _pendingAt = 0;
  private _pendingFirst = 0;

  constructor(private readonly newline = "\n") {}

  // Lines accepted in this run.
  get length(): number {
    return this._count;
  }

  // The position after the last row.
  get end(): number {
    return this._end;
  }

  // Enters a received or own line. `loginTimestamp` is undefined while not
  // logged in.
  notice(record: EstimateData, loginTimestamp: number | undefined): ChatNoticeResult {
    if (loginTimestamp !== undefined && record.estimatedRecvMsec < loginTimestamp) return "dismissed";
    const lines = this._rows;
    // An IPtalk line is stamped with its arrival, not a send time of its
    // sender's, and IPtalk sends nothing twice: two lines of one IPtalk
    // member handed over in the same millisecond are two lines.
    const mayRepeat = record.memberType === NativeConst.PORT0_TAVURO;
    let earlierOrEqual = false;
    const stop = Math.max(0, lines.length - AppConst.CHAT_SEARCH_RANGE);
    for (let i = lines.length - 1; i >= stop; i--) {
      const line = lines[i]!.record;
      if (mayRepeat && EstimateData.compare(line, record).sameUnits) return "found";
      if (line.estimatedRecvMsec <= record.estimatedRecvMsec + ESTIMATE_SLACK_MSEC) earlierOrEqual = true;
    }
    if (lines.length > 0 && !earlierOrEqual) return "too-old";
    this.append(record);
    if (record.memberType === NativeConst.PORT0_TAVURO) {
      this._chatMessagesFromTavuro.push(record);
      if (this._chatMessagesFromTavuro.length > KEEP) this._chatMessagesFromTavuro.splice(0, KEEP / 5);
    }
    return "added";
  }

  // A local line: no duplicate search, never a history item.
  addSystem(record: EstimateData): void {
    this.append(record);
  }

  // The history-item texts of the last n native lines since the login,
  // newest first; none while not logged in.
  complements(n: number, loginTimestamp: number | undefined): string[] {
    const native = this._chatMessagesFromTavuro;
    const result: string[] = [];
    if (loginTimestamp === undefined) return result;
    for (let i = native.length - 1; i >= 0 && result.length < n; i--) {
      const line = native[i]!;
      if (line.estimatedRecvMsec < loginTimestamp) break;
      result.push(line.complement);
    }
    return result;
  }

  // The last row, as the pane draws it.
  lastRow(): ChatRow | undefined {
    const row = this._rows[this._rows.length - 1];
    return row === undefined ? undefined : { content: row.content, start: row.start, end: row.end };
  }

  // The position of the oldest row held.
  get heldFrom(): number {
    return this._rows[0]?.start ?? this._end;
  }

  // Up to `count` rows held that end at or before the position, oldest
  // first.
  rowsBefore(position: number, count: number): ChatRow[] {
    let last = this._rows.length;
    while (last > 0 && this._rows[last - 1]!.end > position) last--;
    return this._rows
      .slice(Math.max(0, last - count), last)
      .map(({ content, start, end }) => ({ content, start, end }));
  }

  // Up to `count` rows held that begin at or after the position.
  rowsAfter(position: number, count: number): ChatRow[] {
    let first = 0;
    while (first < this._rows.length && this._rows[first]!.start < position) first++;
    return this._rows.slice(first, first + count).map(({ content, start, end }) => ({ content, start, end }));
  }

  // The rows held as the chat log text.
  logText(): string {
    return this._rows.map((r) => this.rowText(r.record)).join("");
  }

  // The rows that the chat log file lacks.
  changes(): ChatLogChange | undefined {
    const count = this._pending.length - this._pendingHead;
    if (count === 0) return undefined;
    return {
      at: this._pendingAt,
      text: this._pending.slice(this._pendingHead).join(""),
      upTo: this._pendingFirst + count,
    };
  }

  written(change: ChatLogChange): void {
    while (this._pendingFirst < change.upTo && this._pendingHead < this._pending.length) this.dropPending();
  }

  // One row per line: the local time it was received (sent, for own lines;
  // made, for system lines) as hhmmss.mmm, a blank, the line, the newline.
  private rowText(record: EstimateData): string {
    return `${Util.makeShortSubSecondLocalTimeString(new Date(record.receivedMsec))} ${record.content}${this.newline}`;
  }

  private append(record: EstimateData): void {
    const text = this.rowText(record);
    const start = this._end;
    this._end += utf8Length(text);
    this._count++;
    this._rows.push({ record, content: record.content, start, end: this._end });
    if (this._rows.length > KEEP) this._rows.splice(0, KEEP / 5);
    this._pending.push(text);
    this._pendingChars += text.length;
    // What does not fit is lost to the file, oldest first.
    while (this._pendingChars > PENDING_LIMIT && this._pending.length - this._pendingHead > 1) this.dropPending();
  }

  private dropPending(): void {
    const row = this._pending[this._pendingHead++]!;
    this._pendingAt += utf8Length(row);
    this._pendingChars -= row.length;
    this._pendingFirst++;
    // The rows gone are let go now and then, not one by one.
    if (this._pendingHead > 1024 && this._pendingHead * 2 > this._pending.length) {
      this._pending = this._pending.slice(this._pendingHead);
      this._pendingHead = 0;
    }
  }
}
