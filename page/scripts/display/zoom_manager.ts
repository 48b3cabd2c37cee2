// The Zoom feed: the captions that the main display hands over are queued,
// composed into one text and posted through the host, one post at a time.
// What arrives while a post is under way goes out together in the next one.
// The feed is off until a caption address has been set, and "Halt" switches
// it off again on the page alone.
import { ExApi } from "../frame/ex_api";
import { Log } from "../frame/log";
import type { OpResult } from "../frame/result";
import { Util } from "../frame/util";

// The continue mark at the end of a native caption.
const ZERO_WIDTH_SPACE = "\u200b";

// What the feed asks of the host (ExApi in the program). Neither rejects.
export interface ZoomHost {
  setZoomAPI(uri: string): Promise<OpResult<number>>;
  sendZoomCaption(message: string): Promise<OpResult<string>>;
}

// One display line, or the lines of one pre-formatted block.
export type ZoomItem = { main: { message: string; continueLine: boolean } } | { gross: { lines: string[] } };

// The outcome of one send loop: the service's answers and the error
// messages of the failed posts not told already (see
// ZoomManager.useFailureNotice), each in order.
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

// True for an item after which the next one starts a run of its own.
function closesRun(item: ZoomItem): boolean {
  if ("gross" in item) return true;
  return !item.main.continueLine || item.main.message === "";
}

export class ZoomManager {
  private static instance: ZoomManager | undefined;

  private _enabled = false;
  private _queue: ZoomItem[] = [];
  // Index in _queue of the last item composed into a post, -1 for none.
  private _ixSent = -1;
  // Present exactly while a send loop runs.
  private _resList: ZoomResultList | undefined;
  private failureNotice: ((message: string) => void) | undefined;

  constructor(private readonly host: ZoomHost = ExApi) {}

  static obj(): ZoomManager {
    ZoomManager.instance ??= new ZoomManager();
    return ZoomManager.instance;
  }

  static setUri(address: string): Promise<OpResult<number>> {
    return ZoomManager.obj().setUri(address);
  }

  static addMain(message: string, continueLine: boolean): Promise<ZoomResultList> | undefined {
    return ZoomManager.obj().addMain(message, continueLine);
  }

  static addGross(lines: string[]): Promise<ZoomResultList> | undefined {
    return ZoomManager.obj().addGross(lines);
  }

  static useFailureNotice(notice: (message: string) => void): void {
    ZoomManager.obj().useFailureNotice(notice);
  }

  // A loop goes on for as long as captions keep arriving during its posts,
  // so when the service fails for longer, the loop's list would tell the
  // operator only when the captions pause. With a notice, the first failure
  // of each run of failed posts after which the loop goes on is told at
  // once, and the failures of a run told already are left out of the list.
  useFailureNotice(notice: (message: string) => void): void {
    this.failureNotice = notice;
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
  // empty caption is queued like any other: continued, it ends its run with
  // a line feed (the blank line of an empty IPtalk line), and a post made of
  // empty captions alone is not sent.
  addMain(message: string, continueLine: boolean): Promise<ZoomResultList> | undefined {
    if (!this._enabled) return undefined;
    return this.add({ main: { message, continueLine } });
  }

  addGross(lines: string[]): Promise<ZoomResultList> | undefined {
    if (!this._enabled) return undefined;
    return this.add({ gross: { lines } });
  }

  // Queues the item. While a loop runs it picks the item up after its
  // current post, and this answers an empty list at once; otherwise this
  // runs the loop, which posts until nothing new is left, and answers its
  // results. The loop does not look at the switch: what was queued before
  // "Halt" still goes out.
  async add(item: ZoomItem): Promise<ZoomResultList> {
    this._queue.push(item);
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
    return this._queue.length > this._ixSent + 1;
  }

  // The items not composed yet as one text: a line feed after each line
  // that does not continue, continued lines run together, blank lines of a
  // block left out, and no line feed at the end (a CR before it stays).
  makeMessageFromQueue(): string {
    let text = "";
    let previousContinued = false;
    for (const item of this._queue.slice(this._ixSent + 1)) {
      if ("main" in item) {
        const { message, continueLine } = item.main;
        const m = Util.trimLast(message, ZERO_WIDTH_SPACE);
        const before = (!continueLine && previousContinued) || (continueLine && m === "") ? "\n" : "";
        const after = continueLine ? "" : "\n";
        if (m !== "") text += before + m + after;
        else if (text !== "") text += before;
        previousContinued = continueLine;
      } else {
        const g = item.gross.lines.filter((line) => !BLANK_LINE.test(line)).join("\n");
        const before = previousContinued ? "\n" : "";
        text += g !== "" ? before + g + "\n" : before;
        previousContinued = false;
      }
    }
    return text.replace(/\n+$/, "");
  }

  // Marks every item as composed. When the last item closes a run, nothing
  // of the queue is needed any more. Otherwise the items after the last
  // closing one form an open run, composed already and never composed
  // again; only its last item is kept, so that a run that never closes (a
  // member whose lines all continue) cannot grow.
  updateQueue(): void {
    const last = this._queue[this._queue.length - 1];
    if (last === undefined || closesRun(last)) {
      this._queue = [];
      this._ixSent = -1;
    } else {
      this._queue = [last];
      this._ixSent = 0;
    }
  }
}
