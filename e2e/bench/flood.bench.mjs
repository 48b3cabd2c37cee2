// Benchmark (figures, not a test): a datagram flood at a logged-in member.
// Three network namespaces: the receiver and its team-mate, both logged in
// to channel 1, group A with their saved names, and a flooder that sends to
// the receiver's native and IPtalk ports for FLOOD_SECONDS (default 10) as
// fast as it can (or at FLOOD_RATE a second). Beside the same figures
// without a flood and with the same flood at a closed port of the receiver's
// (what the flood costs the machine without the program), measured in the
// same run, it prints for the receiver:
//   - page-script round trips (p50 / p99 / max),
//   - key-to-screen times: a key typed in the input line until it is in the
//     line and two frames are drawn after (p50 / p99 / max), and of that the
//     page's part, from its keydown on,
//   - frames drawn a second, the CPU time used a second by the host and by
//     its web processes,
//   - the resident size of the program and its web processes (median and
//     peak of each phase, then 30 s after the flood), and of the host alone,
//   - the team-mate's captions, sent at 5 a second in each phase: whether
//     all of them came to the display, when, and whether the display log
//     written at closing holds them all in the order sent;
// then what reached the page, what the host reported dropped, and how much
// the host log grew.
//
//   node bench/flood.bench.mjs            (as root; after scripts/build.sh)
//   FLOOD_SECONDS=5 FLOOD_RATE=20000 node bench/flood.bench.mjs

import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { IptalkPort } from "../lib/iptalk_peer.mjs";
import { PrivateNetwork, benchmarkNeedsNamespaces } from "../lib/netns.mjs";
import {
  bytesHex,
  cpuSeconds,
  flood,
  flooderProgram,
  ownResidentBytes,
  percentile,
  processTree,
  residentBytes,
  roundTrips,
  utf16Hex,
} from "../lib/flood.mjs";
import { encodeShiftJis } from "../lib/shift_jis.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const NATIVE = 6633; // the native port of channel 1
const SECONDS = Number(process.env.FLOOD_SECONDS ?? 10);
const RATE = Number(process.env.FLOOD_RATE ?? 0);
const QUIET_SECONDS = 5;
const SETTLE_SECONDS = 5;
const LATE_SECONDS = 30;
const CAPTION_INTERVAL_MS = 200;
const ROUND_TRIP_SLICE_MS = 250;
const CLOSED_PORT = 47002; // no port of the program's
const CAPTION = /^(q|x|fl)\d+$/;

benchmarkNeedsNamespaces("flood benchmark");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mib = (bytes) => (bytes / 1048576).toFixed(0);
const ms = (v) => (Number.isNaN(v) ? "-" : v.toFixed(1));
const spread = (values) => `${ms(percentile(values, 50))} / ${ms(percentile(values, 99))} / ${ms(Math.max(...values))}`;

// In the receiver's page: counts the flooder's "received" datagrams that
// reach it (keeping nothing of them) and the frames drawn, notes the time of each
// keydown in the input line and the first time (the machine's clock) each
// of the team-mate's captions is on the display.
const INSTRUMENT = `
  const [pattern, flooder] = arguments;
  const host = window.__tavuroHost;
  window.__benchFlooded = 0;
  window.__benchBatches = 0;
  window.__benchBatchTimes = [];
  const dispatchBatch = host.dispatchBatch;
  host.dispatchBatch = function (name, payloads) {
    if (name !== "received") return dispatchBatch.apply(this, arguments);
    window.__benchFlooded += JSON.parse(payloads).filter((p) => p.sender_ip === flooder).length;
    window.__benchBatches += 1;
    const start = performance.now();
    return dispatchBatch.apply(this, arguments).then(() => {
      window.__benchBatchTimes.push(performance.now() - start);
    });
  };
  window.__benchFrames = 0;
  const frame = () => { window.__benchFrames += 1; requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  // Each key in the input line: its keydown, and two frames after the line
  // changed (the change drawn), in the page's clock and in the machine's.
  window.__benchKeys = [];
  const input = document.getElementById("input-1");
  input.addEventListener("keydown", () => {
    const down = performance.now();
    input.addEventListener("input", () => requestAnimationFrame(() => requestAnimationFrame(() => {
      window.__benchKeys.push({ down, drawn: performance.now(), at: performance.timeOrigin + performance.now() });
    })), { once: true });
  }, { capture: true });
  window.__benchShown = {};
  const caption = new RegExp(pattern);
  const view = document.getElementById("main-scrollview");
  new MutationObserver(() => {
    const now = performance.timeOrigin + performance.now();
    for (const line of view.querySelectorAll("div > *")) {
      if (caption.test(line.textContent)) window.__benchShown[line.textContent] ??= now;
    }
  }).observe(view, { childList: true, subtree: true, characterData: true });`;

