// One caption the main display has accepted: its record, its lines with the
// ids they carry on screen, its paragraph role and its undo flag.
import { Util } from "../frame/util";
import { Counters } from "../messaging/counters";
import { EstimateData, type SplitCaption } from "../messaging/estimate_data";
import { IptalkConst } from "../messaging/iptalk_const";
import { NativeConst } from "../messaging/native_const";

export interface IdAndLine {
  id: string;
  line: string;
}

export interface FragmentComparison {
  isMine: boolean;
  isSame: boolean;
  dt: number;
}

const MS_PER_DAY = 86_400_000;

export function identityOf(record: EstimateData): string {
  return `${record.addressAnyway} ${record.sentTimeAnyway}`;
}

// A sender's time of day falls back by whole days, so two of its values are
// only exact modulo a day; the local receive times, exact to far less than
// half a day, tell how many whole days lie between them. Without this a
// sender's captions after its fall-back would count as older than all its
// earlier ones.
function ownClockDifference(dSent: number, dRecv: number): number {
  return dSent + Math.round((dRecv - dSent) / MS_PER_DAY) * MS_PER_DAY;
}

export class DisplayFragment {
  static readonly KEY_FRAGMENT = "display-fragment";

  private readonly _data: EstimateData;
  private readonly _id: number;
  private readonly _lines: IdAndLine[];

  constructor(record: EstimateData) {
    this._data = record;
    this._id = Counters.obj().getIncrementalCounter(DisplayFragment.KEY_FRAGMENT);
    let text = record.content;
    if (text.endsWith(NativeConst.IDENT_CONTINUE_LINE)) text = text.slice(0, -NativeConst.IDENT_CONTINUE_LINE.length);
    this._lines = Util.toLf(text)
      .split("\n")
      .map((line, i) => ({ id: `main-F${this._id}-L${i}`, line }));
  }

  get id(): number {
    return this._id;
  }

  // Returns the flag before the call; only a visible fragment is taken back.
  setFlagToUndo(flag: number): number {
    const before = this._data.flag;
    if (before === NativeConst.FLAG_NORMAL) EstimateData.updateFlag(this._data, flag);
    return before;
  }

  // A positive dt means the record is later than this fragment. The sender's
  // own clock orders its own messages; other senders' messages are ordered by
  // when they were (or would have been) received here.
  compare(record: EstimateData): FragmentComparison {
    const isMine = record.addressAnyway === this._data.addressAnyway;
    const dRecv = record.estimatedRecvMsec - this._data.estimatedRecvMsec;
    const dt = isMine ? ownClockDifference(record.sentTimeAnyway - this._data.sentTimeAnyway, dRecv) : dRecv;
    return { isMine, isSame: EstimateData.isSame(record, this._data), dt };
  }

  isIndependentParagraph(): boolean {
    return NativeConst.TYPES_TO_JUMP.includes(this._data.contentType);
  }

  isHeadOfNewParagraph(): boolean {
    if (this.isIndependentParagraph()) return true;
    return this.isNative() && !this.isContinued();
  }

  isLastOfParagraph(): boolean {
    if (this.isIndependentParagraph()) return true;
    if (this.isNative() && !this.isContinued()) return true;
    return this._lines[this._lines.length - 1]!.line === "";
  }

  isVisible(): boolean {
    return this._data.flag === NativeConst.FLAG_NORMAL;
  }

  // Whether this fragment is one of the pieces of that own split caption.
  isPieceOf(split: SplitCaption): boolean {
    return this._data.split === split;
  }

  // The message's identity, shared by every copy of it: first sender and
  // first send time.
  getIdentity(): string {
    return identityOf(this._data);
  }

  getSplit(): SplitCaption | undefined {
    return this._data.split;
  }

  isFromIptalk(): boolean {
    return this._data.memberType === IptalkConst.PORT0_IPTALK_LOGIN;
  }

  getFlagOfUndo(): number {
    return this._data.flag;
  }
  getMemberType(): number {
    return this._data.memberType;
  }
  getEstimatedRecvMsec(): number {
    return this._data.estimatedRecvMsec;
  }
  getContentType(): string {
    return this._data.contentType;
  }
  getComplement(): string {
    return this._data.complement;
  }

  cloneData(): EstimateData {
    return { ...this._data };
  }

  cloneArrayOfIdAndLine(): IdAndLine[] {
    return this._lines.map((l) => ({ ...l }));
  }

  // The fragment's lines as shown, joined by the newline.
  getText(newline: string): string {
    if (this._lines.length === 1) return this._lines[0]!.line;
    return this._lines.map((l) => l.line).join(newline);
  }

  getFirstId(): string {
    return this._lines[0]!.id;
  }

  getLastId(): string {
    return this._lines[this._lines.length - 1]!.id;
  }

  private isNative(): boolean {
    return this._data.memberType === NativeConst.PORT0_TAVURO;
  }

  private isContinued(): boolean {
    return this._data.content.endsWith(NativeConst.IDENT_CONTINUE_LINE);
  }
}
