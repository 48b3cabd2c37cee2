// A small private network for several instances: one network namespace per
// member, each with an interface eth0 at 10.213.0.<n>/24, all joined by a
// bridge that lives in a namespace of its own. Nothing is added to the
// machine's own namespace, so no traffic can leave the machine.

import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";

export const SUBNET_PREFIX = "10.213.0.";
export const BROADCAST = "10.213.0.255";

function ip(...args) {
  execFileSync("ip", args, { stdio: ["ignore", "ignore", "pipe"] });
}

/**
 * Why the tests that need namespaces are skipped (they need root), or null.
 * As root the namespaces must be made: a failure there fails the test.
 */
export function namespacesNeedRoot() {
  return process.getuid?.() === 0 ? null : "network namespaces need root";
}

/** A benchmark's start: where namespaces cannot be made, says that `name` is not run, and ends. */
export function benchmarkNeedsNamespaces(name) {
  const needsRoot = namespacesNeedRoot();
  if (needsRoot) {
    console.log(`${name} not run: ${needsRoot}`);
    process.exit(0);
  }
}

// What `ip netns exec NS` puts in place of the files of the same name in /etc.
const netnsEtc = (ns) => join("/etc/netns", ns);

// Namespaces not yet removed, removed at the latest when the test process ends.
const made = new Set();
process.on("exit", () => {
  for (const ns of made) {
    rmSync(netnsEtc(ns), { recursive: true, force: true });
    try {
      ip("netns", "del", ns);
    } catch {
      // already gone
    }
  }
});

export class PrivateNetwork {
  #tag;
  #bridgeNs;
  members = [];

  /** Makes `count` member namespaces joined by one bridge. */
  static create(count) {
    const net = new PrivateNetwork();
    net.#tag = `tv2e-${process.pid}`;
    net.#bridgeNs = `${net.#tag}-br`;
    try {
      ip("netns", "add", net.#bridgeNs);
      made.add(net.#bridgeNs);
      ip("-n", net.#bridgeNs, "link", "add", "br0", "type", "bridge");
      ip("-n", net.#bridgeNs, "link", "set", "br0", "up");
      for (let i = 0; i < count; i += 1) net.#addMember(i);
    } catch (err) {
      net.remove();
      throw err;
    }
    return net;
  }

  #addMember(i) {
    const ns = `${this.#tag}-m${i}`;
    const address = `${SUBNET_PREFIX}${i + 1}`;
    ip("netns", "add", ns);
    made.add(ns);
    this.members.push({ netns: ns, ip: address, broadcast: BROADCAST });
    this.#plug(i);
    ip("-n", ns, "link", "set", "lo", "up");
  }

  // The member's card: eth0 with its address, linked to the bridge.
  #plug(i) {
    const { netns: ns, ip: address } = this.members[i];
    ip("-n", this.#bridgeNs, "link", "add", `v${i}`, "type", "veth", "peer", "name", "eth0", "netns", ns);
    ip("-n", this.#bridgeNs, "link", "set", `v${i}`, "master", "br0", "up");
    ip("-n", ns, "addr", "add", `${address}/24`, "broadcast", BROADCAST, "dev", "eth0");
    ip("-n", ns, "link", "set", "eth0", "up");
  }

  /** Takes the card of `member` out, as a USB adapter pulled: its eth0 goes, and the bridge's side with it. */
  unplug(member) {
    ip("-n", member.netns, "link", "del", "eth0");
  }

  /** Puts the card of `member` back: a new eth0 with the same name and address, on the bridge again. */
  plugBack(member) {
    this.#plug(this.members.indexOf(member));
  }

  /**
   * Makes what runs in the namespace of `member` trust the certificate
   * authority `caPem` and no other: `ip netns exec` mounts
   * /etc/netns/<ns>/ssl over /etc/ssl, where OpenSSL and libcurl find their
   * authorities. The machine's own /etc/ssl is not touched.
   */
  trustOnly(member, caPem) {
    const ssl = join(netnsEtc(member.netns), "ssl");
    mkdirSync(join(ssl, "certs"), { recursive: true });
    if (existsSync("/etc/ssl/openssl.cnf")) copyFileSync("/etc/ssl/openssl.cnf", join(ssl, "openssl.cnf"));
    writeFileSync(join(ssl, "certs", "ca-certificates.crt"), caPem);
  }

  /**
   * Drops the UDP datagrams to `port` on their way to `member` whose payload
   * holds the 16-bit number `bytes` (big-endian) at `offset`, as a lossy
   * link would, until `keepAll(member)`. The bridge's side of the member's
   * link sorts them (an htb class chosen by a u32 filter) into a queue
   * without room; the member's own namespace stays as it was.
   */
  dropTo(member, { port, offset, bytes }) {
    const tc = (...args) => ip("netns", "exec", this.#bridgeNs, "tc", ...args);
    const dev = `v${this.members.indexOf(member)}`;
    tc("qdisc", "add", "dev", dev, "root", "handle", "1:", "htb", "default", "1");
    for (const id of ["1:1", "1:2"])
      tc("class", "add", "dev", dev, "parent", "1:", "classid", id, "htb", "rate", "10gbit");
    tc("qdisc", "add", "dev", dev, "parent", "1:2", "pfifo", "limit", "0");
    // IPv4 without options: the UDP payload starts 28 bytes into the packet.
    const match = ["match", "ip", "protocol", "17", "0xff", "match", "ip", "dport", String(port), "0xffff"];
    match.push("match", "u16", `0x${bytes.toString(16)}`, "0xffff", "at", String(28 + offset));
    tc("filter", "add", "dev", dev, "parent", "1:", "protocol", "ip", "prio", "1", "u32", ...match, "flowid", "1:2");
  }

  /** Ends what `dropTo` set up for `member`. */
  keepAll(member) {
    ip("netns", "exec", this.#bridgeNs, "tc", "qdisc", "del", "dev", `v${this.members.indexOf(member)}`, "root");
  }

  /** Removes every namespace made (their interfaces go with them). */
  remove() {
    for (const ns of [...this.members.map((m) => m.netns), this.#bridgeNs]) {
      rmSync(netnsEtc(ns), { recursive: true, force: true });
      try {
        ip("netns", "del", ns);
      } catch {
        // not made, or already gone
      }
      made.delete(ns);
    }
    this.members = [];
  }
}

/**
 * Runs a Node script (`node -e script args...`) inside the namespace of
 * `member`: {proc, lines, ended}, `lines` growing with each line it prints
 * and `ended` settling when it exits.
 */
export function runNodeIn(member, script, args = []) {
  const proc = spawn("ip", ["netns", "exec", member.netns, process.execPath, "-e", script, ...args.map(String)], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = [];
  createInterface({ input: proc.stdout }).on("line", (l) => lines.push(l));
  const ended = new Promise((resolve) => proc.once("exit", resolve));
  return { proc, lines, ended };
}
