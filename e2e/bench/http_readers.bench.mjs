// Benchmark (figures, not a test): the rooms of readers that one tavuro2's
// web server serves, beside nginx serving a copy of the same "/j" in the
// same run (when /usr/sbin/nginx is installed; Debian's nginx or
// nginx-light). The program and nginx run in one network namespace, the
// readers in a second one that holds an address for each reader device.
// Rooms, each against both servers:
//   one address:  2,000 phones behind one address (a router, a guest Wi-Fi),
//                 each asking for "/j" every 750 ms as the reader page does,
//                 its request sent 10-60 ms after its connection is made;
//   distinct:     the same 2,000 phones, each from an address of its own;
//   slow heads:   200 connections from 16 addresses that send their heads a
//                 byte at a time (made again when closed), beside one reader;
//   burst:        10,000 connections from 16 addresses at once, each asking
//                 once, beside one reader.
// For each: polls, failures, answers slower than 1 s, p50/p99/max and the
// longest run of failed polls of one phone (the reader page's bound of 6 s
// for a request: slower is a failure). LOAD=n runs n busy processes beside
// them for the whole run, as a machine busy with other work.
//
//   node bench/http_readers.bench.mjs          (as root; after scripts/build.sh)
//   ROOM_SECONDS=30 SLOW_SECONDS=20 BURST_SECONDS=15 ROOMS=one,distinct,slow,burst PHONES=2000 LOAD=8 node bench/http_readers.bench.mjs

