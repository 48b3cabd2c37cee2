// Benchmark (figures, not a test): what captioning costs the program, beside
// a bare WebKitGTK caption window that shows the same captions
// (host/bench/bare_caption_window.cpp: a text field, one datagram per change
// of its text and one per Enter, a line for the live input heard, a display
// of the program's default size and font that moves up a line per scroll
// step; the same engine, drawn the same way).
//
// Each pair, the program's and the bare window's, is a sender and a receiver
// in network namespaces of their own, all in one run: the senders are typed
// into at the same moments through real X key events (XTEST), a key every
// KEY_MS, the same captions of some 40 characters, Enter after each. Each
// repetition (REPEATS, at least three) measures:
//
// cost: the members started as a note-taker starts them; for MINUTES after
//   the first (the warm-up), the CPU time of each member's processes (the
//   host and every WebKit process of its tree, /proc/<pid>/stat) as % of
//   one core, and what each member's anonymous resident memory grows by
//   for each caption (the slope of its size, read each minute from the
//   first on, against the captions typed); the threads that took the most
//   beside it.
// latency: the programs started through WebKitWebDriver to read the page's
//   clock (the bare window writes its own): Enter in the sender's field to
//   the line in the receiver's display, over LATENCY_CAPTIONS typed
//   captions, beside the one-way time of a raw UDP datagram between the
//   same namespaces, taken right after.
//
// Then, over the repetitions, min / median / max of each figure and of the
// program's ratio to the bare window of the same repetition.
//
// LOAD=n runs n busy loops beside the members while they are measured (not
// while they start): a machine that other work keeps busy, made by the
// benchmark itself. VARIANTS (JSON) measures several forms of the program
// side by side, each a pair of its own on a channel of its own, for example
//   VARIANTS='[{"name":"now"},{"name":"before","program":"/tmp/old/tavuro2"},
//              {"name":"dfg off","env":{"JSC_useDFGJIT":"0"}}]'
// BARE_SCROLL is how the bare window moves its text: steps (the default: a
// transform moved at most 30 times a second, as the program's display
// moves), transform (a move every frame), top, or jump (no animation).
//
//   node bench/cost.bench.mjs [all|cost|latency]   (as root; after scripts/build.sh)
//   REPEATS=3 MINUTES=5 LATENCY_CAPTIONS=20 KEY_MS=150 LOAD=8 node bench/cost.bench.mjs

import os from "node:os";
import { cpuSeconds, percentile, processTree, programProcesses, slope, threadTimes } from "../lib/flood.mjs";
import { bareMarks, startBareWindow } from "../lib/bare_window.mjs";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, benchmarkNeedsNamespaces } from "../lib/netns.mjs";
import { Child, waitFor } from "../lib/processes.mjs";
import { rawOneWay } from "../lib/raw_udp.mjs";
import { captionText, typist } from "../lib/typist.mjs";

const which = process.argv[2] ?? "all";
const REPEATS = Number(process.env.REPEATS ?? 3);
const MINUTES = Number(process.env.MINUTES ?? 5);
const KEY_MS = Number(process.env.KEY_MS ?? 150);
const LATENCY_CAPTIONS = Number(process.env.LATENCY_CAPTIONS ?? 20);
const RAW_DATAGRAMS = 500;
const LOAD = Number(process.env.LOAD ?? 0);
/** @type {{ name: string, program?: string, env?: Record<string, string> }[]} */
const VARIANTS = JSON.parse(process.env.VARIANTS ?? '[{"name":"tavuro2"}]');
const BARE_SCROLL = process.env.BARE_SCROLL ?? "steps";
const BARE = "bare window";

benchmarkNeedsNamespaces("cost benchmark");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const loadAverage = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");

// ---- the members ----

/** @typedef {{ name: string, bare: boolean, program?: string, env?: Record<string, string>, channel: number }} Kind */
/** @typedef {{ kind: Kind, sender: Instance, receiver: Instance }} Pair */

const kinds = /** @type {Kind[]} */ ([
  ...VARIANTS.map((v, i) => ({ ...v, bare: false, channel: i })),
  { name: BARE, bare: true, channel: 0 },
]);

function startMember(kind, role, member, automation) {
  const name = `cost-${kind.name.replace(/[^a-z0-9]+/gi, "-")}-${role}`;
  if (kind.bare) return startBareWindow(name, member, { scroll: BARE_SCROLL });
  return Instance.start({
    name,
    member,
    program: kind.program,
    automation,
    extraEnv: kind.env ?? {},
    settings: { comm_name: name, comm_nic: "another card", comm_channel: kind.channel, comm_group: "A" },
  });
}

