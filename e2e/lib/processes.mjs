// Child processes of the harness. Each one is started in a process group of
// its own, so that stopping it also stops whatever it started (the driver
// starts the program, the program starts WebKit's helper processes).

import { spawn } from "node:child_process";
import { openSync, closeSync, readFileSync } from "node:fs";
import { availableParallelism } from "node:os";

/** Waits until `probe()` gives a truthy value, polling; throws after `timeoutMs`. */
export async function waitFor(what, probe, { timeoutMs = 20000, intervalMs = 100 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() >= deadline) {
      const cause = lastError ? ` (last error: ${lastError.message ?? lastError})` : "";
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${cause}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

/**
 * Waits as waitFor until `accept(list)` gives a truthy value, for a list read
 * afresh by `read()` each time; gives what `accept` gave. A timeout's error
 * ends with `tell(list)` of the last list read (empty before the first).
 * @template T, R
 * @param {string} what
 * @param {() => Promise<T[]>} read
 * @param {(list: T[]) => R | false | undefined | null} accept
 * @param {(list: T[]) => string} tell
 * @param {{ timeoutMs?: number }} [options]
 * @returns {Promise<R>}
 */
export async function waitForList(what, read, accept, tell, options) {
  /** @type {T[]} */
  let last = [];
  try {
    return await waitFor(
      what,
      async () => {
        last = await read();
        return accept(last);
      },
      options,
    );
  } catch (err) {
    throw new Error(`${err.message}${tell(last)}`, { cause: err });
  }
}

/**
 * Loads the machine as a busy one: a spinning process on every processor
 * (or `count` of them) until `stop()` (safe to call twice).
 * @returns {{ stop(): void }}
 */
export function busyMachine(count = availableParallelism()) {
  const spinners = Array.from({ length: count }, () =>
    spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }),
  );
  return { stop: () => spinners.forEach((s) => s.kill()) };
}

/**
 * Waits for things started at once (instances, peers: anything with
 * `stop()`); when one fails to start, stops those that did and throws its
 * error, so that no program of a failed set-up is left running.
 */
export async function startTogether(starts) {
  const settled = await Promise.allSettled(starts);
  const failed = settled.find((s) => s.status === "rejected");
  const started = settled.flatMap((s) => (s.status === "fulfilled" ? [s.value] : []));
  if (failed === undefined) return started;
  await Promise.allSettled(started.map((s) => s.stop()));
  throw failed.reason;
}

/** The page's process of program `pid`: its descendant running WebKitWebProcess, or null. */
export function pageProcess(pid) {
  const pending = [pid];
  while (pending.length > 0) {
    const p = pending.pop();
    let children;
    try {
      children = readFileSync(`/proc/${p}/task/${p}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      continue;
    }
    for (const c of children) {
      try {
        if (readFileSync(`/proc/${c}/cmdline`, "utf8").includes("WebKitWebProcess")) return c;
      } catch {
        // ended meanwhile
      }
      pending.push(c);
    }
  }
  return null;
}

/** A started child process; its output goes to `logFile`. */
export class Child {
  #proc;
  #exited;
  name;

  constructor(name, proc) {
    this.name = name;
    this.#proc = proc;
    this.#exited = new Promise((resolve) => {
      proc.once("exit", (code, signal) => resolve({ code, signal }));
      proc.once("error", (err) => resolve({ code: null, signal: null, error: err }));
    });
  }

  /**
   * Starts `argv` (inside network namespace `netns` when given) with `env`;
   * standard output and error are appended to `logFile`.
   * @param {string} name
   * @param {string[]} argv
   * @param {{ env?: NodeJS.ProcessEnv, netns?: string, logFile?: string }} [options]
   */
  static start(name, argv, { env = process.env, netns, logFile } = {}) {
    const full = netns ? ["ip", "netns", "exec", netns, ...argv] : argv;
    const out = openSync(logFile, "a");
    try {
      const proc = spawn(full[0], full.slice(1), {
        env,
        detached: true, // own process group, ended with kill(-pgid)
        stdio: ["ignore", out, out],
      });
      return new Child(name, proc);
    } finally {
      closeSync(out);
    }
  }

  get pid() {
    return this.#proc.pid;
  }

  /** Resolves with {code, signal} once the process has ended. */
  exited() {
    return this.#exited;
  }

  /** Ends the whole process group: TERM, then KILL if it is still there after `graceMs`. */
  async stop(graceMs = 3000) {
    if (this.#proc.exitCode !== null || this.#proc.signalCode !== null) {
      signalGroup(this.#proc.pid, "SIGKILL"); // leftovers of the group, if any
      return;
    }
    signalGroup(this.#proc.pid, "SIGTERM");
    const timer = new Promise((resolve) => setTimeout(resolve, graceMs, "timeout"));
    if ((await Promise.race([this.#exited, timer])) === "timeout") {
      signalGroup(this.#proc.pid, "SIGKILL");
      await this.#exited;
    }
    signalGroup(this.#proc.pid, "SIGKILL");
  }
}

function signalGroup(pid, signal) {
  if (!pid) return;
  try {
    process.kill(-pid, signal);
  } catch {
    // the group is already gone
  }
}
