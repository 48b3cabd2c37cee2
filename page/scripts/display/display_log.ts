// The fragments the main display has accepted, in display order, with the
// positions of the native ones: the recent ones, which an undo or a caption
// filled in late may still change and whose records the history items and
// the ordering read. The older ones live on in the display log file: a
// fragment leaves once the file has it (or, should the file fall far
// behind, anyway), so that the log stays bounded whatever arrives. An undo
// only flags a fragment.
import { utf8Length, type SessionLogChange } from "../frame/session_log";
import type { EstimateData } from "../messaging/net/estimate_data";
import { NativeConst } from "../messaging/net/native_const";
import { TimeOfDay } from "../messaging/net/time_of_day";
import { identityAt, identityOf, type DisplayFragment } from "./display_fragment";

// What the display log file lacks, with where each fragment's text now
// begins in it.
export interface DisplayLogChange extends SessionLogChange {
  end: number;
  placed: { fragment: DisplayFragment; start: number; visible: boolean }[];
}

export class DisplayLog {
  // Kept however far the file has got: far more than the ordering scans,
  // the history items take or an undo of a split caption reaches back.
  static readonly KEEP = 1000;
  // Dropped in steps of this many, once written.
  static readonly TRIM_STEP = 200;
  // Dropped even unwritten beyond this many: the file has fallen far behind
  // (or is turned off).
  static readonly HOLD_MAX = 3000;

  private readonly _log: DisplayFragment[] = [];
  // Ascending positions in _log of exactly the native fragments.
  private readonly _indexes: number[] = [];
  // The native fragments by their identity (the latest one of an identity
  // that a sender's fall-back of its clock brought round again).
  private readonly _byIdentity = new Map<string, DisplayFragment>();
  // Whether the last visible fragment dropped ended its paragraph;
  // undefined while none was dropped.
  private _lastDroppedEnded: boolean | undefined;
  // Where each written fragment's text begins in the file, and whether it
  // was visible then; and where the written text ends.
  private readonly _written = new WeakMap<DisplayFragment, { start: number; visible: boolean }>();
  private _writtenEnd = 0;

  get length(): number {
    return this._log.length;
  }

  at(position: number): DisplayFragment | undefined {
    return this._log[position];
  }

  getVisibleItem(position: number): DisplayFragment | undefined {
    const f = this._log[position];
    return f !== undefined && f.isVisible() ? f : undefined;
  }

  getVisibleBefore(position: number): DisplayFragment | undefined {
    for (let p = Math.min(position, this._log.length) - 1; p >= 0; p--) {
      if (this._log[p]!.isVisible()) return this._log[p];
    }
    return undefined;
  }

  getVisibleAfter(position: number): DisplayFragment | undefined {
    for (let p = Math.max(position + 1, 0); p < this._log.length; p++) {
      if (this._log[p]!.isVisible()) return this._log[p];
    }
    return undefined;
  }

  // The numbers of the visible fragments after the position, in order.
  visibleIdsAfter(position: number): number[] {
    return this._log.slice(position + 1).flatMap((f) => (f.isVisible() ? [f.id] : []));
  }

  // The n native fragments nearest the end, newest first, visible or not.
  getLastTavuroData(n: number): DisplayFragment[] {
    const count = Math.min(Math.max(n, 1), this._indexes.length);
    const result: DisplayFragment[] = [];
    for (let i = this._indexes.length - 1; i >= this._indexes.length - count; i--) {
      result.push(this._log[this._indexes[i]!]!);
    }
    return result;
  }

  // The native fragment of the record's message, wherever it lies.
  findNative(record: EstimateData): DisplayFragment | undefined {
    return this._byIdentity.get(identityOf(record));
  }

