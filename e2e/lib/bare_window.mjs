// The bare WebKitGTK caption window (host/bench/bare_caption_window.cpp)
// that the cost benchmark measures the program against: started as an
// Instance in a member's namespace, and what it writes on its standard
// output: "ready" once its page has loaded, and "enter <ms> <text>" and
// "shown <ms> <text>" for each caption.

import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { E2E_DIR, Instance } from "./instance.mjs";
import { waitFor } from "./processes.mjs";

export const BARE_PROGRAM =
  process.env.BARE_PROGRAM ?? resolve(E2E_DIR, "..", "build", "host", "bench", "bare_caption_window");
const BARE_PORT = 47100; // no port of the program's

/**
 * Starts a bare window on `member`'s card, sending to its broadcast
 * address; `scroll` (steps, transform, top, jump) is how its display moves.
 * Resolves once its page has loaded.
 * @param {string} name
 * @param {{ netns: string, ip: string, broadcast: string }} member
 * @param {{ scroll?: string }} [options]
 */
export async function startBareWindow(name, member, { scroll = "steps" } = {}) {
  if (!existsSync(BARE_PROGRAM)) throw new Error(`${BARE_PROGRAM} is not built (scripts/build.sh builds it)`);
  const app = await Instance.start({
    name,
    member,
    program: BARE_PROGRAM,
    args: ["--ip", member.ip, "--to", member.broadcast, "--port", String(BARE_PORT), "--scroll", scroll],
    automation: false,
  });
  try {
    await waitFor(`${name}'s page`, () => bareOutput(app).includes("ready"), { timeoutMs: 90000 });
  } catch (err) {
    await app.stop();
    throw err;
  }
  return app;
}

/** The lines the bare window `app` has written so far. */
export function bareOutput(app) {
  try {
    return readFileSync(join(app.dir, "output.log"), "utf8").split("\n");
  } catch {
    return [];
  }
}

/** The moment of each caption's `kind` ("enter" or "shown"), its first, by its text. */
export function bareMarks(app, kind) {
  const marks = {};
  for (const line of bareOutput(app)) {
    const m = /^(\w+) ([\d.]+) (.*)$/.exec(line);
    if (m && m[1] === kind && !(m[3] in marks)) marks[m[3]] = Number(m[2]);
  }
  return marks;
}
