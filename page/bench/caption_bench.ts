// How the caption path scales with the display log: the time to place one
// caption and to take in one full 1470-byte datagram, at logs of 1,000 and
// 100,000 fragments. The search is bounded to the last 51 fragments, so the
// ratio between the two sizes should stay near 1.
import type { DisplayFragment } from "../scripts/display/display_fragment";
import { MainOrdering, type MainOrderingPeers, type MainScreen } from "../scripts/display/main_ordering";
import { EstimateData } from "../scripts/messaging/estimate_data";
import { MAX_DATAGRAM_UNITS, makeFirstPartText } from "../scripts/messaging/native_datagram";
import { TavuroManager, type NativePeers } from "../scripts/messaging/tavuro_manager";
import { TimeOfDay } from "../scripts/messaging/time_of_day";

const DAY0 = Date.UTC(2026, 11, 15);
TimeOfDay.setLaunchTimeForTest(DAY0);
const SENDERS = ["10.213.0.2", "10.213.0.3", "10.213.0.4"];
const MEASURED = "10.213.0.9";
const ITERATIONS = 3000;
const WARMUP = 300;

class NoScreen implements MainScreen {
  insertFragmentToPane(_position: number): void {}
  removeFragment(_fragment: DisplayFragment): void {}
  startScrollIfNecessary(): void {}
  getDivsAndSpans(): string[][] {
    return [];
  }
  getNumberOfLines(): number {
    return 5;
  }
}

const noFeeds: MainOrderingPeers = {
  loginTimestamp: () => undefined,
  isAllNewline: () => false,
  updateHttp: () => undefined,
  addZoomMain: () => undefined,
  addZoomGross: () => undefined,
  noticeZoomError: () => undefined,
};

function caption(address: string, sentTime: number, content: string): EstimateData {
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

// A display log of n fragments from three members, one per 10 ms.
function filledOrdering(n: number): MainOrdering {
  const ordering = new MainOrdering(new NoScreen(), noFeeds);
  for (let i = 0; i < n; i++) {
    ordering.noticeMainMessages([caption(SENDERS[i % SENDERS.length]!, 1_000_000 + i * 10, `caption number ${i}`)]);
  }
  return ordering;
}

function timeEach(count: number, run: (i: number) => unknown): number {
  for (let i = 0; i < WARMUP; i++) run(i);
  const start = performance.now();
  for (let i = WARMUP; i < WARMUP + count; i++) run(i);
  return ((performance.now() - start) * 1000) / count;
}

async function timeEachAsync(count: number, run: (i: number) => Promise<unknown>): Promise<number> {
  for (let i = 0; i < WARMUP; i++) await run(i);
  const start = performance.now();
  for (let i = WARMUP; i < WARMUP + count; i++) await run(i);
  return ((performance.now() - start) * 1000) / count;
}

// Datagrams of one member, each exactly 1470 bytes: a caption of 95 code
// units, its own record, and four older records of 94 units as history
// items (14 + 95 + 126 + 4 × 125 = 735 code units). The older ones are on
// the display already.
function fullDatagrams(ordering: MainOrdering, count: number, startTime: number): string[] {
  const older = [0, 1, 2, 3].map((k) => caption(MEASURED, startTime - 1000 + k, "履".repeat(94)));
  ordering.noticeMainMessages(older.map((r) => ({ ...r })));
  const olderItems = older.map((r) => "\n" + r.complement).join("");
  const texts: string[] = [];
  for (let i = 0; i < count; i++) {
    const sent = startTime + i * 10;
    const body = String(i).padStart(95, "字");
    const own = caption(MEASURED, sent, body);
    texts.push(makeFirstPartText("D", "A", DAY0 + sent, body) + "\n" + own.complement + olderItems);
  }
  return texts;
}

async function measure(n: number): Promise<{ place: number; insert: number; receive: number }> {
  const ordering = filledOrdering(n);
  const total = WARMUP + ITERATIONS;
  let t = 1_000_000 + n * 10;
  const place = timeEach(ITERATIONS, () => {
    t += 10;
    ordering.noticeMainMessages([caption(SENDERS[0]!, t, "new caption")]);
  });
  // A lost caption of one member, put back a few fragments before the end.
  const insert = timeEach(ITERATIONS, (i) => {
    t += 10;
    ordering.noticeMainMessages([caption(SENDERS[1]!, t, "next")]);
    ordering.noticeMainMessages([caption(SENDERS[2]!, t + 5, "late")]);
    ordering.noticeMainMessages([caption(SENDERS[1]!, t - 5, `lost ${i}`)]);
    t += 10;
  }) / 3;

  const datagrams = fullDatagrams(ordering, total, t + 10_000);
  const peers: NativePeers = {
    monitor: {
      update: () => "modify",
      remove: () => undefined,
      increasePacketReceiveCount: () => undefined,
      increasePacketLossCount: () => undefined,
    },
    main: { noticeMainMessages: (r) => ordering.noticeMainMessages(r), getComplements: () => [] },
    chat: { noticeChatMessage: () => "found", getComplements: () => [] },
    getCurrentInput: () => "",
    trySendMessage: async () => undefined,
    now: () => Date.now(),
  };
  const restore = TavuroManager.usePeers(peers);
  const config = {
    userName: "bench",
    nic: { nic_name: "", ip: "10.213.0.1", netmask: "255.255.255.0", broadcast: "10.213.0.255" },
    channel: 0,
    group: "A",
  };
  const receive = await timeEachAsync(ITERATIONS, (i) =>
    TavuroManager.receive(
      { conntype: 6633, sender_ip: MEASURED, message: datagrams[i]!, timestamp: DAY0 + t + 10_000 + i * 10 },
      config,
    ),
  );
  restore();
  const wrong = datagrams.find((d) => d.length !== MAX_DATAGRAM_UNITS);
  if (wrong !== undefined) throw new Error(`a datagram of ${wrong.length * 2} bytes`);
  return { place, insert, receive };
}

// The best of three rounds per size, after one unreported round, so that
// both sizes run compiled code and a busy machine disturbs the figures less.
async function best(n: number): Promise<{ place: number; insert: number; receive: number }> {
  const rounds = [await measure(n), await measure(n), await measure(n)];
  return {
    place: Math.min(...rounds.map((r) => r.place)),
    insert: Math.min(...rounds.map((r) => r.insert)),
    receive: Math.min(...rounds.map((r) => r.receive)),
  };
}
await measure(1_000);
const small = await best(1_000);
const large = await best(100_000);
const row = (label: string, a: number, b: number) =>
  `${label.padEnd(44)} ${a.toFixed(2).padStart(9)} µs ${b.toFixed(2).padStart(9)} µs   ratio ${(b / a).toFixed(2)}`;
console.log(`caption path, mean of ${ITERATIONS} runs, best of 3 rounds`);
console.log(`${"".padEnd(44)} ${"1,000".padStart(12)} ${"100,000".padStart(12)}   (fragments in the log)`);
console.log(row("place one caption (appended)", small.place, large.place));
console.log(row("place one caption (lost one put back)", small.insert, large.insert));
console.log(row("take in one 1470-byte datagram (6 items)", small.receive, large.receive));
