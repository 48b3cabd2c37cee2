// Two tavuro2 on one private network (a network namespace each, joined by a
// bridge): each binds the native port on its own card, and a broadcast and a
// unicast of one reach the other as "received" events in its page.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";

const NATIVE = 6633; // conntype and port of the native protocol on channel 0

const needsRoot = namespacesNeedRoot();

describe("two members on one network", { skip: needsRoot ?? false, timeout: 180000 }, () => {
  let network;
  let members = [];

  before(async () => {
    network = PrivateNetwork.create(2);
    members = await startTogether(
      network.members.map((member, i) => Instance.start({ name: `member-${i + 1}`, member })),
    );
  });

  after(async () => {
    await Promise.all(members.map((m) => m.stop()));
    network?.remove();
  });

  test("each sees the other's broadcast and unicast datagrams", async () => {
    const [a, b] = members;
    for (const m of members) await m.recordEvents("received");

    const bind = (m) =>
      m.invoke("try_bind_network", {
        conn: { ip: m.member.ip },
        ports: [{ port: NATIVE, conntype: NATIVE, encoding: "" }],
      });
    for (const m of members) assert.deepEqual(await bind(m), { ok: null }, `${m.name} binds the native port`);

    const send = (from, ip, message) =>
      from.invoke("try_send_message", { transmits: [{ conntype: NATIVE, ip, message }] });
    assert.deepEqual(await send(a, a.member.broadcast, "broadcast from 1: 字幕"), { ok: null });
    assert.deepEqual(await send(b, a.member.ip, "unicast from 2"), { ok: null });

    const arrived = (m, message) =>
      waitFor(
        `"${message}" at ${m.name}`,
        async () => (await m.recordedEvents("received")).find((e) => e.message === message),
        {
          timeoutMs: 30000,
        },
      );
    assert.deepEqual(await arrived(b, "broadcast from 1: 字幕"), {
      conntype: NATIVE,
      sender_ip: a.member.ip,
      message: "broadcast from 1: 字幕",
    });
    assert.deepEqual(await arrived(a, "unicast from 2"), {
      conntype: NATIVE,
      sender_ip: b.member.ip,
      message: "unicast from 2",
    });

    for (const m of members) assert.deepEqual(await m.invoke("try_unbind_network"), { ok: null });
  });
});
