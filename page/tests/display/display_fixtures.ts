// Helpers of the display tests: records of named senders and a screen that
// notes what the ordering draws.
import type { DisplayFragment } from "../../scripts/display/display_fragment";
import type {
  FeedContent,
  MainOrderingPeers,
  MainScreen,
  ZoomAnswer,
  ZoomPlace,
} from "../../scripts/display/main_ordering";
import { EstimateData, type EstimateSource } from "../../scripts/messaging/net/estimate_data";
import { TimeOfDay } from "../../scripts/messaging/net/time_of_day";

export const DAY0 = Date.UTC(2026, 11, 15);
TimeOfDay.setLaunchTimeForTest(DAY0);

export const IP = { A: "10.213.0.1", B: "10.213.0.2", C: "10.213.0.3", I: "10.213.0.9" } as const;

// A native first part from `who`, sent at its own time of day `sent` and
// received here at DAY0 + `received`.
export function native(who: keyof typeof IP, sent: number, received: number, fields: Partial<EstimateSource> = {}) {
  const content = fields.content ?? `${who}${sent}`;
  return EstimateData.toEstimate({
    address: IP[who],
    receivedMsec: DAY0 + received,
    channel: 0,
    group: "A",
    sentTime: sent,
    memberType: 6633,
    contentType: "D",
    flag: 0,
    length: content.length,
    ...fields,
    content,
  });
}

// A history item of `who`'s own message sent at `sentOriginal`, estimated
// to have arrived here at DAY0 + `estimated`, relayed (one second after its
// receipt) by `via`, the sender itself unless named.
export function history(
  who: keyof typeof IP,
  sentOriginal: number,
  estimated: number,
  fields: Partial<EstimateSource> & { via?: keyof typeof IP } = {},
) {
  const { via, ...rest } = fields;
  const relaySent = 10_000_000;
  return native(via ?? who, relaySent, estimated + 1_000, {
    addressOriginal: IP[who],
    sentTimeOriginal: sentOriginal,
    receivedTimeOriginal: relaySent - 1_000,
    content: `${who}${sentOriginal}`,
    ...rest,
  });
}

export function iptalk(content: string, received: number, type = "D") {
  return EstimateData.toEstimate({
    address: IP.I,
    receivedMsec: DAY0 + received,
    channel: 0,
    group: "A",
    sentTime: received,
    memberType: 6722,
    contentType: type,
    flag: 0,
    length: content.length,
    content,
  });
}

export class FakeScreen implements MainScreen {
  drawn: number[] = [];
  removed: string[] = [];
  scrolls = 0;
  lines = 5;
  paragraphs: string[][] = [["p"]];
  insertFragmentToPane(position: number): void {
    this.drawn.push(position);
  }
  removeFragment(fragment: DisplayFragment): void {
    this.removed.push(fragment.cloneData().content);
  }
  startScrollIfNecessary(): void {
    this.scrolls++;
  }
  getDivsAndSpans(): FeedContent {
    const paragraphs = this.paragraphs.map((p) => [...p]);
    return { paragraphs, numbers: paragraphs.map((_, i) => i), leftTop: 0, erase: -1 };
  }
  getNumberOfLines(): number {
    return this.lines;
  }
}

export class FakeFeeds implements MainOrderingPeers {
  login: number | undefined = undefined;
  allNewline = false;
  http: string[][][] = [];
  // What the Zoom feed was handed, and where each stands.
  zoom: string[] = [];
  zoomPlaces: ZoomPlace[] = [];
  zoomAnswer: ZoomAnswer = undefined;
  errors: string[] = [];
  loginTimestamp(): number | undefined {
    return this.login;
  }
  isAllNewline(): boolean {
    return this.allNewline;
  }
  updateHttp(content: FeedContent): void {
    this.http.push(content.paragraphs);
  }
  addZoomMain(message: string, place: ZoomPlace): ZoomAnswer {
    this.zoom.push(`main:${JSON.stringify(message)}`);
    this.zoomPlaces.push(place);
    return this.zoomAnswer;
  }
  addZoomGross(lines: string[], place: ZoomPlace): ZoomAnswer {
    this.zoom.push(`gross:${JSON.stringify(lines)}`);
    this.zoomPlaces.push(place);
    return this.zoomAnswer;
  }
  noticeZoomError(first: string): void {
    this.errors.push(first);
  }
}
