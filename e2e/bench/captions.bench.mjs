// Benchmark (figures, not a test): two logged-in members in two network
// namespaces.
//
// latency: Enter in A's input line to the line present in B's main-display
//   markup, over CAPTIONS captions sent one every PACE_MS at most (p50 / p99 /
//   max), beside the one-way time of a raw UDP datagram between the same two namespaces measured in the
//   same run. Both ends read one clock (the machine's), so the two sides'
//   times compare directly. Goal: p99 at most one 60 Hz frame (16.7 ms)
//   beyond the raw p99. The stages in between: the send call in A's page
//   (the host command that carries the caption), the datagram on the wire
//   (a listener on the native port in a third namespace of the same
//   network), the batch of received datagrams handed to B's page, and the
//   line in B's display; beside them the round trip of a call from B's page
//   to its host and back (measured after each caption), the batches B's page
//   took in meanwhile and how long each kept the next one waiting, and the
//   CPU time of each program's threads (the web process's main thread, its
//   compositor and, without a graphics card, the software renderer's
//   threads "llvmpipe-*").
// memory: the resident size of B's program and its web processes after the
//   log-in and after each count of RECEIVED_AT captions from a third member
//   (a plain UDP sender in a namespace of its own, writing native datagrams
//   at RECEIVED_RATE a second), each process apart, with the elements of B's page and
//   the paragraphs and lines of its main display beside them, and LATER
//   seconds after the last count while the display scrolls through what
//   waits; then what each caption added between the last two counts, once
//   the page's heaps have grown to their working size. Goal: under 50 MB
//   more after 10,000.
//
//   node bench/captions.bench.mjs [latency|memory]   (as root; after scripts/build.sh)
//   CAPTIONS=500 PACE_MS=600 RECEIVED_AT=1000,10000,20000 LATER=10 node bench/captions.bench.mjs

import os from "node:os";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, benchmarkNeedsNamespaces, runNodeIn } from "../lib/netns.mjs";
import { percentile, programProcesses, threadTimes } from "../lib/flood.mjs";
import { rawOneWay } from "../lib/raw_udp.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const CAPTIONS = Number(process.env.CAPTIONS ?? 500);
// A caption every PACE_MS at most, as a team sends them: a little slower than
// the display scrolls one line (500 ms), so that most captions arrive while it
// scrolls the one before. PACE_MS=0 sends each as soon as the one before is
// shown, faster than the display can show them: it then scrolls without end,
// always behind, the case that costs the page most.
const PACE_MS = Number(process.env.PACE_MS ?? 600);
// The moments of the memory run: after this many received captions.
const RECEIVED_AT = (process.env.RECEIVED_AT ?? "1000,10000,20000").split(",").map(Number);
// And this many seconds after the last of them.
const LATER = (process.env.LATER ?? "10").split(",").map(Number);
// Captions a second: by default a burst far beyond what a team sends (yet far
// below a flood), which the display shows a line per main_line_scroll ms, so
// that nearly all of them wait below the pane; with RECEIVED_RATE=12,
// MAIN_LINE_SCROLL=50 (the setting's least) and MAIN_FONT_SIZE=10 the display
// keeps up, as it does with a team's pace and the default scroll.
const RECEIVED_RATE = Number(process.env.RECEIVED_RATE ?? 500);
const MAIN_LINE_SCROLL = process.env.MAIN_LINE_SCROLL === undefined ? undefined : Number(process.env.MAIN_LINE_SCROLL);
// The captions of the memory run take two lines of the main display at its
// default font size, one at 10 (points).
const MAIN_FONT_SIZE = process.env.MAIN_FONT_SIZE === undefined ? undefined : Number(process.env.MAIN_FONT_SIZE);
const which = process.argv[2] ?? "all";

benchmarkNeedsNamespaces("caption benchmark");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ms = (v) => (Number.isNaN(v) ? "-" : v.toFixed(1));
const mib = (bytes) => (bytes / 1048576).toFixed(1);

// Native display datagrams from a member that is not the program: group A,
// the time of day in ms since UTC midnight, the body's length in bytes.
const NATIVE_SENDER = `
const [to, port, from, n, rate] = process.argv.slice(1).map((v, i) => (i === 0 ? v : Number(v)));
const socket = require("node:dgram").createSocket("udp4");
const midnight = new Date(); midnight.setUTCHours(0, 0, 0, 0);
const first = (type, time, body) =>
  "A" + String(time).padStart(8, "0") + type + String(body.length * 2).padStart(4, "0") + body;
let i = from - 1;
let time = Date.now() - midnight.getTime();
const send = (text, done) => socket.send(Buffer.from(text, "utf16le"), port, to, done);
send(first("L", time, "sender"), () => {
  const start = Date.now();
  const next = () => {
    if (i >= n) { process.stdout.write("sent " + i + "\\n"); return socket.close(); }
    i += 1;
    time = Math.max(time + 1, Date.now() - midnight.getTime());
    send(first("D", time, "received caption " + i + " of the memory benchmark"), () => {
      const due = start + ((i - from + 1) * 1000) / rate;
      setTimeout(next, Math.max(0, due - Date.now()));
    });
  };
  next();
});
`;

