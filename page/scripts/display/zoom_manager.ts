// The Zoom feed: the captions that the main display hands over are queued,
// composed into one text and posted through the host, one post at a time.
// What arrives while a post is under way goes out together in the next one.
// The feed is off until a caption address has been set, and "Halt" switches
// it off again on the page alone.
import { ExApi } from "../frame/ex_api";
import { Log } from "../frame/log";
import type { OpResult } from "../frame/result";
import { seam } from "../frame/seam";
import type { ZoomPlace } from "./main_ordering";

// What the feed asks of the host (ExApi in the program). Neither rejects.
export interface ZoomHost {
  setZoomAPI(uri: string): Promise<OpResult<number>>;
  sendZoomCaption(message: string): Promise<OpResult<string>>;
}

// One display line as the display shows it (LF between its lines), or the
// lines of one pre-formatted block; with its place on the display.
export type ZoomItem = ({ main: { message: string } } | { gross: { lines: string[] } }) & { place: ZoomPlace };

// The outcome of one send loop: the service's answers and the error
// messages of the failed posts not told already (see
// ZoomManager.failureNotice), each in order.
export class ZoomResultList {
  readonly results: string[] = [];
  readonly errorMessages: string[] = [];

  static empty(): ZoomResultList {
    return new ZoomResultList();
  }

  add(r: OpResult<string>): void {
    if (r.error !== undefined) this.errorMessages.push(r.error.message);
    else this.results.push(r.value);
  }
}

// A line that is empty or white space only (\s takes U+3000, not U+200B).
const BLANK_LINE = /^\s*$/;

export class ZoomManager {
  private static instance: ZoomManager | undefined;

  private _enabled = false;
  // The items not yet composed into a post.
  private _queue: ZoomItem[] = [];
  // Present exactly while a send loop runs.
  private _resList: ZoomResultList | undefined;
  // The page's notice of a failed post, handed over by the page.
  static readonly failureNotice = seam<(message: string) => void>("ZoomManager.failureNotice");

  // A loop goes on for as long as captions keep arriving during its posts,
  // so when the service fails for longer, the loop's list would tell the
  // operator only when the captions pause. With a notice, the first failure
  // of each run of failed posts after which the loop goes on is told at
  // once, and the failures of a run told already are left out of the list.
  constructor(
    private readonly host: ZoomHost = ExApi,
    private readonly failureNotice?: (message: string) => void,
  ) {}

  static obj(): ZoomManager {
    ZoomManager.instance ??= new ZoomManager(ExApi, (message) => ZoomManager.failureNotice.get()(message));
    return ZoomManager.instance;
  }

  static setUri(address: string): Promise<OpResult<number>> {
    return ZoomManager.obj().setUri(address);
  }

  static addMain(message: string, place: ZoomPlace): Promise<ZoomResultList> | undefined {
    return ZoomManager.obj().addMain(message, place);
  }

  static addGross(lines: string[], place: ZoomPlace): Promise<ZoomResultList> | undefined {
    return ZoomManager.obj().addGross(lines, place);
  }

  get enabled(): boolean {
    return this._enabled;
  }

  // The empty text switches the feed off (the host keeps its last address);
  // an address is handed to the host, which reads its sequence number, and
  // switches the feed on when that succeeds. A failure leaves the feed as it
  // was. The address is in no log line: the host's texts come without it.
  async setUri(address: string): Promise<OpResult<number>> {
    if (address === "") {
      Log.i("[ZoomManager.setUri] disabled");
      this._enabled = false;
      return { value: 0 };
    }
    const r = await this.host.setZoomAPI(address);
    if (r.error === undefined) {
      Log.i(`[ZoomManager.setUri] success. response=${r.value}`);
      this._enabled = true;
    } else {
      Log.i(`[ZoomManager.setUri] failed. response=${r.error.message}`);
    }
    return r;
  }

  // Nothing while the feed is off: the caption is not kept for later. An
  // empty caption is queued like any other: a paragraph of its own, it is a
  // blank line between two others, and a post made of empty captions alone
  // is not sent.
  addMain(message: string, place: ZoomPlace = {}): Promise<ZoomResultList> | undefined {
    if (!this._enabled) return undefined;
    return this.add({ main: { message }, place });
  }

  addGross(lines: string[], place: ZoomPlace = {}): Promise<ZoomResultList> | undefined {
    if (!this._enabled) return undefined;
    return this.add({ gross: { lines }, place });
  }

  // Queues the item, before the first waiting item that follows it on the
  // display (a caption filled in late), else at the end. While a loop runs
  // it picks the item up after its current post, and this answers an empty
  // list at once; otherwise this runs the loop, which posts until nothing
  // new is left, and answers its results. The loop does not look at the
  // switch: what was queued before "Halt" still goes out.
  async add(item: ZoomItem): Promise<ZoomResultList> {
    const before = item.place.before;
    const at =
      before === undefined ? -1 : this._queue.findIndex((q) => q.place.id !== undefined && before.includes(q.place.id));
    if (at < 0) this._queue.push(item);
    else this._queue.splice(at, 0, item);
    if (this._resList !== undefined) return ZoomResultList.empty();
    const list = new ZoomResultList();
    this._resList = list;
    // The posts since the last one that went through have failed, and that was told.
    let told = false;
    try {
      while (this.queueRemains()) {
        const text = this.makeMessageFromQueue();
        this.updateQueue();
        if (text === "") break;
        const r = await this.host.sendZoomCaption(text);
        if (r.error === undefined) {
          told = false;
        } else if (told) {
          continue;
        } else if (this.failureNotice !== undefined && this.queueRemains()) {
          told = true;
          this.failureNotice(r.error.message);
          continue;
        }
        list.add(r);
      }
    } finally {
      this._resList = undefined;
    }
    return list;
  }

  queueRemains(): boolean {
    return this._queue.length > 0;
  }

  // The waiting items as one text, as the display shows them: a line runs
  // on in the paragraph of the line before it when it joins that one, every
  // other line and block starts a line of its own, an empty paragraph is a
  // blank line, the blank lines of a block are left out, and nothing blank
  // begins or ends the text. One kind of line break, LF.
  makeMessageFromQueue(): string {
    let text = "";
    let previous: number | undefined;
    for (const item of this._queue) {
      const { joins, id } = item.place;
      if ("main" in item) {
        const m = item.main.message;
        if (text === "") text = m;
        else if (joins !== undefined && joins === previous) text += m;
        else text += "\n" + m;
      } else {
        const g = item.gross.lines.filter((line) => !BLANK_LINE.test(line)).join("\n");
        if (g !== "") text += (text === "" ? "" : "\n") + g;
      }
      previous = id;
    }
    return text.replace(/^\n+|\n+$/g, "");
  }

  // Every waiting item has been composed.
  updateQueue(): void {
    this._queue = [];
  }
}
