// Benchmark (figures, not a test): one tavuro2 bound to the native and an
// IPtalk port in a network namespace, flooded from a second namespace for
// 10 s as fast as the flooder can send, beside the same figures without a
// flood in the same run: page-script round trips and key-to-screen times
// (p50/p99/max), the frames drawn a second, the resident size of the program and its web processes
// before, during and after, what reached the page, what was dropped and how
// much the host log grew.
//
//   node bench/flood.bench.mjs            (as root; after scripts/build.sh)
//   FLOOD_SECONDS=5 FLOOD_RATE=20000 node bench/flood.bench.mjs

import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { bytesHex, flood, percentile, residentBytes, roundTrips, utf16Hex } from "../lib/flood.mjs";
import { waitFor } from "../lib/processes.mjs";

const NATIVE = 6633;
const IPTALK_DISPLAY = 6711;
const SECONDS = Number(process.env.FLOOD_SECONDS ?? 10);
const RATE = Number(process.env.FLOOD_RATE ?? 0);
const QUIET_SECONDS = 5;
const SETTLE_SECONDS = 5;

const needsRoot = namespacesNeedRoot();
if (needsRoot) {
  console.log(`flood benchmark not run: ${needsRoot}`);
  process.exit(0);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mib = (bytes) => (bytes / 1048576).toFixed(0);
const ms = (v) => (Number.isNaN(v) ? "-" : v.toFixed(1));

// Counts the "received" records that reach the page, in either delivery form.
const COUNT_RECEIVED = `
  const host = window.__tavuroHost;
  window.__benchReceived = 0;
  window.__benchBatches = 0;
  window.__benchBatchTimes = [];
  window.__benchBatchGaps = [];
  const dispatch = host.dispatch;
  host.dispatch = function (name, payload) {
    if (name === "received") window.__benchReceived += 1;
    return dispatch.apply(this, arguments);
  };
  if (typeof host.dispatchBatch === "function") {
    const dispatchBatch = host.dispatchBatch;
    host.dispatchBatch = function (name, payloads) {
      if (name !== "received") return dispatchBatch.apply(this, arguments);
      window.__benchReceived += JSON.parse(payloads).length;
      window.__benchBatches += 1;
      const start = performance.now();
      if (window.__benchLastBatch !== undefined) window.__benchBatchGaps.push(start - window.__benchLastBatch);
      const done = dispatchBatch.apply(this, arguments);
      return done.then(() => {
        window.__benchBatchTimes.push(performance.now() - start);
        window.__benchLastBatch = performance.now();
      });
    };
  }
  window.__benchFrames = 0;
  const frame = () => { window.__benchFrames += 1; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const input = document.createElement("input");
  input.id = "bench-keys";
  document.body.prepend(input);
  input.focus();`;

// A key typed into the focused text field, until it is on the screen (in the
// field's value and two frames drawn after).
async function keyToScreen(app, n) {
  const start = performance.now();
  await app.typeKeys("k");
  await app.runAsync(
    `const [n, done] = arguments;
     const input = document.getElementById("bench-keys");
     const check = () => (input.value.length >= n ? requestAnimationFrame(() => requestAnimationFrame(() => done(true))) : setTimeout(check, 1));
     check();`,
    n,
  );
  return performance.now() - start;
}

// Round trips and keys, one after the other, while `running()` holds; the
// resident size every 250 ms meanwhile.
async function measure(app, running, keysTyped) {
  const rss = [];
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      rss.push(residentBytes(app.pid));
      await sleep(250);
    }
  })();
  const trips = [];
  const keys = [];
  const framesBefore = await app.run("return window.__benchFrames");
  const start = performance.now();
  while (running()) {
    trips.push(...(await roundTrips(app, (() => { let once = false; return () => (once ? true : ((once = true), false)); })())));
    keysTyped.n += 1;
    keys.push(await keyToScreen(app, keysTyped.n));
  }
  const frames = (await app.run("return window.__benchFrames")) - framesBefore;
  const fps = (frames * 1000) / (performance.now() - start);
  sampling = false;
  await sampler;
  return { trips, keys, rss, fps };
}

function logStats(app) {
  const text = app.readLog();
  const lines = text.split("\n").filter(Boolean);
  return { lines: lines.length, bytes: Buffer.byteLength(text) };
}

// Datagrams the host reports, in its full lines and the summaries after
// them: dropped (the receive buffer or the way to the page was full) and
// undecodable.
function reportedInLog(text) {
  const reported = { dropped: 0, undecodable: 0 };
  const count = (digits) => Number(digits.replaceAll(",", ""));
  for (const line of text.split("\n")) {
    const kind = /\|QueueFull\|/.test(line) ? "dropped" : /decode\|CannotDecodeText\|/.test(line) ? "undecodable" : null;
    if (kind === null) continue;
    const more = /… and ([\d,]+) more like it/.exec(line);
    const first = /QueueFull\|([\d,]+) datagrams? dropped/.exec(line);
    reported[kind] += more ? count(more[1]) : first ? count(first[1]) : 1;
  }
  return reported;
}