  // The piece of the same long caption sent just before the fragment, or
  // just after it, when it is here: the one rule for what belongs to a
  // caption, which the ordering keeps together and an undo takes back.
  pieceBefore(f: DisplayFragment): DisplayFragment | undefined {
    if (f.opensParagraph()) return this.openingOf(f);
    if (!f.joinsPrevious()) return undefined;
    for (const t of TimeOfDay.preceding(f.getSentTime())) {
      const p = this._byIdentity.get(identityAt(f.getSender(), t));
      if (p?.joinsNext() === true) return p;
    }
    return undefined;
  }

  pieceAfter(f: DisplayFragment): DisplayFragment | undefined {
    const p = this._byIdentity.get(identityAt(f.getSender(), TimeOfDay.following(f.getSentTime())));
    if (p === undefined) return undefined;
    if (f.joinsNext()) return p.joinsPrevious() ? p : undefined;
    return f.isEmptyContinuedLine() && p.opensParagraph() && this.openingOf(p) === f ? p : undefined;
  }

  // The opening piece of the caption whose first piece is the fragment: the
  // empty continued line its sender sent just before it, unless that line
  // is the closing piece of a caption before.
  private openingOf(first: DisplayFragment): DisplayFragment | undefined {
    for (const t of TimeOfDay.preceding(first.getSentTime())) {
      const p = this._byIdentity.get(identityAt(first.getSender(), t));
      if (p?.isEmptyContinuedLine() === true && this.pieceBefore(p) === undefined) return p;
    }
    return undefined;
  }

  // The pieces of the long caption that the fragment is one of, here, in
  // the order sent, as far as none is missing between them; the fragment
  // alone when it is a whole caption.
  captionOf(f: DisplayFragment): DisplayFragment[] {
    const caption = [f];
    for (let p = this.pieceBefore(f); p !== undefined; p = this.pieceBefore(p)) caption.unshift(p);
    for (let p = this.pieceAfter(f); p !== undefined; p = this.pieceAfter(p)) caption.push(p);
    return caption;
  }

  getLastExistingData(): EstimateData | null {
    const f = this.lastVisible();
    return f === undefined ? null : f.cloneData();
  }

  // Takes back the last visible fragment, unless it is a gross block or an
  // erasure: then nothing is taken back (no older fragment is tried).
  undoLastItem(flag: number): DisplayFragment | null {
    const f = this.lastVisible();
    if (f === undefined || NativeConst.TYPES_CANNOT_UNDO.includes(f.getContentType())) return null;
    f.setFlagToUndo(flag);
    return f;
  }

  undoLastItemFromIptalk(flag: number): DisplayFragment | null {
    const f = this.lastVisible();
    if (f === undefined || !f.isFromIptalk()) return null;
    return this.undoLastItem(flag);
  }

  addItem(fragment: DisplayFragment): number {
    this.trim();
    this._log.push(fragment);
    const position = this._log.length - 1;
    if (fragment.getMemberType() === NativeConst.PORT0_TAVURO) {
      this._indexes.push(position);
      this._byIdentity.set(fragment.getIdentity(), fragment);
    }
    return position;
  }

  // For native fragments only: IPtalk fragments are always appended. Gives
  // the fragment's position, which older fragments leaving may have moved.
  insert(position: number, fragment: DisplayFragment): number {
    if (fragment.getMemberType() === NativeConst.PORT0_TAVURO) {
      this.insertToIndexes(position);
      this._byIdentity.set(fragment.getIdentity(), fragment);
    }
    this._log.splice(position, 0, fragment);
    return position - this.trim();
  }

  // The text of the fragments held, paragraph by paragraph: each visible
  // fragment's lines, a newline after a fragment that ends its paragraph
  // and before a new paragraph that follows one left open. Taken-back
  // fragments are left out, as if they had never been there. Once fragments
  // have left, it is the end of the text, which the file holds whole.
  getText(newline: string): string {
    return this.render(0, this._lastDroppedEnded, this._lastDroppedEnded !== undefined, 0, newline).text;
  }