// A key typed in the focused input line until the line holds `value` and two
// frames are drawn after; gives the whole time (from the moment the key is
// sent) and the page's part of it (from its keydown on).
async function keyToScreen(app, key, value) {
  const before = await app.run("return window.__benchKeys.length");
  const start = performance.timeOrigin + performance.now();
  await app.typeKeys(key);
  const typed = await app.runAsync(
    `const [value, before, done] = arguments;
     const input = document.getElementById("input-1");
     const check = () => (input.value === value && window.__benchKeys.length > before ? done(window.__benchKeys[before]) : setTimeout(check, 1));
     check();`,
    value,
    before,
  );
  return { total: typed.at - start, page: typed.drawn - typed.down };
}

// The CPU seconds used so far by the program's own process and by its web
// processes.
function cpuOf(app) {
  const [host, ...web] = processTree(app.pid);
  return { host: cpuSeconds(host), web: web.reduce((sum, p) => sum + cpuSeconds(p), 0) };
}

// On the receiver, round trips for a slice of time and keys in turn (a "k",
// then a Backspace, so the line ends empty) while `running()` holds, the
// resident sizes every 250 ms meanwhile.
async function measure(app, running) {
  const rss = [];
  const hostRss = [];
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      rss.push(residentBytes(app.pid));
      hostRss.push(ownResidentBytes(app.pid));
      await sleep(250);
    }
  })();
  const trips = [];
  const keys = [];
  const framesBefore = await app.run("return window.__benchFrames");
  const cpuBefore = cpuOf(app);
  const start = performance.now();
  while (running()) {
    const slice = performance.now() + ROUND_TRIP_SLICE_MS;
    trips.push(...(await roundTrips(app, () => performance.now() >= slice)));
    keys.push(await keyToScreen(app, "k", "k"));
    keys.push(await keyToScreen(app, Keys.BACKSPACE, ""));
  }
  const frames = (await app.run("return window.__benchFrames")) - framesBefore;
  const elapsed = (performance.now() - start) / 1000;
  const fps = frames / elapsed;
  const cpuAfter = cpuOf(app);
  const cpu = { host: (cpuAfter.host - cpuBefore.host) / elapsed, web: (cpuAfter.web - cpuBefore.web) / elapsed };
  sampling = false;
  await sampler;
  return { trips, keys, rss, hostRss, fps, cpu };
}

// The team-mate's captions, `prefix` and a number, one every 200 ms while
// `running()` holds; gives them in the order sent.
async function caption(mate, prefix, running) {
  const sent = [];
  while (running()) {
    const start = Date.now();
    const line = `${prefix}${sent.length + 1}`; // short, so that typing keeps up with the rate
    await pagesOf(mate).input.send(line);
    sent.push(line);
    await sleep(Math.max(0, CAPTION_INTERVAL_MS - (Date.now() - start)));
  }
  return sent;
}

// Waits (at most `timeoutMs`) until every one of `sent` has been on the
// receiver's display; gives how many were and when the last came (the
// machine's clock), or null when not all came.
async function untilShown(app, sent, timeoutMs) {
  const shownAt = () => app.run("return window.__benchShown");
  let shown = {};
  try {
    await waitFor(
      "the team-mate's captions on the display",
      async () => {
        shown = await shownAt();
        return sent.every((l) => l in shown);
      },
      { timeoutMs, intervalMs: 250 },
    );
  } catch {
    shown = await shownAt();
  }
  const times = sent.filter((l) => l in shown).map((l) => shown[l]);
  return { count: times.length, last: times.length === sent.length ? Math.max(...times) : null };
}

// The caption lines of the display log that closing the window wrote into
// Documents/tavuro2, in its order.
function displayLogCaptions(app) {
  const folder = join(app.home, "Documents", "tavuro2");
  const name = readdirSync(folder).find((f) => /^log_\d{8}_\d{6}_display\.log$/.test(f));
  if (name === undefined) throw new Error(`no display log in ${folder}`);
  return readFileSync(join(folder, name), "utf8")
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => CAPTION.test(l));
}

function logStats(app) {
  const text = app.readLog();
  return { lines: text.split("\n").filter(Boolean).length, bytes: Buffer.byteLength(text) };
}