const network = PrivateNetwork.create(2);
const [receiver, flooder] = network.members;
let app;
try {
  app = await Instance.start({ name: "flood-bench", member: receiver });
  await waitFor("the page's start-up", () => app.run("return document.body.dataset.started === 'true'"), { timeoutMs: 30000 });
  const bind = await app.invoke("try_bind_network", {
    conn: { ip: receiver.ip },
    ports: [
      { port: NATIVE, conntype: NATIVE, encoding: "" },
      { port: IPTALK_DISPLAY, conntype: IPTALK_DISPLAY, encoding: "shift_jis" },
    ],
  });
  if (!("ok" in bind)) throw new Error(`bind failed: ${JSON.stringify(bind)}`);
  await app.run(COUNT_RECEIVED);
  const keysTyped = { n: 0 };

  const quietEnd = Date.now() + QUIET_SECONDS * 1000;
  const quiet = await measure(app, () => Date.now() < quietEnd, keysTyped);

  const logBefore = logStats(app);
  const logTextBefore = app.readLog().length;
  let flooding = true;
  const targets = [
    { ip: receiver.ip, port: NATIVE, hex: utf16Hex("flood") },
    { ip: receiver.ip, port: NATIVE, hex: bytesHex([0x41, 0x00, 0x42]) }, // odd length: undecodable UTF-16LE
    { ip: receiver.ip, port: IPTALK_DISPLAY, hex: bytesHex(Buffer.from("flood")) },
  ];
  const floodStart = performance.now();
  let floodEnd;
  const sentPromise = flood(flooder, { seconds: SECONDS, rate: RATE, targets }).finally(() => {
    flooding = false;
    floodEnd = performance.now();
  });
  const during = await measure(app, () => flooding, keysTyped);
  const sent = await sentPromise;

  // What was queued still reaches the page; then the program settles.
  let last = -1;
  const drainStart = performance.now();
  await waitFor(
    "the page to take in what was queued",
    async () => {
      const n = await app.run("return window.__benchReceived");
      const settled = n === last;
      last = n;
      return settled;
    },
    { timeoutMs: 180000, intervalMs: 1000 },
  );
  const drainMs = performance.now() - drainStart - 1000;
  await sleep(SETTLE_SECONDS * 1000);
  const after = await measure(app, (() => { const end = Date.now() + 2000; return () => Date.now() < end; })(), keysTyped);
  const delivered = await app.run("return window.__benchReceived");
  const logAfter = logStats(app);
  const reported = reportedInLog(app.readLog().slice(logTextBefore));
  const batches = await app.run("return window.__benchBatches");
  const batchTimes = await app.run("return window.__benchBatchTimes");
  const batchGaps = await app.run("return window.__benchBatchGaps");

  const row = (label, m) =>
    `| ${label} | ${ms(percentile(m.trips, 50))} / ${ms(percentile(m.trips, 99))} / ${ms(Math.max(...m.trips))} (${m.trips.length}) | ` +
    `${ms(percentile(m.keys, 50))} / ${ms(percentile(m.keys, 99))} / ${ms(Math.max(...m.keys))} (${m.keys.length}) | ` +
    `${mib(percentile(m.rss, 50))} / ${mib(Math.max(...m.rss))} | ${m.fps.toFixed(0)} |`;
  console.log(`\nflood: ${sent} datagrams in ${((floodEnd - floodStart) / 1000).toFixed(1)} s (${Math.round(sent / ((floodEnd - floodStart) / 1000))}/s), 3 kinds in turn (native text, undecodable native, IPtalk text)`);
  console.log("| phase | round trip ms p50 / p99 / max (n) | key-to-screen ms p50 / p99 / max (n) | resident MiB median / peak | frames/s |");
  console.log("|---|---|---|---|---|");
  console.log(row("no flood", quiet));
  console.log(row("flood", during));
  console.log(row(`${SETTLE_SECONDS} s after`, after));
  const unaccounted = sent - delivered - reported.dropped - reported.undecodable;
  console.log(
    `\nof ${sent} sent: ${delivered} reached the page (${batches} batches), ${reported.dropped} reported dropped, ` +
      `${reported.undecodable} reported undecodable, ${unaccounted} not (yet) reported; ` +
      `backlog taken in ${Math.max(0, drainMs).toFixed(0)} ms after the flood`,
  );
  if (batches > 0) {
    console.log(
      `a batch in the page: ${ms(percentile(batchTimes, 50))} / ${ms(percentile(batchTimes, 99))} ms (p50 / p99); ` +
        `from its end to the next batch: ${ms(percentile(batchGaps, 50))} / ${ms(percentile(batchGaps, 99))} ms`,
    );
  }
  console.log(`host log: +${logAfter.lines - logBefore.lines} lines, +${logAfter.bytes - logBefore.bytes} bytes during the flood and after`);
} finally {
  await app?.stop();
  network.remove();
}
