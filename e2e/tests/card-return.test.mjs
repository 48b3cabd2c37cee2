// A LAN card that goes away mid-session and comes back, in the real
// program: two members log in at once on their one card each; the first
// member's card is taken out (its eth0 deleted, as a USB adapter pulled)
// until each member's monitor shows the other silent, then put back with
// the same name and address. The member is told once when it goes and once
// when it is back (window title and chat), its log holds one line for each
// and none for what it could not send meanwhile, and without a log-in by
// hand captions typed with the X keyboard flow both ways again after the
// card's return (how soon is printed: a loaded machine takes its time), and
// the members hear each other's heartbeat.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const needsRoot = namespacesNeedRoot();
if (needsRoot) console.log(`# skipping the card-return test: ${needsRoot}`);

const NAMES = ["aki", "ben"];
const LOGGED_IN = (name) => `[${name}] Channel [1], Group [A]`;

// Lines added to the host log since `before` (its text at some earlier moment).
const linesSince = (app, before) => app.readLog().slice(before.length).split("\n").filter(Boolean);

describe("a LAN card taken out and put back", { skip: needsRoot ?? false, timeout: 300000 }, () => {
  let network;
  let members = [];

  before(async () => {
    network = PrivateNetwork.create(2);
    members = await startTogether(
      network.members.map((member, i) =>
        Instance.start({
          name: `card-${NAMES[i]}`,
          member,
          settings: { comm_name: NAMES[i], comm_channel: 0, comm_group: "A" },
        }),
      ),
    );
    await Promise.all(members.map((m, i) => m.waitForTitle(LOGGED_IN(NAMES[i]), { timeoutMs: 90000 })));
    for (const m of members) {
      await pagesOf(m).monitor.waitToList(members.filter((o) => o !== m));
      await pagesOf(m).input.focus(1);
    }
  });

  after(async () => {
    await Promise.all(members.map((m) => m.stop()));
    network?.remove();
  });

  /**
   * Types a caption with the X keyboard into the focused input line and
   * waits until `to` shows it on its main display.
   * @param {Instance} from
   * @param {Instance} to
   * @param {string} text
   */
  const caption = async (from, to, text) => {
    await pagesOf(from).input.typeOnKeyboard(text, { key: "Return" });
    await pagesOf(to).display.waitForLines(`"${text}"`, (lines) => lines.includes(text));
  };
  const stateOf = async (viewer, other) =>
    (await pagesOf(viewer).monitor.rows()).find((r) => r.ip === other.member.ip)?.state;

  test("is told once each way, keeps the log short and goes on by itself", async () => {
    const [a, b] = members;
    await caption(a, b, "before from aki");
    await caption(b, a, "before from ben");
    const logBefore = a.readLog();
    const chatBefore = (await pagesOf(a).chat.lines()).length;

    network.unplug(a.member);
    await a.waitForTitle(`${LOGGED_IN("aki")} (LAN card lost)`);
    // Away long enough for heartbeats and keys to fail many times over.
    await pagesOf(a).input.typeOnKeyboard("typed while away", { key: "Return" });
    await waitFor("each to show the other silent", async () => {
      const states = [await stateOf(a, b), await stateOf(b, a)];
      return states.every((s) => s !== undefined && s !== "OK");
    });

    network.plugBack(a.member);
    const returned = Date.now();
    await caption(a, b, "after from aki");
    await caption(b, a, "after from ben");
    console.log(`# captions both ways ${Date.now() - returned} ms after the card's return`);
    await a.waitForTitle(LOGGED_IN("aki"));
    // The heartbeat goes on: each hears the other again.
    await waitFor(
      "each to hear the other again",
      async () => (await stateOf(a, b)) === "OK" && (await stateOf(b, a)) === "OK",
    );

    const chat = (await pagesOf(a).chat.lines()).slice(chatBefore);
    const ip = a.member.ip;
    assert.equal(chat.filter((l) => l.includes(`LAN card lost: eth0 (${ip})`)).length, 1, JSON.stringify(chat));
    assert.equal(chat.filter((l) => l.includes(`LAN card back: eth0 (${ip})`)).length, 1, JSON.stringify(chat));

    const lines = linesSince(a, logBefore);
    const about = lines.filter((l) => /card\||send_to\||recv_from\||try_(un)?bind_network/.test(l));
    assert.equal(about.length, 2, about.join("\n"));
    assert.match(about[0], /card\|NetworkDown\|the card eth0 \(10\.213\.0\.1\) is gone/);
    assert.match(
      about[1],
      /card\|the card eth0 \(10\.213\.0\.1\) is back after [\d.]+ s, its 11 ports bound again; \d+ datagrams were not sent meanwhile/,
    );
    assert.ok(lines.length < 20, `the log grew by ${lines.length} lines:\n${lines.join("\n")}`);
    assert.equal(linesSince(b, "").filter((l) => l.includes("card|")).length, 0, "the other member's card stayed");
  });
});
