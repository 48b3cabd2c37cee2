// An IPtalk member for the tests, written from IPtalk's protocol: ten ports
// per channel (base + 100 × channel), one kind of message per port, plain
// Shift_JIS text. It runs as its own process inside a member's network
// namespace (iptalk_peer_process.mjs); this side sends through it and keeps
// what it receives.

import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { waitFor } from "./processes.mjs";

const PROCESS_SCRIPT = join(dirname(fileURLToPath(import.meta.url)), "iptalk_peer_process.mjs");

export const IptalkPort = Object.freeze({
  DISPLAY: 6711,
  GROSS: 6713,
  RESPONSE: 6718,
  MONITOR: 6721,
  LOGIN: 6722,
  UNDO_ERASE: 6723,
  LOGOFF: 6724,
  CHAT: 6727,
  PFT_BELOW: 6734,
  PFT_ABOVE: 6735,
});

export const GROSS_END = "`@";
/** The first datagram of each side of a PFT view, and an empty PFT line. */
export const PFT_RESET = "$消去$";
export const PFT_EMPTY = "$改行$";

/** The texts an IPtalk member sends. */
export const IptalkTexts = Object.freeze({
  loginRequest: (ip, name, group) => `${ip},${name},Req,${group.charCodeAt(0) - 64}`,
  answer: (ip, requester, name) => `${ip},${requester},${name},Ans`,
  logoff: (ip, name) => `${ip},${name},離脱`,
  input: (ip, text) => `${ip},${text.replace(/\r\n/g, "\n").replace(/\n/g, "■")}`,
  caption: (text) => (text === "" ? "$改行$" : text),
});

export class IptalkPeer {
  #proc;
  #pending = new Map();
  #nextId = 1;
  /** Every datagram received from others, in arrival order: {base, from, text}. */
  received = [];

  /** @type {string} */ ip;
  /** @type {string} */ broadcast;
  /** @type {string} */ name;
  /** @type {string} */ group;

  constructor({ ip, broadcast, name, group }) {
    Object.assign(this, { ip, broadcast, name, group });
  }

  /** Starts the peer in the namespace of `member` ({netns, ip, broadcast}) on `channel` (0 to 11). */
  static async start({ member, channel = 0, name = "iptalk", group = "A" }) {
    const peer = new IptalkPeer({ ip: member.ip, broadcast: member.broadcast, name, group });
    const argv = ["ip", "netns", "exec", member.netns, process.execPath, PROCESS_SCRIPT, String(channel)];
    const proc = spawn(argv[0], argv.slice(1), { stdio: ["pipe", "pipe", "inherit"] });
    peer.#proc = proc;
    let ready = false;
    let exited = null;
    proc.once("exit", (code, signal) => {
      exited = { code, signal };
      for (const { reject } of peer.#pending.values()) reject(new Error("the IPtalk peer has ended"));
      peer.#pending.clear();
    });
    createInterface({ input: proc.stdout }).on("line", (line) => {
      const record = JSON.parse(line);
      if (record.ready) ready = true;
      else if (record.received) {
        if (record.received.from !== peer.ip) peer.received.push(record.received);
      } else {
        const waiting = peer.#pending.get(record.id);
        peer.#pending.delete(record.id);
        if (record.error) waiting?.reject(new Error(record.error));
        else waiting?.resolve();
      }
    });
    // Starting Node inside a namespace takes seconds on a loaded machine.
    await waitFor(
      "the IPtalk peer's ports",
      () => {
        if (exited) throw new Error(`the IPtalk peer ended at start: ${JSON.stringify(exited)}`);
        return ready;
      },
      { timeoutMs: 60000 },
    );
    return peer;
  }

  /** Sends the text from the port of `base` to `to` on the same port. */
  send(base, to, text) {
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#proc.stdin.write(JSON.stringify({ id, send: { base, to, text } }) + "\n");
    });
  }

  /**
   * The first datagram on `base` that `match` accepts, waited for (bounded).
   * @param {(received: { base: number, from: string, text: string }) => boolean} [match]
   */
  waitForReceived(base, match = () => true, timeoutMs = 30000) {
    return waitFor(`an IPtalk datagram on ${base}`, () => this.received.find((r) => r.base === base && match(r)), {
      timeoutMs,
    });
  }

  requestLogin() {
    return this.send(IptalkPort.LOGIN, this.broadcast, IptalkTexts.loginRequest(this.ip, this.name, this.group));
  }

  answer(to) {
    return this.send(IptalkPort.RESPONSE, to, IptalkTexts.answer(this.ip, to, this.name));
  }

  caption(to, text) {
    return this.send(IptalkPort.DISPLAY, to, IptalkTexts.caption(text));
  }

  async gross(to, lines) {
    for (const line of lines) await this.send(IptalkPort.GROSS, to, line === "" ? "$null$" : line);
    await this.send(IptalkPort.GROSS, to, GROSS_END);
  }

  undo(to) {
    return this.send(IptalkPort.UNDO_ERASE, to, "undo");
  }

  erase(to) {
    return this.send(IptalkPort.UNDO_ERASE, to, "cls");
  }

  chat(to, text) {
    return this.send(IptalkPort.CHAT, to, text);
  }

  input(to, text) {
    return this.send(IptalkPort.MONITOR, to, IptalkTexts.input(this.ip, text));
  }

  /**
   * Sends a PFT view (where its user is reading): on the above port
   * "$消去$" and the lines above the reader's line, then on the below port
   * "$消去$" and the lines from the reader's line down; "$改行$" stands for
   * an empty line.
   */
  async pft(to, above, below) {
    for (const [base, lines] of [
      [IptalkPort.PFT_ABOVE, above],
      [IptalkPort.PFT_BELOW, below],
    ]) {
      await this.send(base, to, PFT_RESET);
      for (const line of lines) await this.send(base, to, line === "" ? PFT_EMPTY : line);
    }
  }

  /**
   * The lines of the latest PFT view side (base PFT_ABOVE or PFT_BELOW)
   * received from `from`: those after its last "$消去$", "$改行$" as "";
   * null before any.
   */
  pftLines(base, from) {
    const texts = this.received.filter((r) => r.base === base && r.from === from).map((r) => r.text);
    const start = texts.lastIndexOf(PFT_RESET);
    return start < 0 ? null : texts.slice(start + 1).map((t) => (t === PFT_EMPTY ? "" : t));
  }

  logoff(to) {
    return this.send(IptalkPort.LOGOFF, to, IptalkTexts.logoff(this.ip, this.name));
  }

  async stop() {
    if (!this.#proc || this.#proc.exitCode !== null) return;
    const ended = new Promise((resolve) => this.#proc.once("exit", resolve));
    this.#proc.stdin.end();
    const timer = setTimeout(() => this.#proc.kill("SIGKILL"), 3000);
    await ended;
    clearTimeout(timer);
  }
}