async function ready(pair) {
  if (pair.kind.bare) return; // its page has loaded
  for (const app of [pair.sender, pair.receiver]) {
    const channel = `Channel [${pair.kind.channel + 1}], Group [A]`;
    await waitFor(`${app.name}'s log-in`, async () => (await app.windowTitle())?.includes(channel), {
      timeoutMs: 90000,
    });
  }
}

async function startPairs(network, automation) {
  const pairs = [];
  try {
    await Promise.all(
      kinds.map(async (kind, i) => {
        const [ms, mr] = network.members.slice(2 * i, 2 * i + 2);
        const pair = { kind, sender: undefined, receiver: undefined };
        pairs.push(pair);
        [pair.sender, pair.receiver] = await Promise.all([
          startMember(kind, "sender", ms, automation),
          startMember(kind, "receiver", mr, automation),
        ]);
      }),
    );
    for (const pair of pairs) await ready(pair);
    await sleep(5000); // heartbeats: the members hear of each other
    return /** @type {Pair[]} */ (pairs);
  } catch (err) {
    await stopPairs(pairs);
    throw err;
  }
}

async function stopPairs(pairs) {
  await Promise.all(pairs.flatMap((p) => [p.sender, p.receiver]).map((app) => app?.stop()));
}

// The benchmark's own load: busy loops, each a process of its own.
function startLoad() {
  return Array.from({ length: LOAD }, (_, i) =>
    Child.start(`load-${i}`, ["sh", "-c", "while :; do :; done"], { logFile: "/dev/null" }),
  );
}

// ---- what is measured ----

const treeCpu = (app) => processTree(app.pid).reduce((t, p) => t + cpuSeconds(p), 0);
// The anonymous part alone: the machine takes the pages of files (the
// libraries) back from any process when it runs short of memory.
// By the processes' names; all of them under "all".
function treeAnonymous(app) {
  const sizes = { all: 0 };
  for (const p of programProcesses(app.pid)) {
    sizes.all += p.anon;
    sizes[p.name] = (sizes[p.name] ?? 0) + p.anon;
  }
  return sizes;
}
const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);

function topThreads(before, after, n = 8) {
  return [...after]
    .map(([k, v]) => [k, v - (before.get(k) ?? 0)])
    .filter(([, v]) => v >= 0.05)
    .sort((x, y) => y[1] - x[1])
    .slice(0, n)
    .map(([k, v]) => `${k} ${v.toFixed(1)} s`)
    .join(", ");
}

// Whether the receiver of `pair` has shown caption `text`; the program's
// read from its display log on disk (the members run without automation).
function shown(pair, text) {
  if (pair.kind.bare) return bareMarks(pair.receiver, "shown")[text] !== undefined;
  return pair.receiver.displayLogText().split(/\r?\n/).includes(text);
}

/** One repetition's cost figures of each pair: {cpu: {sender, receiver}, perCaption: {...}, threads: {...}}. */
async function measureCost(pairs) {
  const apps = pairs.flatMap((p) => [p.sender, p.receiver]);
  const typists = await Promise.all(pairs.map((p) => typist(p.sender, 0, { keyMs: KEY_MS })));
  const started = Date.now();
  const sample = () => ({
    at: Date.now(),
    captions: typists.map((t) => t.sent),
    cpu: apps.map(treeCpu),
    anonymous: apps.map(treeAnonymous),
    threads: apps.map((app) => threadTimes(app.pid)),
  });
  // The memory is read each minute: what one caption keeps is the slope
  // of the least-squares line through the readings, as a page's memory
  // rises and falls by megabytes while it collects garbage.
  const samples = [];
  for (let minute = 1; minute <= MINUTES; minute++) {
    await sleep(started + minute * 60000 - Date.now());
    const s = sample();
    samples.push(s);
    const sizes = pairs.map(
      (p, i) => `${p.kind.name} ${mib(s.anonymous[2 * i].all)} / ${mib(s.anonymous[2 * i + 1].all)}`,
    );
    console.log(
      `  minute ${minute}: ${s.captions[0]} captions; anonymous MiB (sender / receiver): ${sizes.join(", ")}`,
    );
  }
  const base = samples[0];
  const last = samples[samples.length - 1];
  await Promise.all(typists.map((t) => t.stop()));
  // A pair whose receiver did not get what its sender was typed measured
  // something else: its figures are left out.
  const arrived = await Promise.all(
    pairs.map((pair, i) =>
      waitFor(`${pair.kind.name}'s last caption on its receiver`, () => shown(pair, captionText(0, typists[i].sent)), {
        timeoutMs: 30000,
      }).then(
        () => true,
        () => false,
      ),
    ),
  );
  const seconds = (last.at - base.at) / 1000;
  return pairs.map((pair, i) => {
    if (!arrived[i]) console.log(`note: ${pair.kind.name}: the last caption typed never reached its receiver`);
    const captions = last.captions[i] - base.captions[i];
    const figures = { captions, cpu: {}, perCaption: {}, memory: {}, threads: {} };
    const valid = arrived[i] ? 1 : Number.NaN;
    for (const [j, role] of [
      [2 * i, "sender"],
      [2 * i + 1, "receiver"],
    ]) {
      figures.cpu[role] = ((last.cpu[j] - base.cpu[j]) / seconds) * 100 * valid;
      figures.perCaption[role] =
        (slope(
          samples.map((s) => s.captions[i]),
          samples.map((s) => s.anonymous[j].all),
        ) /
          1024) *
        valid;
      const grown = Object.keys(last.anonymous[j])
        .filter((name) => name !== "all")
        .map((name) => `${name} ${mib(last.anonymous[j][name] - (base.anonymous[j][name] ?? 0))}`);
      figures.memory[role] = `${mib(base.anonymous[j].all)}→${mib(last.anonymous[j].all)} (${grown.join(", ")})`;
      figures.threads[role] = topThreads(base.threads[j], last.threads[j]);
    }
    return figures;
  });
}

