// How the caption core scales with the display log, with the screen left
// out: the time to place one caption and to take in one full 1470-byte
// datagram, after 1,000 and 100,000 fragments (the display log keeps at most
// the last 3,000 of them, the display log file the rest). The search is bounded
// to the last 51 fragments, so the ratio between the two sizes should stay
// near 1. The figures are the process's CPU time, so that other work on a
// busy machine counts less; the collector is settled before each timed loop
// (node --expose-gc), so the garbage of filling the log is not timed.
import type { DisplayFragment } from "../scripts/display/display_fragment";
import {
  EMPTY_FEED_CONTENT,
  MainOrdering,
  type FeedContent,
  type MainOrderingPeers,
  type MainScreen,
} from "../scripts/display/main_ordering";
import { MAX_DATAGRAM_UNITS, makeFirstPartText } from "../scripts/messaging/native/native_datagram";
import { TavuroManager, type NativePeers } from "../scripts/messaging/native/tavuro_manager";
import { TimeOfDay } from "../scripts/messaging/net/time_of_day";
import { caption, DAY0, fillingCaption, SENDERS, settleGarbage } from "./caption_records";

TimeOfDay.setLaunchTimeForTest(DAY0);
const MEASURED = "10.213.0.9";
const ITERATIONS = 3000;
const WARMUP = 300;
const ROUNDS = 5;

class NoScreen implements MainScreen {
  insertFragmentToPane(_position: number): void {}
  removeFragment(_fragment: DisplayFragment): void {}
  startScrollIfNecessary(): void {}
  getDivsAndSpans(): FeedContent {
    return EMPTY_FEED_CONTENT;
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

// A display log of n fragments from three members, one per 10 ms.
function filledOrdering(n: number): MainOrdering {
  const ordering = new MainOrdering(new NoScreen(), noFeeds);
  for (let i = 0; i < n; i++) ordering.noticeMainMessages([fillingCaption(i)]);
  return ordering;
}

// µs of CPU time (user and system) since `start`, per run.
function cpuPerRun(start: NodeJS.CpuUsage, count: number): number {
  const used = process.cpuUsage(start);
  return (used.user + used.system) / count;
}

function timeEach(count: number, run: (i: number) => unknown): number {
  for (let i = 0; i < WARMUP; i++) run(i);
  settleGarbage();
  const start = process.cpuUsage();
  for (let i = WARMUP; i < WARMUP + count; i++) run(i);
  return cpuPerRun(start, count);
}

async function timeEachAsync(count: number, run: (i: number) => Promise<unknown>): Promise<number> {
  for (let i = 0; i < WARMUP; i++) await run(i);
  settleGarbage();
  const start = process.cpuUsage();
  for (let i = WARMUP; i < WARMUP + count; i++) await run(i);
  return cpuPerRun(start, count);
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
  const insert =
    timeEach(ITERATIONS, (i) => {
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
    main: {
      noticeMainMessages: (r) => ordering.noticeMainMessages(r),
      getComplements: () => [],
      isParagraphOpen: () => false,
    },
    chat: { noticeChatMessage: () => "found", getComplements: () => [] },
    getCurrentInput: () => "",
    trySendMessage: async () => undefined,
    now: () => Date.now(),
  };
  const restore = TavuroManager.peers.set(peers);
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

type Figures = Awaited<ReturnType<typeof measure>>;

function bestOf(rounds: Figures[]): Figures {
  return {
    place: Math.min(...rounds.map((r) => r.place)),
    insert: Math.min(...rounds.map((r) => r.insert)),
    receive: Math.min(...rounds.map((r) => r.receive)),
  };
}

// After one unreported round, so that both sizes run compiled code, the
// rounds of the two sizes alternate, and each figure is the best of its
// rounds.
await measure(1_000);
const smallRounds: Figures[] = [];
const largeRounds: Figures[] = [];
for (let r = 0; r < ROUNDS; r++) {
  smallRounds.push(await measure(1_000));
  largeRounds.push(await measure(100_000));
}
const small = bestOf(smallRounds);
const large = bestOf(largeRounds);
const row = (label: string, a: number, b: number) =>
  `${label.padEnd(44)} ${a.toFixed(2).padStart(9)} µs ${b.toFixed(2).padStart(9)} µs   ratio ${(b / a).toFixed(2)}`;
console.log(`caption path, CPU time, mean of ${ITERATIONS} runs, best of ${ROUNDS} rounds`);
console.log(`${"".padEnd(44)} ${"1,000".padStart(12)} ${"100,000".padStart(12)}   (fragments received)`);
console.log(row("place one caption (appended)", small.place, large.place));
console.log(row("place one caption (lost one put back)", small.insert, large.insert));
console.log(row("take in one 1470-byte datagram (6 items)", small.receive, large.receive));
