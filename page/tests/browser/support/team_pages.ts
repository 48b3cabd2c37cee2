// A team of pages in one browser: each member is the page over its own fake
// host, and whatever a member hands its host to send on the native port
// reaches every other member as the host's "received" event from that
// member's address, in the order sent, unless the test drops it. The
// network stays inside the test; nothing goes to a real socket.
import type { Page } from "playwright-core";
import type { FakeHostOptions } from "../fake_host";
import type { BrowserFixture } from "./browser_fixture";

const NATIVE = 6633;

export interface TeamMember {
  name: string;
  ip: string;
  // the member's card, as the fake host lists it
  nic: { nic_name: string; ip: string; netmask: string; broadcast: string };
  page: Page;
}

export interface Relayed {
  from: TeamMember;
  to: TeamMember;
  message: string;
  // position among the native datagrams sent in the team, from 0
  index: number;
}

export interface TeamPages {
  members: TeamMember[];
  member(name: string): TeamMember;
  // Whether a datagram does not reach a member.
  drop: (datagram: Relayed) => boolean;
  // Every native datagram sent so far, in order.
  sent: { from: TeamMember; message: string; index: number }[];
  // Resolves once every datagram sent so far has reached its members
  // (bounded: rejects when none more has reached one for the timeout, 60 s
  // unless told: a burst of hundreds takes minutes on a loaded machine,
  // but it keeps moving); resolves as well once the team has closed.
  delivered(timeoutMs?: number): Promise<void>;
  close(): Promise<void>;
}

export interface TeamOptions {
  // names of the members; the first gets 10.213.1.1, the next .2 ...
  names: string[];
  // the fake host of every member; without `nics` it lists the member's card
  hostOptions?: FakeHostOptions;
  // a bundle served in place of the page's own script (useEntryFixture)
  script?: string;
  viewport?: { width: number; height: number };
}

type FakeHostGlobal = {
  __fakeHost: { emit(n: string, p: unknown): void; state: { calls: { cmd: string }[] } };
};

export async function openTeamPages(fixture: BrowserFixture, options: TeamOptions): Promise<TeamPages> {
  const members: TeamMember[] = [];
  // One chain of deliveries per receiving member keeps each member's order.
  const chains = new Map<TeamMember, Promise<void>>();
  // Once the team closes, sends still on their way (a current input 50 ms
  // after an Enter, say) go nowhere.
  let closed = false;
  // Sends each member's host was asked for, as they reached this side.
  const relayedCalls = new Map<TeamMember, number>();
  let queued = 0;
  let done = 0;
  const sendsAskedFor = (m: TeamMember) =>
    m.page.evaluate(
      () =>
        (globalThis as unknown as FakeHostGlobal).__fakeHost.state.calls.filter((c) => c.cmd === "try_send_message")
          .length,
    );
  const team: TeamPages = {
    members,
    member: (name) => {
      const found = members.find((m) => m.name === name);
      if (found === undefined) throw new Error(`no member ${name}`);
      return found;
    },
    drop: () => false,
    sent: [],
    async delivered(timeoutMs = 60_000) {
      // Every send that a page asked its host for has come across and
      // reached the others, replies to them included. A test that ended
      // while this waited (its time ran out) closes the team or its
      // pages: the wait ends then instead of asking pages that are gone.
      let deadline = Date.now() + timeoutMs;
      let handedOver = done;
      for (;;) {
        await Promise.all(chains.values());
        if (closed) return;
        const asked = await Promise.all(members.map(sendsAskedFor)).catch((e: unknown) => {
          if (closed || members.some((m) => m.page.isClosed())) return null;
          throw e;
        });
        if (asked === null) return;
        if (done === queued && asked.every((n, i) => n === (relayedCalls.get(members[i]!) ?? 0))) return;
        if (done > handedOver) {
          handedOver = done;
          deadline = Date.now() + timeoutMs;
        } else if (Date.now() > deadline) {
          throw new Error(
            `datagrams of the team stuck for ${timeoutMs} ms: ${queued - done} of ${queued} not yet handed over`,
          );
        }
        await new Promise((r) => setTimeout(r, 10));
      }
    },
    async close() {
      closed = true;
      await Promise.allSettled(chains.values());
      for (const m of members) await m.page.context().close();
    },
  };
  const relay = (from: TeamMember, transmits: { conntype: number; message: string }[]) => {
    relayedCalls.set(from, (relayedCalls.get(from) ?? 0) + 1);
    for (const t of transmits) {
      if (t.conntype !== NATIVE) continue;
      const datagram = { from, message: t.message, index: team.sent.length };
      team.sent.push(datagram);
      for (const to of members) {
        if (to === from || team.drop({ ...datagram, to })) continue;
        const payload = { conntype: NATIVE, sender_ip: from.ip, message: t.message };
        queued++;
        // A page that closes while a datagram is handed to it (the team or
        // the browser closing) drops it; any other failure reaches
        // delivered().
        const emit = () =>
          closed
            ? undefined
            : to.page
                .evaluate((p) => (globalThis as unknown as FakeHostGlobal).__fakeHost.emit("received", p), payload)
                .catch((e: unknown) => {
                  if (!closed && !to.page.isClosed()) throw e;
                });
        chains.set(
          to,
          (chains.get(to) ?? Promise.resolve()).then(emit).finally(() => {
            done++;
          }),
        );
      }
    }
  };
  for (const [i, name] of options.names.entries()) {
    const ip = `10.213.1.${i + 1}`;
    const nic = { nic_name: "veth0", ip, netmask: "255.255.255.0", broadcast: "10.213.1.255" };
    const member = { name, ip, nic } as TeamMember;
    const script = options.script;
    member.page = await fixture.open(
      { nics: [{ name: nic.nic_name, ip, netmask: nic.netmask, broadcast: nic.broadcast }], ...options.hostOptions },
      options.viewport,
      true,
      async (context) => {
        if (script !== undefined) {
          await context.route("**/assets/main.js", (route) =>
            route.fulfill({ body: script, contentType: "text/javascript; charset=utf-8" }),
          );
        }
        await context.exposeFunction("__tavuroRelay", (transmits: { conntype: number; message: string }[]) =>
          relay(member, transmits),
        );
      },
    );
    members.push(member);
  }
  return team;
}