// In the program's pages: the moment of each Enter in the sender's input
// line, and of each line's first showing in the receiver's display, in the
// machine's clock (ms since the epoch), by the caption's text.
const MARK_ENTERS = `
  window.__costEnters = [];
  document.getElementById("input-1").addEventListener("keydown", (e) => {
    if (e.key === "Enter") window.__costEnters.push([performance.timeOrigin + performance.now(), e.target.value]);
  }, { capture: true });`;
const MARK_SHOWN = `
  window.__costShown = {};
  new MutationObserver((records) => {
    const t = performance.timeOrigin + performance.now();
    for (const record of records) {
      for (const node of record.addedNodes) {
        const text = node.textContent;
        if (!(text in window.__costShown)) window.__costShown[text] = t;
      }
    }
  }).observe(document.getElementById("main-scrollview"), { childList: true, subtree: true });`;

/** One repetition's latencies (ms) of each pair, and the raw UDP one-way times beside them. */
async function measureLatency(pairs, network) {
  for (const pair of pairs) {
    if (pair.kind.bare) continue;
    await pair.sender.run(MARK_ENTERS);
    await pair.receiver.run(MARK_SHOWN);
  }
  const typists = await Promise.all(pairs.map((p) => typist(p.sender, 0, { keyMs: KEY_MS })));
  await waitFor("the captions typed", () => typists.every((t) => t.sent >= LATENCY_CAPTIONS), {
    timeoutMs: LATENCY_CAPTIONS * 60 * KEY_MS * 10,
    intervalMs: 500,
  });
  await Promise.all(typists.map((t) => t.stop()));
  await sleep(3000); // the last ones shown
  const latencies = [];
  for (const pair of pairs) {
    let enters;
    let shown;
    if (pair.kind.bare) {
      enters = bareMarks(pair.sender, "enter");
      shown = bareMarks(pair.receiver, "shown");
    } else {
      enters = Object.fromEntries((await pair.sender.run("return window.__costEnters")).map(([t, v]) => [v, t]));
      shown = await pair.receiver.run("return window.__costShown");
    }
    const times = [];
    let missing = 0;
    for (let n = 1; n <= LATENCY_CAPTIONS; n += 1) {
      const text = captionText(0, n);
      if (enters[text] === undefined || shown[text] === undefined) missing += 1;
      else times.push(shown[text] - enters[text]);
    }
    if (missing > 0) console.log(`note: ${pair.kind.name}: ${missing} of ${LATENCY_CAPTIONS} captions not timed`);
    latencies.push(times);
  }
  const [ms, mr] = network.members;
  const raw = await rawOneWay(ms, mr, RAW_DATAGRAMS);
  return { latencies, raw };
}

// ---- the report ----

const median = (values) => percentile(values, 50);
// Median (min–max) of the figures; those of a repetition that measured
// nothing (NaN) are left out.
function spread(values, digits = 1) {
  const kept = values.filter((v) => Number.isFinite(v));
  if (kept.length === 0) return "-";
  const f = (v) => v.toFixed(digits);
  return `${f(median(kept))} (${f(Math.min(...kept))}–${f(Math.max(...kept))})`;
}

