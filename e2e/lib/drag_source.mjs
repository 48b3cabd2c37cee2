// A drag source on a program's X display (tools/drag_source.py: a small GTK
// window), standing for a web browser's link, a file manager's file or an
// editor's selected text. The drags themselves are the mouse's: XTEST
// pointer moves and button presses (lib/x11/pointer.mjs), so the program under the
// pointer meets them as it meets a person's.

import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { E2E_DIR } from "./instance.mjs";
import { waitFor } from "./processes.mjs";
import { dragWithPointer } from "./x11/pointer.mjs";

const SCRIPT = join(E2E_DIR, "tools", "drag_source.py");
// Debian's Python, which has GTK's bindings (python3-gi, gir1.2-gtk-3.0).
const PYTHON = "/usr/bin/python3";

/** @typedef {{ link: string } | { files: string[] } | { text: string }} Offer */

export class DragSource {
  #proc;
  #lines = [];
  #exited = null;
  /** The source window's middle on the screen, where a drag starts. */
  grip = { x: 0, y: 0 };

  /** Shows the source window at `x`, `y` of `display`'s screen. */
  static async start(display, { x = 1000, y = 600 } = {}) {
    const source = new DragSource();
    const proc = spawn(PYTHON, [SCRIPT, String(x), String(y)], {
      env: { ...process.env, DISPLAY: `:${display}`, GDK_BACKEND: "x11", NO_AT_BRIDGE: "1" },
      stdio: ["pipe", "pipe", "inherit"],
    });
    source.#proc = proc;
    proc.once("exit", (code) => (source.#exited = code ?? -1));
    createInterface({ input: proc.stdout }).on("line", (line) => source.#lines.push(line));
    const ready = await waitFor("the drag source's window", () => {
      if (source.#exited !== null) throw new Error(`the drag source ended at start with ${source.#exited}`);
      return source.#lines.find((l) => l.startsWith("ready "));
    });
    const [left, top, width, height] = ready.split(" ").slice(1).map(Number);
    source.grip = { x: left + Math.floor(width / 2), y: top + Math.floor(height / 2) };
    return source;
  }

  /**
   * Drags what `offer` names from the source window to `to` ({x, y} of the
   * screen) and drops it there. Gives what the source saw of the drag: the
   * kinds of data the target asked for (`sent`, e.g. "text/uri-list") and
   * whether no target took the drop (`failed`).
   * @param {Offer} offer
   * @param {{ x: number, y: number }} to
   * @param {number} display
   */
  async drop(offer, to, display) {
    const seen = this.#lines.length;
    this.#proc.stdin.write(JSON.stringify(offer) + "\n");
    await waitFor("the drag source's offer", () => this.#lines.slice(seen).includes("offered"));
    const start = this.#lines.length;
    await dragWithPointer(display, this.grip, to);
    await waitFor("the drag's end at the source", () => this.#lines.slice(start).includes("end"), {
      timeoutMs: 10000,
    });
    const lines = this.#lines.slice(start);
    if (!lines.includes("begin")) throw new Error("the pointer did not start a drag at the source");
    return {
      sent: lines.filter((l) => l.startsWith("sent ")).map((l) => l.slice("sent ".length)),
      failed: lines.includes("failed"),
    };
  }

  async stop() {
    if (this.#exited !== null) return;
    this.#proc.stdin.end();
    await waitFor("the drag source to end", () => this.#exited !== null, { timeoutMs: 5000 }).catch(() =>
      this.#proc.kill("SIGKILL"),
    );
  }
}
