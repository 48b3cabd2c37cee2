// Benchmark (figures, not a test): two logged-in members in two network
// namespaces.
//
// latency: Enter in A's input line to the line present in B's main-display
//   markup, over CAPTIONS captions (p50 / p99 / max), beside the one-way time
//   of a raw UDP datagram between the same two namespaces measured in the
//   same run. Both ends read one clock (the machine's), so the two sides'
//   times compare directly. Goal: p99 at most one 60 Hz frame (16.7 ms)
//   beyond the raw p99.
// memory: the resident size of B's program and its web processes after the
//   log-in and after RECEIVED captions from a third member (a plain UDP
//   sender in a namespace of its own, writing native datagrams). Goal: under
//   50 MB more.
//
//   node bench/captions.bench.mjs [latency|memory]   (as root; after scripts/build.sh)
//   CAPTIONS=500 RECEIVED=10000 node bench/captions.bench.mjs

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { percentile, residentBytes } from "../lib/flood.mjs";
import { waitFor } from "../lib/processes.mjs";

const CAPTIONS = Number(process.env.CAPTIONS ?? 500);
const RECEIVED = Number(process.env.RECEIVED ?? 10000);
const RECEIVED_RATE = 500; // a second: a busy team, far below what a flood is
const RAW_PORT = 47001; // no port of the program's
const which = process.argv[2] ?? "all";

