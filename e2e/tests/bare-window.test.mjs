// The bare caption window that the cost benchmark measures the program
// against: two of them in two namespaces, a caption typed into one through
// the X keyboard shows on the other, with the marks the benchmark reads.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { bareMarks, bareOutput, startBareWindow } from "../lib/bare_window.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";
import { typeIntoWindow } from "../lib/x11/keys.mjs";
import { mainWindowOf } from "../lib/x11/windows.mjs";

const needsRoot = namespacesNeedRoot();

describe("the bare caption window", { skip: needsRoot ?? false, timeout: 180000 }, () => {
  let network;
  let windows = [];

  before(async () => {
    network = PrivateNetwork.create(2);
    windows = await startTogether(network.members.map((m, i) => startBareWindow(`bare-${i + 1}`, m)));
  });

  after(async () => {
    await Promise.all(windows.map((w) => w.stop()));
    network?.remove();
  });

  test("a caption typed into one shows on the other, each end marked once", async () => {
    const [a, b] = windows;
    const window = await mainWindowOf(a.display, a.pid);
    assert.ok(window, "the sender's window is shown");
    await typeIntoWindow(a.display, window, ["a bare caption 1", { key: "Return" }]);
    const shown = await waitFor("the caption on the receiver", () => bareMarks(b, "shown")["a bare caption 1"], {
      timeoutMs: 30000,
    });
    const entered = bareMarks(a, "enter")["a bare caption 1"];
    assert.ok(entered > 0 && shown >= entered, `entered at ${entered}, shown at ${shown}`);
    assert.equal(bareOutput(b).filter((l) => l.endsWith(" a bare caption 1")).length, 1, "shown once");
  });
});
