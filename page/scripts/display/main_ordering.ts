// Where each caption goes on the main display: new, a copy of one shown, an
// undo of one shown, or refused; and where a new one belongs among the
// fragments of all members. No DOM: drawing and the output feeds are reached
// through the two interfaces below.
import { AppConst } from "../frame/app_const";
import { Util } from "../frame/util";
import type { EstimateData } from "../messaging/net/estimate_data";
import type { ContentsUpdateResult, MainDisplay } from "../messaging/net/main_display";
import { IptalkConst } from "../messaging/net/iptalk_const";
import { NativeConst } from "../messaging/net/native_const";
import { joinPieces } from "../messaging/native/native_datagram";
import { DisplayFragment } from "./display_fragment";
import { DisplayLog } from "./display_log";

export interface ZoomResultList {
  errorMessages: string[];
}

export type ZoomAnswer = ZoomResultList | undefined | Promise<ZoomResultList | undefined>;

// Where a caption handed to the Zoom feed stands on the display: its
// fragment's number, the number of the fragment whose paragraph it runs on
// in (none: it starts a paragraph), and, for one filled in after later
// captions, the numbers of the fragments after it.
export interface ZoomPlace {
  id?: number;
  joins?: number;
  before?: readonly number[];
}

// The paragraphs the web server's feed publishes, top first, each as its
// line texts, with where they stand: each one's number, given once in the
// page's run, how many paragraphs have left the top of the published ones
// so far (scrolled away, or passed by newer ones below), and the index of
// the first paragraph of the lowest erasure among them (-1: none), from
// which a reader's screen starts empty whatever its height.
export interface FeedContent {
  paragraphs: string[][];
  numbers: number[];
  leftTop: number;
  erase: number;
}

export const EMPTY_FEED_CONTENT: FeedContent = { paragraphs: [], numbers: [], leftTop: 0, erase: -1 };

// What the ordering draws on.
export interface MainScreen {
  insertFragmentToPane(position: number): void;
  removeFragment(fragment: DisplayFragment): void;
  startScrollIfNecessary(): void;
  getDivsAndSpans(): FeedContent;
  getNumberOfLines(): number;
}

// What the ordering reads and feeds besides the screen.
export interface MainOrderingPeers {
  // ms since the epoch of the current login; undefined while not logged in
  loginTimestamp(): number | undefined;
  isAllNewline(): boolean;
  updateHttp(content: FeedContent): void;
  // a display line as the display shows it: its lines with LF between them
  // (each further line is a paragraph of its own), without the continue mark
  addZoomMain(message: string, place: ZoomPlace): ZoomAnswer;
  addZoomGross(lines: string[], place: ZoomPlace): ZoomAnswer;
  noticeZoomError(firstErrorMessage: string): void;
}

export class MainOrdering implements MainDisplay {
  // The scan covers the last fragment and the 50 before it.
  static readonly MAX_FRAGMENTS_TO_CHECK = 50;

  readonly logs = new DisplayLog();
  private _lastContent: FeedContent = EMPTY_FEED_CONTENT;

  constructor(
    private readonly screen: MainScreen,
    private readonly peers: MainOrderingPeers,
  ) {}

  noticeMainMessages(records: EstimateData[]): ContentsUpdateResult[] {
    const login = this.peers.loginTimestamp();
    const results: ContentsUpdateResult[] = [];
    let changed = false;
    for (const record of records) {
      if (login !== undefined && record.estimatedRecvMsec < login) {
        results.push("dismissed");
        continue;
      }
      if (record.contentType === NativeConst.TYPE_ERASE) {
        record.content = "\n".repeat(this.screen.getNumberOfLines() + 1);
      }
      const native = record.memberType !== IptalkConst.PORT0_IPTALK_LOGIN;
      const { result, placed } = native ? this.handleMessageFromTavuro(record) : this.handleMessageFromIptalk(record);
      results.push(result);
      if (!AppConst.CONTENTS_UNCHANGED_RESULTS.includes(result)) changed = true;
      if (placed !== undefined) this.sendZoomCaption(placed, result === "inserted");
    }
    this.screen.startScrollIfNecessary();
    if (changed) this.renewContent();
    return results;
  }

  // After any change of what the display holds: takes its content anew and
  // hands it to the web server's feed.
  renewContent(): void {
    this._lastContent = this.screen.getDivsAndSpans();
    this.peers.updateHttp(this._lastContent);
  }

  // A copy of the record taken back (with its new flag), or null. A long
  // caption, whoever sent it, is taken back with all its pieces: the copy
  // then holds the whole caption and a copy of each piece, in the order sent.
  undoLastMessage(flag: number): EstimateData | null {
    const copy = this.takeBackLast(flag);
    if (copy !== null) this.renewContent();
    return copy;
  }

