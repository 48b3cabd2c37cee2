// Logging in as a note-taker does, in the real program: two members in two
// network namespaces (one card each). One has a saved name and logs in at
// once; the other gets the dialog, logs in with its keys and clicks, opens it
// again with Ctrl+L, meets a port that another program holds, and closes the
// window, which logs it off. The steps share the two runs and follow each
// other in order.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { Instance, Keys } from "../lib/instance.mjs";
import { IptalkPeer } from "../lib/iptalk_peer.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const OCCUPIED = "The network port is occupied by other application.\nSelect another channel and login.";

const needsRoot = namespacesNeedRoot();

describe("logging in", { skip: needsRoot ?? false, timeout: 300000 }, () => {
  let network;
  let saved;
  let typed;
  let holder;
  // The window title without and with a log-in, as the program under test names itself.
  let title;

  const namesIn = async (member) => (await pagesOf(member).monitor.rows()).map((r) => r.name);
  const waitForNames = (member, names) =>
    waitFor(`${member.name}'s input monitor to list ${JSON.stringify(names)}`, async () => {
      const shown = await namesIn(member);
      if (JSON.stringify(shown) !== JSON.stringify(names)) throw new Error(`it lists ${JSON.stringify(shown)}`);
      return true;
    });

  before(async () => {
    network = PrivateNetwork.create(2);
    [saved, typed] = await startTogether([
      Instance.start({
        name: "login-saved",
        member: network.members[0],
        settings: { comm_name: "はなこ", comm_nic: "a card of another PC", comm_channel: 2, comm_group: "C" },
      }),
      Instance.start({ name: "login-typed", member: network.members[1] }),
    ]);
    const version = await typed.version();
    title = (loggedIn = "") => `tavuro2 ${version}${loggedIn}`;
  });

  after(async () => {
    await holder?.stop();
    await Promise.all([saved, typed].map((m) => m?.stop()));
    network?.remove();
  });

  test("one card and a saved name: logs in at once, without the dialog", async () => {
    await saved.waitForLogLine("Single NIC found. login...");
    await waitFor(
      "the log-in in the window title",
      async () => (await saved.windowTitle()) === title(" [はなこ] Channel [3], Group [C]"),
    );
    await saved.waitForLogLine("NetManager::tryBind success");
    assert.equal(await pagesOf(saved).login.isOpen(), false);
  });

  test("no saved name: the dialog; a name, channel and group, and Enter log in", async () => {
    await typed.waitForLogLine("Multiple NICs found or name not set. Show dialog.");
    await pagesOf(typed).login.waitForOpen();
    const preselected = await pagesOf(typed).login.values();
    assert.match(preselected.card, new RegExp(`^${typed.member.ip.replace(/\./g, "\\.")} `));
    assert.deepEqual({ ...preselected, card: undefined }, { card: undefined, name: "", channel: 1, group: "A" });

    const shown = await pagesOf(typed).login.login({ name: "taro", channel: 3, group: "C" });
    assert.equal(shown, title(" [taro] Channel [3], Group [C]"));
    await typed.waitForLogLine(`login button pressed : NIC (ip:${typed.member.ip} name:`);
    assert.equal(await pagesOf(typed).login.isOpen(), false);
    // Each announced itself: the log-in of one and the answer of the other.
    await waitForNames(saved, ["taro"]);
    await waitForNames(typed, ["はなこ"]);
  });

  test("Ctrl+L opens the dialog again with the log-in in use; Esc keeps it", async () => {
    await typed.pressCtrl("l");
    await pagesOf(typed).login.waitForOpen();
    const values = await pagesOf(typed).login.values();
    assert.deepEqual(
      { name: values.name, channel: values.channel, group: values.group },
      { name: "taro", channel: 3, group: "C" },
    );
    await typed.typeKeys(Keys.ESCAPE);
    await typed.waitForLogLine("login dialog cancelled.");
    assert.equal(await pagesOf(typed).login.isOpen(), false);
    assert.equal(await typed.windowTitle(), title(" [taro] Channel [3], Group [C]"));
    assert.deepEqual(await namesIn(saved), ["taro"]);
  });

  test("a port held by another program gives the occupied box, and the member is offline until it logs in again", async () => {
    // An IPtalk on the same PC holds the IPtalk ports of channel 6.
    holder = await IptalkPeer.start({ member: typed.member, channel: 5 });
    await typed.pressCtrl("l");
    await pagesOf(typed).login.waitForOpen();
    await pagesOf(typed).login.fill({ channel: 6 });
    await typed.typeKeys(Keys.ENTER);
    assert.deepEqual(await pagesOf(typed).messageBoxes.next(), {
      kind: "error",
      title: "Error",
      message: OCCUPIED,
      buttons: ["OK"],
    });
    await pagesOf(typed).messageBoxes.close();
    await typed.waitForLogLine((l) => l.includes("NetManager::tryBind failed.") && l.includes("AddrInUse"));
    assert.equal(await typed.windowTitle(), title());
    // The new log-in logged the old one off first.
    await waitForNames(saved, []);

    assert.equal(await pagesOf(typed).login.login({ channel: 3 }), title(" [taro] Channel [3], Group [C]"));
    await waitForNames(saved, ["taro"]);
  });

  test("closing the window logs off: the other member no longer lists it, and the program exits 0", async () => {
    await typed.requestClose();
    assert.equal(await typed.waitForExit(), 0);
    await waitForNames(saved, []);
    // The last disconnect and unbind are the shut-down's.
    const lines = typed.readLog().split("\n");
    const last = (text) => lines.findLastIndex((l) => l.includes(text));
    assert.ok(last("finalize begins.") < last("NetManager::tryDisconnect begins."));
    assert.ok(last("NetManager::tryDisconnect begins.") < last("try_unbind_network/"));
    assert.ok(last("try_unbind_network/") < last("finalize finished."));

    await saved.requestClose();
    assert.equal(await saved.waitForExit(), 0);
  });
});