import { execFileSync } from "node:child_process";
import os from "node:os";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { ARTIFACTS_DIR, Instance } from "../lib/instance.mjs";
import { PrivateNetwork, benchmarkNeedsNamespaces } from "../lib/netns.mjs";
import { percentile } from "../lib/flood.mjs";
import { Child, busyMachine, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const ROOM_SECONDS = Number(process.env.ROOM_SECONDS ?? 30);
const SLOW_SECONDS = Number(process.env.SLOW_SECONDS ?? 20);
const BURST_SECONDS = Number(process.env.BURST_SECONDS ?? 15);
const PHONES = Number(process.env.PHONES ?? 2000);
const LOAD = Number(process.env.LOAD ?? 0);
const ROOMS = new Set((process.env.ROOMS ?? "one,distinct,slow,burst").split(","));
const NGINX = "/usr/sbin/nginx";
const PROGRAM_PORT = 8080;
const NGINX_PORT = 8081;
const POLL_MS = 750;
const ROOM_PROCESS = fileURLToPath(new URL("../lib/http_room_process.mjs", import.meta.url));

benchmarkNeedsNamespaces("HTTP readers benchmark");

// The readers' devices: addresses of 10.214.0.0/16 on the reader namespace's
// link, which the program's namespace reaches through that namespace.
const device = (block, n) => `10.214.${block}.${n}`;
const ONE_ADDRESS = [device(0, 1)];
const DISTINCT = Array.from({ length: PHONES }, (_, i) => device(10 + Math.floor(i / 250), 1 + (i % 250)));
const SLOW_ADDRESSES = Array.from({ length: 16 }, (_, i) => device(3, 1 + i));
const BURST_ADDRESSES = Array.from({ length: 16 }, (_, i) => device(4, 1 + i));

const dir = join(ARTIFACTS_DIR, "http-readers");
mkdirSync(dir, { recursive: true });

function addAddresses(netns, addresses) {
  const batch = addresses.map((a) => `addr add ${a}/32 dev eth0`).join("\n") + "\n";
  execFileSync("ip", ["-n", netns, "-batch", "-"], { input: batch });
}

/** nginx in `netns`, serving `file` as "/j" on `port` with a default-like set-up; null when not installed. */
async function startNginx(netns, file, port) {
  if (!existsSync(NGINX)) return null;
  const prefix = join(dir, "nginx");
  mkdirSync(prefix, { recursive: true });
  const conf = join(prefix, "nginx.conf");
  writeFileSync(
    conf,
    `user root;
worker_processes auto;
worker_rlimit_nofile 65536;
pid ${prefix}/nginx.pid;
error_log ${prefix}/error.log;
events { worker_connections 16384; }
http {
  access_log off;
  client_body_temp_path ${prefix}/body;
  proxy_temp_path ${prefix}/proxy;
  fastcgi_temp_path ${prefix}/fastcgi;
  uwsgi_temp_path ${prefix}/uwsgi;
  scgi_temp_path ${prefix}/scgi;
  server {
    listen ${port} backlog=4096;
    location = /j { default_type application/json; alias ${file}; }
  }
}
`,
  );
  const child = Child.start(
    "nginx",
    [NGINX, "-p", prefix, "-e", join(prefix, "error.log"), "-c", conf, "-g", "daemon off;"],
    {
      netns,
      logFile: join(prefix, "output.log"),
    },
  );
  return child;
}

/** Runs a room inside `netns` and gives what it saw. */
async function runRoom(netns, name, room) {
  const stats = join(dir, `${name}.json`);
  const child = Child.start(
    name,
    [
      "sh",
      "-c",
      'ulimit -n "$(ulimit -Hn)"; exec "$@"',
      "room",
      process.execPath,
      ROOM_PROCESS,
      JSON.stringify(room),
      stats,
    ],
    {
      netns,
      logFile: join(dir, `${name}.log`),
    },
  );
  const { code } = await child.exited();
  if (code !== 0) throw new Error(`room ${name} ended with status ${code}; see ${name}.log`);
  return JSON.parse(readFileSync(stats, "utf8"));
}

function getText(netns, url) {
  return execFileSync("ip", ["netns", "exec", netns, "curl", "-sS", "--max-time", "10", url], { encoding: "utf8" });
}

const fmt = (v) => (Number.isFinite(v) ? v.toFixed(0) : "-");
const header = () =>
  console.log(
    `${"room".padEnd(40)}${"server".padEnd(9)}${"polls".padStart(7)}${"failed".padStart(8)}${"> 1 s".padStart(7)}${"p50".padStart(7)}${"p99".padStart(7)}${"max".padStart(7)}  longest failed run`,
  );
// Why polls failed, as "12 timeout, 3 ECONNRESET".
const causesOf = (r) =>
  Object.entries(r.causes ?? {})
    .map(([cause, n]) => `${n} ${cause}`)
    .join(", ");
const row = (room, server, r) => {
  const times = r.times ?? [];
  const slow = times.filter((t) => t > 1000).length;
  console.log(
    `${room.padEnd(40)}${server.padEnd(9)}${String(r.polls).padStart(7)}${String(r.failed).padStart(8)}${String(slow).padStart(7)}${fmt(percentile(times, 50)).padStart(7)}${fmt(percentile(times, 99)).padStart(7)}${fmt(Math.max(...times)).padStart(7)}  ${r.longestRun}${r.extra ? `   ${r.extra}` : ""}${r.failed > 0 ? `   failed: ${causesOf(r)}` : ""}`,
  );
};

const loadAverage = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");

const network = PrivateNetwork.create(2);
const [memberNet, readerNet] = network.members;
let member;
let nginx;
const load = LOAD > 0 ? busyMachine(LOAD) : null;
try {
  // Through the reader namespace's own address: one neighbour for all the devices.
  execFileSync("ip", ["-n", memberNet.netns, "route", "add", "10.214.0.0/16", "via", readerNet.ip]);
  addAddresses(readerNet.netns, [...ONE_ADDRESS, ...DISTINCT, ...SLOW_ADDRESSES, ...BURST_ADDRESSES]);

  member = await Instance.start({ name: "http-readers-bench", member: memberNet, settings: { comm_name: "Bench" } });
  await member.waitForLogLine("NetManager::tryBind success", { timeoutMs: 30000 });
  await pagesOf(member).settings.setWebServer({ on: true, lang: "en", port: PROGRAM_PORT });
  // A display of a few paragraphs, as a talk under way gives.
  for (let i = 0; i < 6; i += 1)
    await pagesOf(member).input.typeCaption(
      `Caption ${i}: the speaker goes on about the plan for the hall and the budget.`,
    );
  const host = memberNet.ip;
  const document = getText(readerNet.netns, `http://${host}:${PROGRAM_PORT}/j`);
  const copy = join(dir, "j.json");
  writeFileSync(copy, document);

  nginx = await startNginx(memberNet.netns, copy, NGINX_PORT);
  if (nginx) {
    await waitFor("nginx to answer", () => getText(readerNet.netns, `http://${host}:${NGINX_PORT}/j`) === document, {
      timeoutMs: 20000,
    });
  } else {
    console.log(`nginx not installed (${NGINX}): its rows are left out`);
  }
  const servers = [["tavuro2", PROGRAM_PORT], ...(nginx ? [["nginx", NGINX_PORT]] : [])];

  console.log(
    `HTTP readers: "/j" of ${document.length} bytes, one request at a time every ${POLL_MS} ms per phone; times in ms`,
  );
  console.log(`${LOAD > 0 ? `a load of ${LOAD} busy processes` : "no load of its own"}; load average ${loadAverage()}`);
  header();
  const phones = (addresses, extra = {}) => ({
    kind: "phones",
    host,
    path: "/j",
    addresses,
    count: PHONES,
    intervalMs: POLL_MS,
    seconds: ROOM_SECONDS,
    delayMs: [10, 60],
    ...extra,
  });
  const reader = (seconds) => phones([readerNet.ip], { count: 1, seconds, delayMs: [0, 0] });
  for (const [label, addresses] of [
    [`${PHONES} phones behind one address`, ROOMS.has("one") ? ONE_ADDRESS : []],
    [`${PHONES} phones from distinct addresses`, ROOMS.has("distinct") ? DISTINCT : []],
  ]) {
    if (addresses.length === 0) continue;
    for (const [server, port] of servers) {
      const r = await runRoom(readerNet.netns, `${server}-${addresses.length}-of-${PHONES}`, {
        ...phones(addresses),
        port,
      });
      row(label, server, { ...r, extra: `phones hit: ${r.phonesHit}` });
    }
  }
  for (const [server, port] of ROOMS.has("slow") ? servers : []) {
    const [load, seen] = await Promise.all([
      runRoom(readerNet.netns, `${server}-slow-heads`, {
        kind: "slow-heads",
        host,
        port,
        path: "/j",
        addresses: SLOW_ADDRESSES,
        count: 200,
        byteMs: 100,
        seconds: SLOW_SECONDS,
      }),
      runRoom(readerNet.netns, `${server}-slow-heads-reader`, { ...reader(SLOW_SECONDS), port }),
    ]);
    row("a reader beside 200 slow heads", server, {
      ...seen,
      extra: `slow heads: ${load.made} made, ${load.closed} closed by the server, ${load.answered} answered`,
    });
  }
  for (const [server, port] of ROOMS.has("burst") ? servers : []) {
    const [load, seen] = await Promise.all([
      runRoom(readerNet.netns, `${server}-burst`, {
        kind: "burst",
        host,
        port,
        path: "/j",
        addresses: BURST_ADDRESSES,
        count: 10000,
        afterMs: 1000,
      }),
      runRoom(readerNet.netns, `${server}-burst-reader`, { ...reader(BURST_SECONDS), port }),
    ]);
    row("a reader beside a burst of 10,000", server, seen);
    row("  the burst itself", server, {
      polls: load.count,
      failed: load.failed,
      causes: load.causes,
      times: load.times,
      longestRun: "-",
      extra: `the last answered after ${fmt(load.lastMs)} ms`,
    });
  }
  console.log(`load average at the end: ${loadAverage()}`);
} finally {
  load?.stop();
  await nginx?.stop();
  await member?.stop();
  network.remove();
}