// A listener on the native port in a namespace that runs no program: the
// moment each caption's datagram is on the network.
const WIRE_LISTENER = `
const socket = require("node:dgram").createSocket({ type: "udp4", reuseAddr: true });
socket.on("message", (b) => {
  const m = /^.\\d{8}D\\d{4}latency (\\d+)/.exec(b.toString("utf16le"));
  if (m) process.stdout.write(m[1] + " " + (performance.timeOrigin + performance.now()) + "\\n");
});
socket.bind(Number(process.argv[1]), () => process.stdout.write("ready\\n"));
process.stdin.resume();
process.stdin.on("end", () => socket.close());
`;

// In A's page: the moment of each Enter in the input line, and of the send
// call that carries each caption; in the machine's clock (ms since the
// epoch, fractional).
const MARK_ENTERS = `
  const now = () => performance.timeOrigin + performance.now();
  window.__benchEnters = [];
  window.__benchSends = {};
  document.getElementById("input-1").addEventListener("keydown", (e) => {
    if (e.key === "Enter") window.__benchEnters.push(now());
  }, { capture: true });
  const handler = window.webkit.messageHandlers.tavuro;
  window.__benchHandler = handler; // held, so that its wrapper keeps the replaced function
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    if (message.cmd === "try_send_message") {
      const t = now();
      for (const packet of message.args.transmits) {
        const m = /^.\\d{8}D\\d{4}latency (\\d+)/.exec(packet.message);
        if (m && !(m[1] in window.__benchSends)) window.__benchSends[m[1]] = t;
      }
    }
    return post(message);
  };`;

// In B's page: each batch of received datagrams (its start, the moment its
// promise settled, its datagrams), the batch each caption came in, and the
// moment each line appears on the main display.
const MARK_LINES = `
  const now = () => performance.timeOrigin + performance.now();
  window.__benchShown = {};
  window.__benchArrived = {};
  window.__benchBatches = [];
  window.__benchWaiting = new Map();
  const host = window.__tavuroHost;
  const dispatchBatch = host.dispatchBatch;
  host.dispatchBatch = (name, json) => {
    const start = now();
    for (const m of String(json).matchAll(/"message":".\\d{8}D\\d{4}latency (\\d+)/g)) {
      if (!(m[1] in window.__benchArrived)) window.__benchArrived[m[1]] = start;
    }
    const count = String(json).split('"conntype"').length - 1;
    const settled = dispatchBatch(name, json);
    Promise.resolve(settled).finally(() => window.__benchBatches.push([start, now(), count]));
    return settled;
  };
  const view = document.getElementById("main-scrollview");
  new MutationObserver((records) => {
    const t = now();
    for (const record of records) {
      for (const node of record.addedNodes) {
        const m = /^latency (\\d+)$/.exec(node.textContent);
        if (m === null || m[1] in window.__benchShown) continue;
        window.__benchShown[m[1]] = t;
        window.__benchWaiting.get(m[1])?.();
      }
    }
  }).observe(view, { childList: true, subtree: true });`;

// Resolves once caption n is on B's display (one call, no polling); then
// times one call of the page to its host and back (the bridge's round trip,
// which every datagram crosses half of on each side).
const WAIT_SHOWN = `
  const [n, done] = arguments;
  const roundTrip = () => {
    const handler = window.webkit.messageHandlers.tavuro;
    const t = performance.now();
    handler.postMessage({ cmd: "app.name", args: {} }).then(() => done(performance.now() - t), () => done(NaN));
  };
  if (n in window.__benchShown) return roundTrip();
  window.__benchWaiting.set(n, () => { window.__benchWaiting.delete(n); roundTrip(); });`;

function cpuLine(label, before, after) {
  const spent = [...after].map(([k, v]) => [k, v - (before.get(k) ?? 0)]).filter(([, v]) => v >= 0.05);
  spent.sort((x, y) => y[1] - x[1]);
  const total = spent.reduce((t, [, v]) => t + v, 0);
  return `${label}: ${total.toFixed(1)} s CPU; ${spent
    .slice(0, 6)
    .map(([k, v]) => `${k} ${v.toFixed(1)}`)
    .join(", ")}`;
}

