// A datagram flood from a network namespace of the test's own private network
// (tools/udp_flood.c, compiled on first use), and the measures a flood test
// takes of the program meanwhile: page-script round trips, resident size,
// CPU time.

import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { E2E_DIR, ARTIFACTS_DIR } from "./instance.mjs";

const SOURCE = join(E2E_DIR, "tools", "udp_flood.c");

/** The flooder's program, compiled into artifacts/ when missing or older than its source. */
export function flooderProgram() {
  const dir = join(ARTIFACTS_DIR, "tools");
  const program = join(dir, "udp_flood");
  if (!existsSync(program) || statSync(program).mtimeMs < statSync(SOURCE).mtimeMs) {
    mkdirSync(dir, { recursive: true });
    execFileSync("cc", ["-O2", "-o", program, SOURCE], { stdio: ["ignore", "ignore", "pipe"] });
  }
  return program;
}

/** Datagram bytes as the flooder's hex: UTF-16LE text, or raw bytes. */
export const utf16Hex = (text) => Buffer.from(text, "utf16le").toString("hex");
export const bytesHex = (bytes) => Buffer.from(bytes).toString("hex");

/**
 * Floods from `member`'s namespace for `seconds` at `rate` datagrams a second
 * (0: as fast as it can), to the targets {ip, port, hex} in turn. Resolves
 * with the number of datagrams sent once the flooder has ended.
 */
export function flood(member, { seconds, rate = 0, targets }) {
  const argv = [
    "netns",
    "exec",
    member.netns,
    flooderProgram(),
    String(seconds),
    String(rate),
    ...targets.map((t) => `${t.ip}:${t.port}:${t.hex}`),
  ];
  return new Promise((resolve, reject) => {
    const child = spawn("ip", argv, { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (c) => (out += c));
    child.stderr.on("data", (c) => (err += c));
    child.once("error", reject);
    child.once("exit", (code) => {
      const m = /sent (\d+) datagrams/.exec(out);
      if (code === 0 && m) resolve(Number(m[1]));
      else reject(new Error(`the flooder ended with ${code}: ${err.trim() || out.trim()}`));
    });
  });
}

/**
 * Page-script round trips, one after the other, until `until()` holds; gives
 * their times in milliseconds. Each waits for the page's answer however long
 * it takes.
 */
export async function roundTrips(app, until) {
  const times = [];
  while (!until()) {
    const start = performance.now();
    await app.run("return 1");
    times.push(performance.now() - start);
  }
  return times;
}

/** The p-th percentile (0-100) of `values` by nearest rank; NaN for none. */
export function percentile(values, p) {
  if (values.length === 0) return Number.NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

/**
 * The slope of the least-squares line through the points (xs[i], ys[i]):
 * how much y grows for each unit of x, over readings that rise and fall.
 */
export function slope(xs, ys) {
  const mean = (v) => v.reduce((t, x) => t + x, 0) / v.length;
  const mx = mean(xs);
  const my = mean(ys);
  let across = 0;
  let square = 0;
  for (const [i, x] of xs.entries()) {
    across += (x - mx) * (ys[i] - my);
    square += (x - mx) ** 2;
  }
  return across / square;
}

function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

/** The process and all its descendants (the program and its web processes). */
export function processTree(pid) {
  const tree = [];
  const pending = [pid];
  while (pending.length > 0) {
    const p = pending.pop();
    tree.push(p);
    pending.push(...childrenOf(p));
  }
  return tree;
}

/**
 * Every process of the program (the host and the web processes it started):
 * {pid, name, rss, anon}, its resident size and the anonymous part of it in
 * bytes.
 */
export function programProcesses(pid) {
  const result = [];
  for (const p of processTree(pid)) {
    try {
      const status = readFileSync(`/proc/${p}/status`, "utf8");
      const kb = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB$`, "m").exec(status)?.[1] ?? 0) * 1024;
      result.push({ pid: p, name: /^Name:\s+(.*)$/m.exec(status)?.[1] ?? "?", rss: kb("VmRSS"), anon: kb("RssAnon") });
    } catch {
      continue; // ended meanwhile
    }
  }
  return result;
}

/** Resident size in bytes of the process alone; 0 once it has ended. */
export function ownResidentBytes(pid) {
  try {
    const m = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return m ? Number(m[1]) * 1024 : 0;
  } catch {
    return 0; // ended meanwhile
  }
}

/** Resident size in bytes of the process and all its descendants. */
export function residentBytes(pid) {
  return processTree(pid).reduce((total, p) => total + ownResidentBytes(p), 0);
}

// Clock ticks a second of /proc/<pid>/stat (USER_HZ, 100 on Linux).
const TICKS_PER_SECOND = 100;

/** CPU time in seconds (user and system, all its threads) the process has used; 0 once it has ended. */
export function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The fields after the command name in brackets, which may hold blanks.
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
  } catch {
    return 0;
  }
}

/**
 * CPU time (s) of every thread of the program's processes, by process and
 * thread name ("WebKitWebProces JavaScriptCoreM", "WebKitWebProces (main)"
 * for its main thread); threads named alike (llvmpipe-0, -1, ...) as one.
 * @returns {Map<string, number>}
 */
export function threadTimes(pid) {
  const times = new Map();
  for (const p of programProcesses(pid)) {
    let tasks;
    try {
      tasks = readdirSync(`/proc/${p.pid}/task`);
    } catch {
      continue;
    }
    for (const t of tasks) {
      try {
        const stat = readFileSync(`/proc/${p.pid}/task/${t}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/-\d+$/, "-*");
        const [utime, stime] = stat
          .slice(stat.lastIndexOf(")") + 2)
          .split(" ")
          .slice(11, 13)
          .map(Number);
        // The main thread apart from the threads that kept the process's name.
        const key = Number(t) === p.pid ? `${p.name} (main)` : `${p.name} ${name}`;
        times.set(key, (times.get(key) ?? 0) + (utime + stime) / TICKS_PER_SECOND);
      } catch {
        continue;
      }
    }
  }
  return times;
}

/** Whether /proc shows children lists (kernels built without them give none). */
export function canListChildren() {
  return readdirSync(`/proc/${process.pid}/task`).some((t) => existsSync(`/proc/${process.pid}/task/${t}/children`));
}