  private takeBackLast(flag: number): EstimateData | null {
    const fragment = this.logs.undoLastItem(flag);
    const copy = this.takeBack(fragment);
    if (fragment === null || copy === null) return copy;
    this.takeBackRestOfCaption(fragment, flag);
    const pieces = this.logs.captionOf(fragment);
    if (pieces.length === 1) return copy;
    const content = joinPieces(
      fragment.getContentType(),
      pieces.map((p) => p.getPiece()),
    );
    return { ...copy, content, length: content.length, pieces: pieces.map((p) => p.cloneData()) };
  }

  undoLastIptalkMessage(): EstimateData | null {
    return this.takeBack(this.logs.undoLastItemFromIptalk(NativeConst.FLAG_UNDO_FROM_TAVURO));
  }

  // History-item texts of the last n native fragments since the login, newest
  // first, taken-back ones included: that is how an undo reaches the others.
  getComplements(n: number): string[] {
    const login = this.peers.loginTimestamp();
    if (login === undefined || this.logs.length === 0) return [];
    return this.logs
      .getLastTavuroData(n)
      .filter((f) => f.getEstimatedRecvMsec() >= login)
      .map((f) => f.getComplement());
  }

  // Whether the last caption shown leaves its paragraph open, so that the
  // next one that continues runs on in it.
  isParagraphOpen(): boolean {
    const last = this.logs.getVisibleBefore(this.logs.length);
    return last !== undefined && !last.isLastOfParagraph();
  }

  getLastContent(): FeedContent {
    const { paragraphs, numbers, leftTop, erase } = this._lastContent;
    return { paragraphs: paragraphs.map((p) => [...p]), numbers: [...numbers], leftTop, erase };
  }

  private takeBack(fragment: DisplayFragment | null): EstimateData | null {
    if (fragment === null) return null;
    this.screen.removeFragment(fragment);
    return fragment.cloneData();
  }

  // Takes back with the flag the pieces still shown of the long caption
  // whose piece was just taken back: out from it to either side, up to a
  // piece taken back already, beyond which the rest went with it.
  private takeBackRestOfCaption(taken: DisplayFragment, flag: number): void {
    const takeBack = (piece: DisplayFragment) => {
      piece.setFlagToUndo(flag);
      this.screen.removeFragment(piece);
    };
    for (let p = this.logs.pieceBefore(taken); p !== undefined && p.isVisible(); p = this.logs.pieceBefore(p))
      takeBack(p);
    for (let p = this.logs.pieceAfter(taken); p !== undefined && p.isVisible(); p = this.logs.pieceAfter(p))
      takeBack(p);
  }

  // IPtalk captions are shown in arrival order, never compared with the log.
  private handleMessageFromIptalk(record: EstimateData): Handled {
    switch (record.contentType) {
      case NativeConst.TYPE_DISPLAY:
      case NativeConst.TYPE_GROSS:
      case NativeConst.TYPE_ERASE: {
        const position = this.logs.addItem(new DisplayFragment(record));
        this.screen.insertFragmentToPane(position);
        return { result: "added-iptalk", placed: position };
      }
      case NativeConst.TYPE_UNDO:
        this.takeBackLast(NativeConst.FLAG_UNDO_FROM_IPTALK);
        return { result: "added-iptalk" };
      default:
        return { result: "illegal" };
    }
  }

