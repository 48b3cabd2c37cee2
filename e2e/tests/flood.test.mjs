// A datagram flood: one tavuro2 bound to the native and an IPtalk port (a
// network namespace of its own), and a flooder in a second namespace sending
// as fast as it can for a few seconds, text and undecodable datagrams in
// turn. The window keeps answering during the flood, the host log grows by a
// few lines (the drops and the undecodable datagrams counted and summarised)
// and the program still receives afterwards.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { bytesHex, flood, flooderProgram, roundTrips, utf16Hex } from "../lib/flood.mjs";
import { waitFor } from "../lib/processes.mjs";

const NATIVE = 6633;
const IPTALK_DISPLAY = 6711;
const FLOOD_SECONDS = 3;

const needsRoot = namespacesNeedRoot();
if (needsRoot) console.log(`# skipping the flood test: ${needsRoot}`);

// Keeps the messages of "received" events that start with "marker", in
// either delivery form, without keeping the flood.
const KEEP_MARKERS = `
  const host = window.__tavuroHost;
  window.__markers = [];
  const keep = (p) => { if (typeof p.message === "string" && p.message.startsWith("marker")) window.__markers.push(p); };
  const dispatch = host.dispatch;
  host.dispatch = function (name, payload) {
    if (name === "received") keep(JSON.parse(payload));
    return dispatch.apply(this, arguments);
  };
  const dispatchBatch = host.dispatchBatch;
  host.dispatchBatch = function (name, payloads) {
    if (name === "received") JSON.parse(payloads).forEach(keep);
    return dispatchBatch.apply(this, arguments);
  };`;

describe("a datagram flood", { skip: needsRoot ?? false, timeout: 180000 }, () => {
  let network;
  let app;

  before(async () => {
    flooderProgram(); // compiled before the clock of any step runs
    network = PrivateNetwork.create(2);
    app = await Instance.start({ name: "flood-receiver", member: network.members[0] });
    await waitFor("the page's start-up", () => app.run("return document.body.dataset.started === 'true'"), { timeoutMs: 60000 });
  });

  after(async () => {
    await app?.stop();
    network?.remove();
  });

  test("leaves the window answering and the log short, drops with a count, and reception going on", async () => {
    const [receiver, flooder] = network.members;
    const bind = await app.invoke("try_bind_network", {
      conn: { ip: receiver.ip },
      ports: [
        { port: NATIVE, conntype: NATIVE, encoding: "" },
        { port: IPTALK_DISPLAY, conntype: IPTALK_DISPLAY, encoding: "shift_jis" },
      ],
    });
    assert.deepEqual(bind, { ok: null });
    await app.run(KEEP_MARKERS);
    const logBefore = app.readLog();

    let flooding = true;
    const flooded = flood(flooder, {
      seconds: FLOOD_SECONDS,
      targets: [
        { ip: receiver.ip, port: NATIVE, hex: utf16Hex("flood") },
        { ip: receiver.ip, port: NATIVE, hex: bytesHex([0x41, 0x00, 0x42]) }, // odd length: not UTF-16LE
        { ip: receiver.ip, port: IPTALK_DISPLAY, hex: bytesHex(Buffer.from("flood")) },
      ],
    }).finally(() => (flooding = false));
    const trips = await roundTrips(app, () => !flooding);
    const sent = await flooded;
    assert.ok(sent >= 10000 * FLOOD_SECONDS, `a flood: the flooder sent ${sent} datagrams in ${FLOOD_SECONDS} s`);
    // A window frozen behind the flood answers once, late, or not at all.
    assert.ok(trips.length >= 3, `${trips.length} page-script round trips while the flood lasted`);

    const markers = [
      { ip: receiver.ip, port: NATIVE, hex: utf16Hex("marker native") },
      { ip: receiver.ip, port: IPTALK_DISPLAY, hex: bytesHex(Buffer.from("marker iptalk")) },
    ];
    await flood(flooder, { seconds: 0.2, rate: 20, targets: markers });
    const got = await waitFor("a marker on each port after the flood", async () => {
      const m = await app.run("return window.__markers");
      const native = m.find((p) => p.conntype === NATIVE);
      const iptalk = m.find((p) => p.conntype === IPTALK_DISPLAY);
      return native && iptalk && [native, iptalk];
    });
    assert.deepEqual(got, [
      { conntype: NATIVE, sender_ip: flooder.ip, message: "marker native" },
      { conntype: IPTALK_DISPLAY, sender_ip: flooder.ip, message: "marker iptalk" },
    ]);

    // The summaries of the last second of the flood come a second after it.
    const summary = /\[WARN\] received\|QueueFull\|datagrams dropped, .* \(connect-id:6633 port:6633\) … and [\d,]+ more like it in the last second$/;
    await waitFor("a summary of the drops", () => app.readLog().split("\n").some((l) => summary.test(l)));
    const added = app.readLog().slice(logBefore.length);
    const lines = added.split("\n").filter(Boolean);
    assert.ok(lines.some((l) => / \[WARN\] received\|QueueFull\|[\d,]+ datagrams? dropped, /.test(l)), "the first drops are written in full");
    assert.equal(lines.filter((l) => l.includes(`decode|CannotDecodeText|connect-id:6633 from:${flooder.ip} `)).length, 1, "one undecodable datagram in full");
    assert.ok(lines.some((l) => l.includes(`decode|CannotDecodeText|connect-id:6633 … and `)), "the rest summarised");
    assert.ok(lines.length <= 15 * FLOOD_SECONDS + 20, `${lines.length} lines added to the host log:\n${added}`);
  });
});
