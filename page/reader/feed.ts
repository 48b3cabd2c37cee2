// The feed: "j" answers {"c": count, "j": [paragraph texts], "s": top, "p": [numbers], "e": erased};
// a greater count is a new document. "s" counts the paragraphs that have left the top of the
// display so far and "p" numbers each paragraph once for the whole run, so that texts that repeat
// are placed exactly; a document without them is matched by its texts. "e" is the index of the
// paragraph where the lowest erasure of the display starts (-1 or none: no erasure in "j").
// One request at a time, started every 750 ms: a caption shows about 0.4 s after the display
// changed on average, and a room of 200 readers asks less than 270 times a second.
import type { Placement } from "./placing";

const FEED = "j";
const POLL_MS = 750;
const REQUEST_TIMEOUT_MS = 6000; // the server gives a client 3 s; more than that is a lost request
const STALE_MS = 4000; // no answer for this long: the reader is told
const BACKOFF_MAX_MS = 8000;
const MAX_DOC_PARAGRAPHS = 1000;
const MAX_PARAGRAPH_CHARS = 100000;

export interface FeedDocument {
  readonly c: number;
  readonly j: readonly string[];
  readonly placement: Placement | null;
  // The index in j of the paragraph from which the screen was erased, -1 when none.
  readonly erase: number;
}

function isCount(x: unknown): x is number {
  return typeof x === "number" && isFinite(x) && x >= 0;
}

// The placement of a document's paragraphs, or null when it has none that fits them: a count and
// one number for each paragraph, no number twice.
function parsePlacement(doc: Record<string, unknown>, n: number): Placement | null {
  const { s, p } = doc;
  if (!isCount(s) || !Array.isArray(p) || p.length !== n || !p.every(isCount)) return null;
  const numbers = p.slice(0, MAX_DOC_PARAGRAPHS);
  return new Set(numbers).size === numbers.length ? { s, p: numbers } : null;
}

// The document of a "j" answer, or null when the text is not one. Paragraphs that are not text
// are empty; the document and its paragraphs are cut to a size a phone shows.
export function parseDocument(text: string): FeedDocument | null {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof doc !== "object" || doc === null) return null;
  const { c, j, e } = doc as Record<string, unknown>;
  if (typeof c !== "number" || !isFinite(c) || !Array.isArray(j)) return null;
  const paragraphs = (j as unknown[])
    .slice(0, MAX_DOC_PARAGRAPHS)
    .map((s) => (typeof s !== "string" ? "" : s.length > MAX_PARAGRAPH_CHARS ? s.slice(0, MAX_PARAGRAPH_CHARS) : s));
  const erase = typeof e === "number" && Number.isInteger(e) && e >= 0 && e < paragraphs.length ? e : -1;
  return { c, j: paragraphs, placement: parsePlacement(doc as Record<string, unknown>, j.length), erase };
}

export type Connection = "live" | "offline";

export interface FeedPeers {
  // A document to show. newRun: the program started again, its text follows what was shown.
  // announce: its new text goes to the screen-reader log (not so for the first one).
  show(doc: FeedDocument, newRun: boolean, announce: boolean): void;
  connection(state: Connection): void;
}

// Polls the feed, one request at a time, and hands on each new document.
export class Feed {
  private lastCount: number | null = null;
  private smallerSeen = false;
  private failedSinceAnswer = false;
  private failures = 0;
  private answeredAt = 0;
  private pollTimer = 0;
  private staleTimer = 0;
  private inFlight = false;

  constructor(private readonly peers: FeedPeers) {}

  // When the last answer came (Date.now()), 0 before the first.
  get lastAnswer(): number {
    return this.answeredAt;
  }

  start(): void {
    this.armStale();
    this.poll();
  }

  // Asks at once, unless a request is under way.
  pollSoon(): void {
    if (!this.inFlight) this.schedule(0);
  }

  private onDocument(doc: FeedDocument): void {
    const first = this.lastCount === null;
    if (this.lastCount === null || doc.c > this.lastCount) {
      this.take(doc, false, !first);
    } else if (doc.c < this.lastCount) {
      // Counts never go back while the program's page lives; a smaller one after a gap, or twice
      // in a row, is the program started again.
      if (this.failedSinceAnswer || this.smallerSeen) this.take(doc, true, true);
      else this.smallerSeen = true;
    } else {
      this.smallerSeen = false;
    }
  }

  private take(doc: FeedDocument, newRun: boolean, announce: boolean): void {
    this.smallerSeen = false;
    this.peers.show(doc, newRun, announce);
    this.lastCount = doc.c;
    document.body.setAttribute("data-count", String(doc.c));
  }

  private armStale(): void {
    clearTimeout(this.staleTimer);
    this.staleTimer = window.setTimeout(() => this.peers.connection("offline"), STALE_MS);
  }

  private fetchDocument(): Promise<FeedDocument | null> {
    const controller = typeof AbortController !== "undefined" ? new AbortController() : null;
    const timer = setTimeout(() => controller?.abort(), REQUEST_TIMEOUT_MS);
    return fetch(FEED, { cache: "no-store", signal: controller ? controller.signal : undefined })
      .then((res) => {
        if (!res.ok) throw new Error("HTTP " + String(res.status));
        return res.text();
      })
      .then(parseDocument, () => null)
      .then((doc) => {
        clearTimeout(timer);
        return doc;
      });
  }

  private poll(): void {
    this.pollTimer = 0;
    if (this.inFlight) return;
    this.inFlight = true;
    const started = Date.now();
    void this.fetchDocument().then((doc) => {
      this.inFlight = false;
      if (doc) {
        this.answeredAt = Date.now();
        try {
          this.onDocument(doc);
        } catch (e) {
          // Whatever went wrong with this document, the next one is still fetched.
          console.error(e);
        }
        this.failures = 0;
        this.failedSinceAnswer = false;
        this.peers.connection("live");
        this.armStale();
        this.schedule(Math.max(0, POLL_MS - (Date.now() - started)));
      } else {
        this.failures++;
        this.failedSinceAnswer = true;
        // Back off: 1.5 s, 3 s, 6 s, then every 8 s, spread so that a room of readers does not
        // knock all at once when the server comes back.
        const pause = Math.min(BACKOFF_MAX_MS, POLL_MS * Math.pow(2, this.failures));
        this.schedule(pause * (0.8 + Math.random() * 0.4));
      }
    });
  }

  private schedule(ms: number): void {
    clearTimeout(this.pollTimer);
    this.pollTimer = window.setTimeout(() => this.poll(), ms);
  }
}