function table(title, rows) {
  const programs = kinds.filter((k) => !k.bare);
  console.log(`\n${title}`);
  console.log(
    `| | ${programs.map((k) => k.name).join(" | ")} | ${BARE} | ${programs.map((k) => `${k.name} / bare`).join(" | ")} |`,
  );
  console.log(`|---|${kinds.map(() => "---|").join("")}${programs.map(() => "---|").join("")}`);
  for (const [label, valueOf, { digits = 1, ratio = true } = {}] of rows) {
    // valueOf(repetition, kind index) → a figure of that repetition
    const reps = [...Array(REPEATS).keys()];
    const cells = kinds.map((_, k) =>
      spread(
        reps.map((r) => valueOf(r, k)).filter((v) => v !== undefined),
        digits,
      ),
    );
    const bareIndex = kinds.length - 1;
    const ratios = programs.map((_, k) =>
      ratio
        ? spread(
            reps.map((r) => valueOf(r, k) / valueOf(r, bareIndex)),
            2,
          )
        : "",
    );
    console.log(`| ${label} | ${cells.join(" | ")} | ${ratios.join(" | ")} |`);
  }
}

const network = PrivateNetwork.create(2 * kinds.length);
const costs = [];
const latencies = [];
let load = [];
try {
  console.log(
    `cost benchmark: ${REPEATS} repetitions, a key every ${KEY_MS} ms, ${kinds.map((k) => k.name).join(", ")}; ` +
      `${LOAD > 0 ? `a load of ${LOAD} busy loops` : "no load of its own"}; load average ${loadAverage()}`,
  );
  for (let r = 1; r <= REPEATS; r += 1) {
    if (which === "all" || which === "cost") {
      const pairs = await startPairs(network, false);
      try {
        load = startLoad();
        console.log(`repetition ${r}, cost: ${MINUTES} minutes, load average at the start ${loadAverage()}`);
        const figures = await measureCost(pairs);
        costs.push(figures);
        for (const [i, f] of figures.entries()) {
          console.log(
            `- ${kinds[i].name}: ${f.captions} captions; sender ${f.cpu.sender.toFixed(1)} %, ` +
              `${f.memory.sender} MiB (${f.threads.sender}); ` +
              `receiver ${f.cpu.receiver.toFixed(1)} %, ${f.memory.receiver} MiB (${f.threads.receiver})`,
          );
        }
        console.log(`  load average at the end ${loadAverage()}`);
      } finally {
        await Promise.all(load.map((c) => c.stop()));
        load = [];
        await stopPairs(pairs);
      }
    }
    if (which === "all" || which === "latency") {
      const pairs = await startPairs(network, true);
      try {
        load = startLoad();
        const figures = await measureLatency(pairs, network);
        latencies.push(figures);
        console.log(
          `repetition ${r}, latency (p50 / p99 / max ms): ` +
            figures.latencies
              .map(
                (t, i) =>
                  `${kinds[i].name} ${median(t).toFixed(1)} / ${percentile(t, 99).toFixed(1)} / ${Math.max(...t).toFixed(1)}`,
              )
              .join("; ") +
            `; raw UDP ${median(figures.raw).toFixed(2)} / ${percentile(figures.raw, 99).toFixed(2)}; load average ${loadAverage()}`,
        );
      } finally {
        await Promise.all(load.map((c) => c.stop()));
        load = [];
        await stopPairs(pairs);
      }
    }
  }

  if (costs.length > 0) {
    table(`CPU (% of one core) and memory (KiB a caption, from the first minute on), min–max over ${costs.length}:`, [
      ["CPU, sender", (r, k) => costs[r]?.[k].cpu.sender],
      ["CPU, receiver", (r, k) => costs[r]?.[k].cpu.receiver],
      ["retained a caption, sender", (r, k) => costs[r]?.[k].perCaption.sender],
      ["retained a caption, receiver", (r, k) => costs[r]?.[k].perCaption.receiver],
    ]);
  }
  if (latencies.length > 0) {
    const raw = (r) => percentile(latencies[r].raw, 99);
    table(
      `latency, Enter on the sender to the line in the receiver's display (ms), min–max over ${latencies.length}:`,
      [
        ["p50", (r, k) => latencies[r] && median(latencies[r].latencies[k])],
        ["p99", (r, k) => latencies[r] && percentile(latencies[r].latencies[k], 99)],
        ["max", (r, k) => latencies[r] && Math.max(...latencies[r].latencies[k])],
        [
          "p99 beyond raw UDP's p99 (goal: at most 16.7)",
          (r, k) => latencies[r] && percentile(latencies[r].latencies[k], 99) - raw(r),
          { ratio: false },
        ],
      ],
    );
    console.log(
      `raw UDP one-way p99: ${spread(
        latencies.map((_, r) => raw(r)),
        2,
      )} ms`,
    );
  }
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  await Promise.all(load.map((c) => c.stop()));
  network.remove();
}