  private handleMessageFromTavuro(record: EstimateData): Handled {
    if (record.contentType === NativeConst.TYPE_UNDO) {
      // An undo of a native message arrives as the flag of its history item;
      // only an undo of an IPtalk message is acted on here.
      const c = record.content;
      const namesIptalk =
        (record.length >= 12 && c.charAt(11) === "i") || (record.length === 11 && c.charAt(10) === ",");
      if (!namesIptalk) return { result: "ignored" };
      this.undoLastIptalkMessage();
      return { result: "undoed-iptalk" };
    }
    const last = this.logs.length - 1;
    const low = Math.max(0, last - MainOrdering.MAX_FRAGMENTS_TO_CHECK);
    let afterOwn = -1;
    let afterOther = -1;
    let ownLater = Infinity;
    let otherLater = Infinity;
    const relayed = record.addressOriginal !== undefined && record.addressOriginal !== record.address;
    for (let p = last; p >= low && p >= 0; p--) {
      const f = this.logs.at(p)!;
      const { isMine, isSame, dt } = f.compare(record);
      if (isSame) return { result: this.applyCopy(f, record) };
      if (relayed) continue;
      if (dt < 0) {
        if (isMine) ownLater = Math.min(ownLater, p);
        else otherLater = Math.min(otherLater, p);
      } else if (isMine) {
        afterOwn = Math.max(afterOwn, p + 1);
        break;
      } else {
        afterOther = Math.max(afterOther, p + 1);
      }
    }
    // The undo of a message further back than the window still reaches it.
    if (record.flag === NativeConst.FLAG_UNDO_FROM_TAVURO) {
      const far = this.logs.findNative(record);
      if (far !== undefined) return { result: this.applyCopy(far, record) };
    }
    // Only a sender's own history items fill gaps.
    if (relayed) return { result: "ignored" };

    const fragment = new DisplayFragment(record);
    let place: number;
    const before = this.logs.pieceBefore(fragment);
    if (before !== undefined && afterOwn > 0 && this.logs.at(afterOwn - 1) === before) {
      // A piece runs on from its caption's piece before it, whatever came
      // after that one meanwhile.
      place = afterOwn;
    } else {
      if (ownLater < afterOther) place = ownLater;
      else if (otherLater < afterOwn) place = afterOwn;
      else place = Math.max(afterOwn, afterOther, Math.min(ownLater, otherLater));
      place = this.outsideCaptions(place);
    }

    let position: number;
    let result: ContentsUpdateResult;
    if (place >= this.logs.length) {
      position = this.logs.addItem(fragment);
      result = "added";
    } else if (afterOwn === -1 && afterOther === -1 && last !== low) {
      return { result: "too-old" };
    } else {
      position = this.logs.insert(place, fragment);
      result = "inserted";
    }
    // A message its sender took back before this display saw it is kept, so
    // that later copies are recognised, but it is never shown; nor is the
    // piece of a caption taken back already, and a taken-back piece takes
    // the pieces of its caption here with it.
    const neighbour = [this.logs.pieceBefore(fragment), this.logs.pieceAfter(fragment)].find(
      (p) => p?.isVisible() === false,
    );
    if (neighbour !== undefined) fragment.setFlagToUndo(neighbour.getFlagOfUndo());
    if (!fragment.isVisible()) {
      this.takeBackRestOfCaption(fragment, fragment.getFlagOfUndo());
      return { result };
    }
    this.screen.insertFragmentToPane(position);
    return { result, placed: position };
  }

  // A place inside a long caption, between two of its pieces here, moves to
  // after the last of them: another member's line, or this sender's own,
  // never stands inside a caption.
  private outsideCaptions(place: number): number {
    let p = place;
    while (p > 0 && p < this.logs.length && this.logs.pieceAfter(this.logs.at(p - 1)!) === this.logs.at(p)) p++;
    return p;
  }

  // A copy of a message already on the display: its undo takes the message
  // back once; anything else changes nothing.
  private applyCopy(f: DisplayFragment, record: EstimateData): ContentsUpdateResult {
    if (
      record.flag === NativeConst.FLAG_UNDO_FROM_TAVURO &&
      f.setFlagToUndo(NativeConst.FLAG_UNDO_FROM_TAVURO) === NativeConst.FLAG_NORMAL
    ) {
      this.screen.removeFragment(f);
      this.takeBackRestOfCaption(f, NativeConst.FLAG_UNDO_FROM_TAVURO);
      return "undoed";
    }
    return "found";
  }

  // Hands a new caption to the Zoom feed as the display shows it: a display
  // line with its place in the paragraphs, a block with its rows. One
  // filled in after later captions carries the fragments after it, so that
  // it goes out before those of them still waiting.
  private sendZoomCaption(position: number, filledIn: boolean): void {
    const f = this.logs.at(position)!;
    const type = f.getContentType();
    if (type !== NativeConst.TYPE_DISPLAY && type !== NativeConst.TYPE_GROSS) return;
    const place: ZoomPlace = { id: f.id };
    if (filledIn) place.before = this.logs.visibleIdsAfter(position);
    let answer: ZoomAnswer;
    if (type === NativeConst.TYPE_GROSS) {
      answer = this.peers.addZoomGross(Util.toLf(f.cloneData().content).split("\n"), place);
    } else {
      const prev = this.logs.getVisibleBefore(position);
      const allNewline = this.peers.isAllNewline();
      if (!allNewline && prev !== undefined && !prev.isLastOfParagraph() && !f.isHeadOfNewParagraph())
        place.joins = prev.id;
      answer = this.peers.addZoomMain(f.getText("\n"), place);
    }
    Promise.resolve(answer).then(
      (list) => {
        const first = list?.errorMessages[0];
        if (first !== undefined) this.peers.noticeZoomError(first);
      },
      () => undefined,
    );
  }
}

// What one record did to the display, and the position of the fragment it
// placed there, if any.
interface Handled {
  result: ContentsUpdateResult;
  placed?: number;
}
