// The captions both caption benchmarks place: native display messages of
// three members on 2026-12-15, one every 10 ms.
import { EstimateData } from "../scripts/messaging/net/estimate_data";

export const DAY0 = Date.UTC(2026, 11, 15);
export const SENDERS: readonly string[] = ["10.213.0.2", "10.213.0.3", "10.213.0.4"];

export function caption(address: string, sentTime: number, content: string): EstimateData {
  return EstimateData.toEstimate({
    address,
    receivedMsec: DAY0 + sentTime,
    channel: 0,
    group: "A",
    sentTime,
    memberType: 6633,
    contentType: "D",
    flag: 0,
    length: content.length,
    content,
  });
}

// The i-th caption of the log's filling: the members in turn.
export function fillingCaption(i: number): EstimateData {
  return caption(SENDERS[i % SENDERS.length]!, 1_000_000 + i * 10, `caption number ${i}`);
}

// Lets the collector take the garbage of what came before, so that it is
// not collected inside the next timed loop. Needs the runtime's gc (node
// --expose-gc, Chromium's --js-flags=--expose-gc).
export function settleGarbage(): void {
  const gc = (globalThis as { gc?: () => void }).gc;
  if (gc === undefined) throw new Error("the benchmark needs the runtime's gc (--expose-gc)");
  gc();
  gc();
}