  // The text from the first fragment that the file lacks or that changed
  // since it was written (taken back) to the end, and where in the file it
  // goes; undefined when the file has everything.
  changes(newline: string): DisplayLogChange | undefined {
    const n = this._log.length;
    let first = 0;
    while (first < n && this.isWritten(this._log[first]!)) first++;
    if (first === n) return undefined;
    // The text of the first fragment still written begins where the text
    // from `first` on goes: those before it are new.
    let at = this._writtenEnd;
    for (let p = first; p < n; p++) {
      const w = this._written.get(this._log[p]!);
      if (w !== undefined) {
        at = w.start;
        break;
      }
    }
    const before = this.getVisibleBefore(first);
    const prevEnded = before === undefined ? this._lastDroppedEnded : before.isLastOfParagraph();
    return { at, ...this.render(first, prevEnded, at > 0, at, newline) };
  }

  written(change: DisplayLogChange): void {
    for (const { fragment, start, visible } of change.placed) this._written.set(fragment, { start, visible });
    this._writtenEnd = change.end;
  }

  // Copies of the index list; for tests and diagnostics.
  getIndexes(): number[] {
    return [...this._indexes];
  }

  // Insertions land near the end, so the slot is searched from the end.
  private insertToIndexes(position: number): void {
    let slot = this._indexes.length;
    while (slot > 0 && this._indexes[slot - 1]! >= position) slot--;
    for (let i = slot; i < this._indexes.length; i++) this._indexes[i] = this._indexes[i]! + 1;
    this._indexes.splice(slot, 0, position);
  }

  private lastVisible(): DisplayFragment | undefined {
    return this.getVisibleBefore(this._log.length);
  }

  private isWritten(f: DisplayFragment): boolean {
    const w = this._written.get(f);
    return w !== undefined && w.visible === f.isVisible();
  }

  // The text of the fragments from `first` on, after text that ended its
  // last paragraph or not (prevEnded; undefined: no fragment before) and
  // was empty or not; each fragment placed where its text begins, counting
  // from `at`.
  private render(
    first: number,
    prevEnded: boolean | undefined,
    anyBefore: boolean,
    at: number,
    newline: string,
  ): { text: string; end: number; placed: DisplayLogChange["placed"] } {
    let text = "";
    let end = at;
    const placed: DisplayLogChange["placed"] = [];
    for (let p = first; p < this._log.length; p++) {
      const f = this._log[p]!;
      const visible = f.isVisible();
      placed.push({ fragment: f, start: end, visible });
      if (!visible) continue;
      let piece = "";
      if ((anyBefore || text !== "") && prevEnded === false && f.isHeadOfNewParagraph()) piece += newline;
      piece += f.getText(newline);
      if (f.isLastOfParagraph()) piece += newline;
      text += piece;
      end += utf8Length(piece);
      prevEnded = f.isLastOfParagraph();
    }
    return { text, end, placed };
  }

  // Drops the oldest fragments beyond KEEP that the file has, in steps of
  // TRIM_STEP, and beyond HOLD_MAX whatever the file has; gives how many.
  private trim(): number {
    const n = this._log.length;
    if (n <= DisplayLog.KEEP + DisplayLog.TRIM_STEP) return 0;
    let count = 0;
    if (n > DisplayLog.HOLD_MAX) count = n - DisplayLog.KEEP;
    else while (count < n - DisplayLog.KEEP && this.isWritten(this._log[count]!)) count++;
    if (count < DisplayLog.TRIM_STEP && n <= DisplayLog.HOLD_MAX) return 0;
    for (const f of this._log.slice(0, count)) {
      if (f.isVisible()) this._lastDroppedEnded = f.isLastOfParagraph();
      if (this._byIdentity.get(f.getIdentity()) === f) this._byIdentity.delete(f.getIdentity());
    }
    this._log.splice(0, count);
    let dropped = 0;
    while (dropped < this._indexes.length && this._indexes[dropped]! < count) dropped++;
    this._indexes.splice(0, dropped);
    for (let i = 0; i < this._indexes.length; i++) this._indexes[i] = this._indexes[i]! - count;
    return count;
  }
}