// Datagrams the host reports, in its full lines and the summaries after
// them: dropped, by reason ("the system's receive buffer was full", "the
// page is behind", a sender's rate), and undecodable.
function reportedInLog(text) {
  const dropped = {};
  let undecodable = 0;
  const count = (digits) => Number(digits.replaceAll(",", ""));
  for (const line of text.split("\n")) {
    const more = /… and ([\d,]+) more like it/.exec(line);
    if (line.includes("decode|CannotDecodeText|")) undecodable += more ? count(more[1]) : 1;
    const m = /\|(?:QueueFull|RateLimited)\|(?:([\d,]+) datagrams? dropped|datagrams dropped), ([^(]+) \(/.exec(line);
    if (m) dropped[m[2]] = (dropped[m[2]] ?? 0) + (more ? count(more[1]) : count(m[1] ?? "1"));
  }
  return { dropped, undecodable };
}

flooderProgram(); // compiled before any clock runs
const network = PrivateNetwork.create(3);
const [receiverNet, mateNet, flooderNet] = network.members;
const apps = [];
try {
  const start = (name, member) =>
    Instance.start({
      name,
      member,
      settings: { comm_name: name, comm_nic: "a card of another PC", comm_channel: 0, comm_group: "A" },
    });
  apps.push(...(await Promise.all([start("flood-receiver", receiverNet), start("flood-mate", mateNet)])));
  const [receiver, mate] = apps;
  for (const app of apps) await app.waitForTitle(`[${app.name}] Channel [1], Group [A]`, { timeoutMs: 90000 });
  await waitFor(
    "each member to list the other",
    async () =>
      (await pagesOf(receiver).monitor.rows()).length === 1 && (await pagesOf(mate).monitor.rows()).length === 1,
    {
      timeoutMs: 60000,
    },
  );
  await pagesOf(receiver).input.focus(1);
  await pagesOf(mate).input.focus(1);
  await receiver.run(INSTRUMENT, CAPTION.source, flooderNet.ip);
  await sleep(SETTLE_SECONDS * 1000); // the start-up's work done

  // One phase: the receiver measured while the team-mate captions, for as
  // long as `running()` holds.
  const phase = async (prefix, running) => {
    const [m, sent] = await Promise.all([measure(receiver, running), caption(mate, prefix, running)]);
    // What the receiver showed of them, and whether in order, are added once known.
    return { ...m, prefix, sent, shown: undefined, inOrder: undefined };
  };

  const quietEnd = Date.now() + QUIET_SECONDS * 1000;
  const quiet = await phase("q", () => Date.now() < quietEnd);
  quiet.shown = await untilShown(receiver, quiet.sent, 30000);

  // A flood of the team-mate's phase `prefix` at `targets`; gives the phase
  // with the number sent and the flood's start and end.
  const floodPhase = async (prefix, targets) => {
    let flooding = true;
    const start = Date.now();
    let end;
    const sending = flood(flooderNet, { seconds: SECONDS, rate: RATE, targets }).finally(() => {
      flooding = false;
      end = Date.now();
    });
    const measured = await phase(prefix, () => flooding);
    return { ...measured, count: await sending, start, end };
  };

  // The machine's own share of a flood (the flooder, the kernel's way to the
  // namespace), without the program: the same datagrams at a closed port.
  const elsewhere = await floodPhase("x", [{ ip: receiverNet.ip, port: CLOSED_PORT, hex: utf16Hex("flood") }]);
  elsewhere.shown = await untilShown(receiver, elsewhere.sent, 30000);
  await sleep(SETTLE_SECONDS * 1000);

  const logBefore = logStats(receiver);
  const logTextBefore = receiver.readLog().length;
  const floodedBefore = await receiver.run("return window.__benchFlooded");
  const targets = [
    { ip: receiverNet.ip, port: NATIVE, hex: utf16Hex("flood") }, // a warning on the page
    { ip: receiverNet.ip, port: NATIVE, hex: bytesHex([0x41, 0x00, 0x42]) }, // odd length: a warning in the host
    { ip: receiverNet.ip, port: NATIVE, hex: utf16Hex("A00001000L0010flood") }, // a log-in to answer
    { ip: receiverNet.ip, port: IptalkPort.LOGIN, hex: bytesHex(encodeShiftJis(`${flooderNet.ip},flood,Req,1`)) }, // an IPtalk log-in to answer
    { ip: receiverNet.ip, port: IptalkPort.LOGIN, hex: bytesHex(encodeShiftJis("flood")) }, // an IPtalk warning
  ];
  const during = await floodPhase("fl", targets);
  const { count: sent, start: floodStart, end: floodEnd } = during;

  // What was queued still reaches the page (the flooder's last datagram
  // when a second goes by without one), and what was dropped of the
  // team-mate's the history items fill in.
  const shownAfterFlood = untilShown(receiver, during.sent, 90000);
  let last = -1;
  await waitFor(
    "the page to take in what was queued",
    async () => {
      const n = await receiver.run("return window.__benchFlooded");
      const settled = n === last;
      last = n;
      return settled;
    },
    { timeoutMs: 180000, intervalMs: 1000 },
  );
  const drainMs = Math.max(0, Date.now() - floodEnd - 1000);
  during.shown = await shownAfterFlood;
  await sleep(SETTLE_SECONDS * 1000);
  const afterEnd = Date.now() + QUIET_SECONDS * 1000;
  const after = await measure(receiver, () => Date.now() < afterEnd);
  const delivered = (await receiver.run("return window.__benchFlooded")) - floodedBefore;
  const logAfter = logStats(receiver);
  const { dropped, undecodable } = reportedInLog(receiver.readLog().slice(logTextBefore));
  const batches = await receiver.run("return window.__benchBatches");
  const batchTimes = await receiver.run("return window.__benchBatchTimes");
  await sleep(Math.max(0, floodEnd + LATE_SECONDS * 1000 - Date.now()));
  const late = { rss: residentBytes(receiver.pid), hostRss: ownResidentBytes(receiver.pid) };

  // Closing writes the display log: every caption in the order of the display.
  await receiver.requestClose();
  const status = await receiver.waitForExit({ timeoutMs: 60000 });
  const logged = status === 0 ? displayLogCaptions(receiver) : [];
  for (const p of [quiet, elsewhere, during]) {
    const ours = logged.filter((l) => new RegExp(`^${p.prefix}\\d+$`).test(l));
    p.inOrder = JSON.stringify(ours) === JSON.stringify(p.sent);
  }

  const seconds = (floodEnd - floodStart) / 1000;
  const base = percentile(quiet.rss, 50);
  const hostBase = percentile(quiet.hostRss, 50);
  const captions = (p, since) =>
    `${p.shown.count} of ${p.sent.length} shown` +
    (p.shown.last === null ? "" : `, the last ${((p.shown.last - since) / 1000).toFixed(1)} s after the phase`) +
    `; display log in order: ${status === 0 ? (p.inOrder ? "yes" : "no") : `- (exit status ${status})`}`;
  const row = (label, m, captionsText) =>
    `| ${label} | ${spread(m.trips)} (${m.trips.length}) | ${spread(m.keys.map((k) => k.total))} (${m.keys.length}) | ` +
    `${spread(m.keys.map((k) => k.page))} | ${mib(percentile(m.rss, 50))} / ${mib(Math.max(...m.rss))} | ` +
    `${mib(percentile(m.hostRss, 50))} / ${mib(Math.max(...m.hostRss))} | ${m.cpu.host.toFixed(2)} / ${m.cpu.web.toFixed(2)} | ` +
    `${m.fps.toFixed(0)} | ${captionsText} |`;
  const rate = (p) => Math.round(p.count / ((p.end - p.start) / 1000));
  console.log(
    `\nflood: ${sent} datagrams in ${seconds.toFixed(1)} s (${rate(during)}/s) from a third namespace, ` +
      `${targets.length} kinds in turn (native text, undecodable native, native log-in, IPtalk log-in, IPtalk text); ` +
      `at the closed port before: ${elsewhere.count} (${rate(elsewhere)}/s)`,
  );
  console.log(
    "| phase | round trip ms p50 / p99 / max (n) | key-to-screen ms p50 / p99 / max (n) | of it in the page ms | " +
      "resident MiB median / peak | host alone MiB | CPU cores host / web | frames/s | team-mate's captions at 5/s |",
  );
  console.log("|---|---|---|---|---|---|---|---|---|");
  console.log(row("no flood", quiet, captions(quiet, quietEnd)));
  console.log(row("flood at a closed port", elsewhere, captions(elsewhere, elsewhere.end)));
  console.log(row("flood", during, captions(during, floodEnd)));
  console.log(row(`${SETTLE_SECONDS} s after`, after, "-"));
  console.log(
    `resident size beside the median without a flood: +${mib(Math.max(...during.rss) - base)} MiB at the flood's peak, ` +
      `${mib(percentile(after.rss, 50) - base)} MiB ${SETTLE_SECONDS} s after, ${mib(late.rss - base)} MiB ${LATE_SECONDS} s after ` +
      `(the host alone: +${mib(Math.max(...during.hostRss) - hostBase)}, ${mib(percentile(after.hostRss, 50) - hostBase)}, ${mib(late.hostRss - hostBase)})`,
  );
  const reasons = Object.entries(dropped).map(([why, n]) => `${n} (${why})`);
  console.log(
    `of ${sent} sent: ${delivered} reached the page (${batches} batches in all), ${undecodable} were reported undecodable, ` +
      `dropped ${reasons.length ? reasons.join(", ") : "none reported"}; ` +
      `the last of the backlog reached the page ${(drainMs / 1000).toFixed(1)} s after the flood`,
  );
  if (batches > 0)
    console.log(
      `a batch in the page: ${ms(percentile(batchTimes, 50))} / ${ms(percentile(batchTimes, 99))} ms (p50 / p99)`,
    );
  console.log(
    `host log: +${logAfter.lines - logBefore.lines} lines, +${logAfter.bytes - logBefore.bytes} bytes during the flood and after`,
  );
} finally {
  await Promise.all(apps.map((app) => app.stop()));
  network.remove();
}