// The elements of B's page, and the paragraphs and lines its main display holds.
const PAGE_COUNTS = `
  const view = document.getElementById("main-scrollview");
  return { elements: document.getElementsByTagName("*").length, paragraphs: view.children.length, lines: view.querySelectorAll("span").length };`;

const SHOWN_UP_TO =
  "return Array.from(document.querySelectorAll('#main-scrollview > div > *')).some((l) => l.textContent.startsWith(`received caption ${arguments[0]} `))";

function stageRow(name, values) {
  return `| ${name} | ${ms(percentile(values, 50))} | ${ms(percentile(values, 99))} | ${ms(values.length ? Math.max(...values) : NaN)} | ${values.length} |`;
}

const network = PrivateNetwork.create(3);
const [ma, mb, sender] = network.members;
const apps = [];
try {
  const start = (name, member, userName) =>
    Instance.start({
      name,
      member,
      settings: {
        comm_name: userName,
        comm_nic: "another card",
        comm_channel: 0,
        comm_group: "A",
        ...(MAIN_LINE_SCROLL === undefined ? {} : { main_line_scroll: MAIN_LINE_SCROLL }),
        ...(MAIN_FONT_SIZE === undefined ? {} : { main_font_size: MAIN_FONT_SIZE }),
      },
    });
  apps.push(...(await Promise.all([start("bench-a", ma, "bench-a"), start("bench-b", mb, "bench-b")])));
  const [a, b] = apps;
  for (const app of apps) {
    await waitFor(`${app.name}'s log-in`, async () => (await app.windowTitle())?.includes("Channel [1], Group [A]"), {
      timeoutMs: 90000,
    });
  }
  await waitFor(
    "each member to list the other",
    async () => (await pagesOf(a).monitor.rows()).length === 1 && (await pagesOf(b).monitor.rows()).length === 1,
    {
      timeoutMs: 60000,
    },
  );
  console.log(
    `load average at the start: ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(" ")}`,
  );

  if (which === "all" || which === "latency") {
    await pagesOf(a).input.focus(1);
    await a.run(MARK_ENTERS);
    await b.run(MARK_LINES);
    const wire = runNodeIn(sender, WIRE_LISTENER, [6633]);
    await waitFor("the wire listener", () => wire.lines.includes("ready"));
    const cpuBefore = [threadTimes(a.pid), threadTimes(b.pid)];
    const started = performance.now();
    const roundTrips = [];
    for (let i = 1; i <= CAPTIONS; i += 1) {
      const due = performance.now() + PACE_MS;
      await pagesOf(a).input.send(`latency ${i}`);
      // One caption at a time: the next after this one is shown.
      roundTrips.push(await b.runAsync(WAIT_SHOWN, String(i)));
      await sleep(due - performance.now());
    }
    const seconds = (performance.now() - started) / 1000;
    const cpuAfter = [threadTimes(a.pid), threadTimes(b.pid)];
    wire.proc.stdin.end();
    await wire.ended;
    const onWire = Object.fromEntries(wire.lines.filter((l) => l !== "ready").map((l) => l.split(" ").map(Number)));
    const enters = await a.run("return window.__benchEnters");
    const sends = await a.run("return window.__benchSends");
    const { shown, arrived, batches } = await b.run(
      "return { shown: window.__benchShown, arrived: window.__benchArrived, batches: window.__benchBatches }",
    );
    const stage = (from, to) =>
      enters.map((_, i) => to(String(i + 1)) - from(String(i + 1))).filter((v) => Number.isFinite(v));
    const enter = (n) => enters[Number(n) - 1];
    const latency = stage(enter, (n) => shown[n]);
    const raw = await rawOneWay(ma, mb, CAPTIONS);
    const p99Beyond = percentile(latency, 99) - percentile(raw, 99);
    const pace = PACE_MS > 0 ? `one every ${PACE_MS} ms at most` : "each as soon as the one before was shown";
    console.log(
      `\ncaption latency, ${latency.length} captions, ${pace} (Enter in A's input line to the line in B's main display):`,
    );
    console.log("| path | p50 ms | p99 ms | max ms | n |");
    console.log("|---|---|---|---|---|");
    console.log(stageRow("raw UDP one-way, A's namespace to B's", raw));
    console.log(stageRow("Enter to B's display", latency));
    // The path's stages, each from one mark of a caption to the next.
    const marks = [enter, (n) => sends[n], (n) => onWire[n], (n) => arrived[n], (n) => shown[n]];
    const stageNames = [
      "- Enter to the send call in A's page",
      "- send call to the datagram on the wire (A's host)",
      "- wire to the batch in B's page (B's host, the batch before it)",
      "- batch to the line in B's display (B's page)",
    ];
    stageNames.forEach((name, i) => console.log(stageRow(name, stage(marks[i], marks[i + 1]))));
    console.log(
      stageRow("B's page to its host and back (the bridge's round trip)", roundTrips.filter(Number.isFinite)),
    );
    console.log(`p99 beyond raw: ${ms(p99Beyond)} ms (goal: at most 16.7 ms)`);
    // How long each batch kept the next waiting, and how many captions met one.
    const held = batches.map(([s, e]) => e - s);
    const behind = Object.entries(onWire).filter(([n, t]) =>
      batches.some(([s, e]) => s < t && t < e && arrived[n] >= e),
    ).length;
    console.log(
      `B's batches meanwhile: ${batches.length}, datagrams a batch p50 ${percentile(
        batches.map((x) => x[2]),
        50,
      )} max ${Math.max(...batches.map((x) => x[2]))}; a batch in the page for p50 ${ms(percentile(held, 50))} ms, p99 ${ms(percentile(held, 99))} ms, max ${ms(Math.max(...held))} ms; captions that arrived while one was in the page: ${behind}`,
    );
    console.log(`CPU over the ${seconds.toFixed(0)} s of the latency run, by process and thread:`);
    console.log(cpuLine("  A (typing, sending)", cpuBefore[0], cpuAfter[0]));
    console.log(cpuLine("  B (receiving)", cpuBefore[1], cpuAfter[1]));
    console.log(
      `load average after the latency run: ${os
        .loadavg()
        .map((l) => l.toFixed(1))
        .join(" ")}`,
    );
  }

  if (which === "all" || which === "memory") {
    await sleep(5000);
    const moments = [];
    const measure = async (moment, count) =>
      moments.push({ moment, count, processes: programProcesses(b.pid), page: await b.run(PAGE_COUNTS) });
    await measure("after the log-in");
    let sent = 0;
    for (const upTo of RECEIVED_AT) {
      if (upTo <= sent) continue;
      await runNodeIn(sender, NATIVE_SENDER, [mb.ip, 6633, sent + 1, upTo, RECEIVED_RATE]).ended;
      await waitFor(`the ${upTo} captions on B's display`, () => b.run(SHOWN_UP_TO, upTo), {
        timeoutMs: 300000,
        intervalMs: 1000,
      });
      sent = upTo;
      await measure(`after ${upTo} captions`, upTo);
    }
    // The display still scrolls through what waits below the pane.
    let waited = 0;
    for (const later of LATER) {
      await sleep((later - waited) * 1000);
      waited = later;
      await measure(`${later} s later`);
    }
    const names = [...new Set(moments.flatMap((m) => m.processes.map((p) => p.name)))];
    const sum = (m, key, name) =>
      m.processes.filter((p) => name === undefined || p.name === name).reduce((t, p) => t + p[key], 0);
    const scroll =
      (MAIN_LINE_SCROLL === undefined ? "" : `, the display scrolling a line per ${MAIN_LINE_SCROLL} ms`) +
      (MAIN_FONT_SIZE === undefined ? "" : `, its font size ${MAIN_FONT_SIZE}`);
    console.log(
      `\nmemory of B's program and web processes, captions received at ${RECEIVED_RATE}/s${scroll} (resident MiB, anonymous in brackets):`,
    );
    console.log(`| moment | ${names.join(" | ")} | all | page elements | display paragraphs / lines |`);
    console.log(`|---|${names.map(() => "---|").join("")}---|---|---|`);
    for (const m of moments) {
      const cells = names.map((name) => `${mib(sum(m, "rss", name))} (${mib(sum(m, "anon", name))})`);
      console.log(
        `| ${m.moment} | ${cells.join(" | ")} | ${mib(sum(m, "rss"))} | ${m.page.elements} | ${m.page.paragraphs} / ${m.page.lines} |`,
      );
    }
    const first = moments[0];
    const growth = (m) => mib(sum(m, "rss") - sum(first, "rss"));
    console.log(
      `growth: ${moments
        .slice(1)
        .map((m) => `${growth(m)} MiB ${m.moment}`)
        .join(", ")} (goal: under 50 MB, ${mib(50e6)} MiB)`,
    );
    // What each caption adds once the page's heaps and caches have grown to
    // their working size: between the last two counts.
    const counted = moments.filter((m) => m.count !== undefined);
    if (counted.length >= 2) {
      const [x, y] = counted.slice(-2);
      const each = (sum(y, "rss") - sum(x, "rss")) / (y.count - x.count);
      console.log(`from ${x.count} to ${y.count} captions: ${(each / 1024).toFixed(2)} KiB a caption`);
    }
    console.log(
      `load average after the memory run: ${os
        .loadavg()
        .map((l) => l.toFixed(1))
        .join(" ")}`,
    );
  }
} finally {
  await Promise.all(apps.map((app) => app.stop()));
  network.remove();
}