const needsRoot = namespacesNeedRoot();
if (needsRoot) {
  console.log(`caption benchmark not run: ${needsRoot}`);
  process.exit(0);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ms = (v) => (Number.isNaN(v) ? "-" : v.toFixed(1));
const mib = (bytes) => (bytes / 1048576).toFixed(1);

// A Node script run inside a namespace, its output read line by line.
function runIn(member, script, args = []) {
  const proc = spawn("ip", ["netns", "exec", member.netns, process.execPath, "-e", script, ...args.map(String)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  createInterface({ input: proc.stdout }).on("line", (l) => lines.push(l));
  const ended = new Promise((resolve) => proc.once("exit", resolve));
  return { proc, lines, ended };
}

// Raw UDP one-way: the receiver writes the clock at each arrival minus the
// clock the sender wrote into the datagram.
const RAW_RECEIVER = `
const socket = require("node:dgram").createSocket("udp4");
socket.on("message", (b) => process.stdout.write(String(performance.timeOrigin + performance.now() - b.readDoubleLE(0)) + "\\n"));
socket.bind(Number(process.argv[1]), () => process.stdout.write("ready\\n"));
process.stdin.resume();
process.stdin.on("end", () => socket.close());
`;
const RAW_SENDER = `
const [to, port, n] = process.argv.slice(1);
const socket = require("node:dgram").createSocket("udp4");
let i = 0;
const next = () => {
  if (i++ >= Number(n)) return socket.close();
  const b = Buffer.alloc(64);
  b.writeDoubleLE(performance.timeOrigin + performance.now(), 0);
  socket.send(b, Number(port), to, () => setTimeout(next, 5));
};
next();
`;

async function rawOneWay(from, to, n) {
  const receiver = runIn(to, RAW_RECEIVER, [RAW_PORT]);
  await waitFor("the raw receiver", () => receiver.lines.includes("ready"));
  await runIn(from, RAW_SENDER, [to.ip, RAW_PORT, n]).ended;
  await waitFor("the raw datagrams", () => receiver.lines.length > n * 0.95, { timeoutMs: 10000 }).catch(() => undefined);
  receiver.proc.stdin.end();
  await receiver.ended;
  return receiver.lines.filter((l) => l !== "ready").map(Number);
}

// Native display datagrams from a member that is not the program: group A,
// the time of day in ms since UTC midnight, the body's length in bytes.
const NATIVE_SENDER = `
const [to, port, n, rate] = process.argv.slice(1).map((v, i) => (i === 0 ? v : Number(v)));
const socket = require("node:dgram").createSocket("udp4");
const midnight = new Date(); midnight.setUTCHours(0, 0, 0, 0);
const first = (type, time, body) =>
  "A" + String(time).padStart(8, "0") + type + String(body.length * 2).padStart(4, "0") + body;
let i = 0;
let time = Date.now() - midnight.getTime();
const send = (text, done) => socket.send(Buffer.from(text, "utf16le"), port, to, done);
send(first("L", time, "sender"), () => {
  const start = Date.now();
  const next = () => {
    if (i >= n) { process.stdout.write("sent " + i + "\\n"); return socket.close(); }
    i += 1;
    time = Math.max(time + 1, Date.now() - midnight.getTime());
    send(first("D", time, "received caption " + i + " of the memory benchmark"), () => {
      const due = start + (i * 1000) / rate;
      setTimeout(next, Math.max(0, due - Date.now()));
    });
  };
  next();
});
`;

// Marks, in A's page, the moment of each Enter in the input line, and in B's
// the moment each line appears on the main display; both in the machine's
// clock (ms since the epoch, fractional).
const MARK_ENTERS = `
  window.__benchEnters = [];
  document.getElementById("input-1").addEventListener("keydown", (e) => {
    if (e.key === "Enter") window.__benchEnters.push(performance.timeOrigin + performance.now());
  }, { capture: true });`;
const MARK_LINES = `
  window.__benchShown = {};
  const view = document.getElementById("main-scrollview");
  new MutationObserver(() => {
    const now = performance.timeOrigin + performance.now();
    for (const line of view.querySelectorAll("div > *")) {
      const m = /^latency (\\d+)$/.exec(line.textContent);
      if (m && !(m[1] in window.__benchShown)) window.__benchShown[m[1]] = now;
    }
  }).observe(view, { childList: true, subtree: true, characterData: true });`;

const network = PrivateNetwork.create(3);
const [ma, mb, sender] = network.members;
const apps = [];
try {
  const start = (name, member, userName) =>
    Instance.start({ name, member, settings: { comm_name: userName, comm_nic: "another card", comm_channel: 0, comm_group: "A" } });
  apps.push(...(await Promise.all([start("bench-a", ma, "bench-a"), start("bench-b", mb, "bench-b")])));
  const [a, b] = apps;
  for (const app of apps) {
    await waitFor(`${app.name}'s log-in`, async () => (await app.windowTitle())?.includes("Channel [1], Group [A]"), { timeoutMs: 90000 });
  }
  await waitFor("each member to list the other", async () => (await a.monitorRows()).length === 1 && (await b.monitorRows()).length === 1, {
    timeoutMs: 60000,
  });

  if (which === "all" || which === "latency") {
    await a.focusInput(1);
    await a.run(MARK_ENTERS);
    await b.run(MARK_LINES);
    for (let i = 1; i <= CAPTIONS; i += 1) {
      await a.sendCaption(`latency ${i}`);
      // One caption at a time, as a note-taker sends them: the next after this one is shown.
      await waitFor(`caption ${i} on B`, () => b.run("return arguments[0] in window.__benchShown", String(i)), { timeoutMs: 30000, intervalMs: 5 });
    }
    const enters = await a.run("return window.__benchEnters");
    const shown = await b.run("return window.__benchShown");
    const latency = enters.map((t, i) => shown[String(i + 1)] - t).filter((v) => Number.isFinite(v));
    const raw = await rawOneWay(ma, mb, CAPTIONS);
    const p99Beyond = percentile(latency, 99) - percentile(raw, 99);
    console.log(`\ncaption latency, ${latency.length} captions (Enter in A's input line to the line in B's main display):`);
    console.log("| path | p50 ms | p99 ms | max ms | n |");
    console.log("|---|---|---|---|---|");
    console.log(`| raw UDP one-way, A's namespace to B's | ${ms(percentile(raw, 50))} | ${ms(percentile(raw, 99))} | ${ms(Math.max(...raw))} | ${raw.length} |`);
    console.log(`| Enter to B's display | ${ms(percentile(latency, 50))} | ${ms(percentile(latency, 99))} | ${ms(Math.max(...latency))} | ${latency.length} |`);
    console.log(`p99 beyond raw: ${ms(p99Beyond)} ms (goal: at most 16.7 ms)`);
  }

  if (which === "all" || which === "memory") {
    await sleep(5000);
    const before = residentBytes(b.pid);
    const feed = runIn(sender, NATIVE_SENDER, [mb.ip, 6633, RECEIVED, RECEIVED_RATE]);
    await feed.ended;
    await waitFor(
      `the ${RECEIVED} captions on B's display`,
      () => b.run("return Array.from(document.querySelectorAll('#main-scrollview > div > *')).some((l) => l.textContent.startsWith(`received caption ${arguments[0]} `))", RECEIVED),
      { timeoutMs: 300000, intervalMs: 1000 },
    );
    const after = residentBytes(b.pid);
    await sleep(10000);
    const settled = residentBytes(b.pid);
    console.log(`\nmemory of B's program and web processes, ${RECEIVED} captions received at ${RECEIVED_RATE}/s:`);
    console.log("| moment | resident MiB |");
    console.log("|---|---|");
    console.log(`| after the log-in | ${mib(before)} |`);
    console.log(`| after the captions | ${mib(after)} |`);
    console.log(`| 10 s later | ${mib(settled)} |`);
    console.log(`growth: ${mib(after - before)} MiB at once, ${mib(settled - before)} MiB 10 s later (goal: under 50 MB, ${mib(50e6)} MiB)`);
  }
} finally {
  await Promise.all(apps.map((app) => app.stop()));
  network.remove();
}
