// Every fragment the main display has accepted in this run, in display
// order, with the positions of the native ones. Never trimmed: an undo only
// flags a fragment.
import type { EstimateData, SplitCaption } from "../messaging/estimate_data";
import { NativeConst } from "../messaging/native_const";
import { identityOf, type DisplayFragment } from "./display_fragment";

export class DisplayLog {
  private readonly _log: DisplayFragment[] = [];
  // Ascending positions in _log of exactly the native fragments.
  private readonly _indexes: number[] = [];
  // The native fragments by their identity (the latest one of an identity
  // that a sender's fall-back of its clock brought round again).
  private readonly _byIdentity = new Map<string, DisplayFragment>();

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

  // The n native fragments nearest the end, newest first, visible or not.
  getLastTavuroData(n: number): DisplayFragment[] {
    const count = Math.min(Math.max(n, 1), this._indexes.length);
    const result: DisplayFragment[] = [];
    for (let i = this._indexes.length - 1; i >= this._indexes.length - count; i--) {
      result.push(this._log[this._indexes[i]!]!);
    }
    return result;
  }

  // The fragments of an own split caption, in display order. Its pieces are
  // native fragments near the end, so the search runs back from the end and
  // stops once it has found them all.
  getPieces(split: SplitCaption): DisplayFragment[] {
    const found: DisplayFragment[] = [];
    for (let i = this._indexes.length - 1; i >= 0 && found.length < split.count; i--) {
      const f = this._log[this._indexes[i]!]!;
      if (f.isPieceOf(split)) found.push(f);
    }
    return found.reverse();
  }

  // The native fragment of the record's message, wherever it lies.
  findNative(record: EstimateData): DisplayFragment | undefined {
    return this._byIdentity.get(identityOf(record));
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
    this._log.push(fragment);
    const position = this._log.length - 1;
    if (fragment.getMemberType() === NativeConst.PORT0_TAVURO) {
      this._indexes.push(position);
      this._byIdentity.set(fragment.getIdentity(), fragment);
    }
    return position;
  }

  // For native fragments only: IPtalk fragments are always appended.
  insert(position: number, fragment: DisplayFragment): void {
    if (fragment.getMemberType() === NativeConst.PORT0_TAVURO) {
      this.insertToIndexes(position);
      this._byIdentity.set(fragment.getIdentity(), fragment);
    }
    this._log.splice(position, 0, fragment);
  }

  // Everything shown in this run as text, paragraph by paragraph: each
  // visible fragment's lines, a newline after a fragment that ends its
  // paragraph and before a new paragraph that follows one left open.
  // Taken-back fragments are left out, as if they had never been there.
  getText(newline: string): string {
    let text = "";
    let prev: DisplayFragment | undefined;
    for (const f of this._log) {
      if (!f.isVisible()) continue;
      if (text !== "" && prev !== undefined && !prev.isLastOfParagraph() && f.isHeadOfNewParagraph()) text += newline;
      text += f.getText(newline);
      if (f.isLastOfParagraph()) text += newline;
      prev = f;
    }
    return text;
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
}
