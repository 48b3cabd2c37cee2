// Listens on UDP ports inside a member's network namespace and keeps what
// arrives (sender, port, time and the first bytes of each datagram), so that a
// test can count what a program sent to that member, broadcasts included.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { waitFor } from "./processes.mjs";

// The process in the namespace: binds each port named on its command line,
// says "ready", writes what it kept so far as one JSON line for each line
// of its input, and once more when its input ends.
const SCRIPT = `
const dgram = require("node:dgram");
const kept = [];
const sockets = process.argv.slice(1).map(Number).map((port) => {
  const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
  socket.on("message", (bytes, from) => kept.push({ port, from: from.address, at: Date.now(), hex: bytes.subarray(0, 64).toString("hex") }));
  return new Promise((resolve) => socket.bind(port, "0.0.0.0", () => resolve(socket)));
});
Promise.all(sockets).then((bound) => {
  process.stdout.write("ready\\n");
  process.stdin.setEncoding("utf8");
  process.stdin.on("data", (text) => {
    for (const _ of text.split("\\n").slice(1)) process.stdout.write(JSON.stringify(kept) + "\\n");
  });
  process.stdin.on("end", () => {
    for (const s of bound) s.close();
    process.stdout.write(JSON.stringify(kept) + "\\n");
  });
});
`;

export class UdpListener {
  #proc;
  #lines = [];

  /** Starts listening on `ports` in the namespace of `member` ({netns}). */
  static async start(member, ports) {
    const listener = new UdpListener();
    const proc = spawn("ip", ["netns", "exec", member.netns, process.execPath, "-e", SCRIPT, ...ports.map(String)], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    listener.#proc = proc;
    createInterface({ input: proc.stdout }).on("line", (line) => listener.#lines.push(line));
    let exited = null;
    proc.once("exit", (code) => (exited = code));
    await waitFor("the UDP listener's ports", () => {
      if (exited !== null) throw new Error(`the UDP listener ended at start with ${exited}`);
      return listener.#lines.includes("ready");
    });
    return listener;
  }

  /** Every datagram received so far: {port, from, at (ms since the epoch), hex}; listening goes on. */
  async received() {
    return this.#next(() => this.#proc.stdin.write("\n"));
  }

  /** Stops listening; gives every datagram received, as received() does. */
  async stop() {
    return this.#next(() => this.#proc.stdin.end());
  }

  async #next(ask) {
    const seen = this.#lines.length;
    ask();
    const line = await waitFor("the UDP listener's datagrams", () =>
      this.#lines.slice(seen).find((l) => l.startsWith("[")),
    );
    return JSON.parse(line);
  }
}
