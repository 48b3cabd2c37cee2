// One caption the main display has accepted: its record, its lines with the
// ids they carry on screen, its paragraph role and its undo flag.
import { Util } from "../frame/util";
import { Counters } from "../messaging/native/counters";
import { EstimateData } from "../messaging/net/estimate_data";
import { IptalkConst } from "../messaging/net/iptalk_const";
import { NativeConst } from "../messaging/net/native_const";
import { readPiece, type CaptionPiece } from "../messaging/native/native_datagram";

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
  return identityAt(record.addressAnyway, record.sentTimeAnyway);
}

export function identityAt(address: string, sentTime: number): string {
  return `${address} ${sentTime}`;
}

// A sender's time of day falls back by whole days, so two of its values are
// only exact modulo a day; the local receive times, exact to far less than
// half a day, tell how many whole days lie between them. Without this a
// sender's captions after its fall-back would count as older than all its
// earlier ones.
function ownClockDifference(dSent: number, dRecv: number): number {
  return dSent + Math.round((dRecv - dSent) / MS_PER_DAY) * MS_PER_DAY;
}

// A native caption's piece as its content says; any other record's content
// is a whole caption, its last continue mark set aside.
function pieceOf(record: EstimateData): CaptionPiece {
  if (record.memberType === NativeConst.PORT0_TAVURO) return readPiece(record.contentType, record.content);
  const mark = NativeConst.IDENT_CONTINUE_LINE;
  const continued = record.content.endsWith(mark);
  const text = continued ? record.content.slice(0, -mark.length) : record.content;
  return { text, continued, joinsPrevious: false, joinsNext: false, opensParagraph: false };
}

export class DisplayFragment {
  static readonly KEY_FRAGMENT = "display-fragment";

  private readonly _data: EstimateData;
  private readonly _id: number;
  // The lines alone: their ids follow from the fragment's number and their
  // place, and are made when asked for, not kept for the whole session.
  private readonly _lines: string[];
  // What the content says of the caption it belongs to (a native one may be
  // one piece of a long caption).
  private readonly _piece: CaptionPiece;

  constructor(record: EstimateData) {
    this._data = record;
    this._id = Counters.obj().getIncrementalCounter(DisplayFragment.KEY_FRAGMENT);
    this._piece = pieceOf(record);
    this._lines = Util.toLf(this._piece.text).split("\n");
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

  // A piece of a long caption runs on from the piece before it and into the
  // piece after it; its first piece heads the paragraph the caption would.
  isHeadOfNewParagraph(): boolean {
    if (this.isIndependentParagraph() || this._piece.opensParagraph) return true;
    return this.isNative() && !this._piece.continued;
  }

  isLastOfParagraph(): boolean {
    if (this.isIndependentParagraph()) return true;
    if (this._piece.joinsNext) return false;
    if (this.isNative() && !this._piece.continued) return true;
    return this._lines[this._lines.length - 1] === "";
  }

  // Whether this is a piece of a long caption that runs on from its
  // sender's message of the send time before, or into that of the send time
  // after.
  joinsPrevious(): boolean {
    return this._piece.joinsPrevious;
  }
  joinsNext(): boolean {
    return this._piece.joinsNext;
  }
  // The first piece of a long caption that is a paragraph of its own.
  opensParagraph(): boolean {
    return this._piece.opensParagraph;
  }
  // A native line of nothing but the continue mark: the closing piece of a
  // long caption, its opening piece, or an empty line sent to end a
  // paragraph.
  isEmptyContinuedLine(): boolean {
    return this.isNative() && this._piece.continued && this._piece.text === "";
  }

  getPiece(): CaptionPiece {
    return this._piece;
  }

  isVisible(): boolean {
    return this._data.flag === NativeConst.FLAG_NORMAL;
  }

  // The message's identity, shared by every copy of it: first sender and
  // first send time.
  getIdentity(): string {
    return identityOf(this._data);
  }

  isFromIptalk(): boolean {
    return this._data.memberType === IptalkConst.PORT0_IPTALK_LOGIN;
  }

  getSender(): string {
    return this._data.addressAnyway;
  }
  getSentTime(): number {
    return this._data.sentTimeAnyway;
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
    return this._lines.map((line, i) => ({ id: this.lineId(i), line }));
  }

  // The fragment's lines as shown, joined by the newline.
  getText(newline: string): string {
    return this._lines.join(newline);
  }

  getFirstId(): string {
    return this.lineId(0);
  }

  getLastId(): string {
    return this.lineId(this._lines.length - 1);
  }

  private lineId(line: number): string {
    return `main-F${this._id}-L${line}`;
  }

  private isNative(): boolean {
    return this._data.memberType === NativeConst.PORT0_TAVURO;
  }
}
