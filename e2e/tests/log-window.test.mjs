// The log window in the real program on a busy machine (the test keeps every
// processor busy while it runs): one member sends long captions, and the
// other opens "Log Window (See log until now)" from the settings dialog
// again and again, each time just after a caption of its own has shown on
// its display and while the next one arrives. From the click on, the window
// shows nothing or the display log text of that moment, the caption just
// shown included: never the text of an earlier opening, which lacks it.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { Instance, Keys } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { busyMachine, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const { ENTER, F1 } = Keys;

const needsRoot = namespacesNeedRoot();

// A long paragraph of numbered words.
const speech = (length = 3000) => {
  let text = "";
  for (let i = 0; text.length < length; i += 1) text += `w${i.toString(16)} words of the speaker and 字幕、`;
  return text.slice(0, length);
};

// Keeps, in the page, each text the log window's text area holds while the
// window shows, from now until stopSampling.
const START_SAMPLING = `
  const area = document.getElementById("log-text-area");
  const container = document.getElementById("log-container");
  window.__logSeen = [];
  let last = null;
  const look = () => {
    if (container.parentElement.id === "tavuro-container-hidden" || area.value === last) return;
    last = area.value;
    window.__logSeen.push(last);
  };
  window.__logSampler = setInterval(look, 1);
  look();`;
const STOP_SAMPLING = "clearInterval(window.__logSampler); return window.__logSeen;";

describe("the log window while long captions arrive", { skip: needsRoot ?? false, timeout: 600000 }, () => {
  let network;
  let sender;
  let viewer;
  let busy;

  before(async () => {
    network = PrivateNetwork.create(2);
    [sender, viewer] = await Promise.all(
      ["sender", "viewer"].map((tag, i) =>
        Instance.start({
          name: `log-window-${tag}`,
          member: network.members[i],
          settings: {
            comm_name: `taker-${tag}`,
            comm_channel: 0,
            comm_group: "A",
            fkey_texts: [speech(), "", "", "", "", "", "", "", ""],
          },
        }),
      ),
    );
    for (const m of [sender, viewer]) await m.waitForLogLine("NetManager::tryBind success");
    await pagesOf(sender).monitor.waitToList([viewer]);
    await pagesOf(viewer).monitor.waitToList([sender]);
    await pagesOf(sender).input.focus(1);
  });

  after(async () => {
    busy?.stop();
    await Promise.all([sender?.stop(), viewer?.stop()]);
    network?.remove();
  });

  // The sender's caption that starts with `mark`; resolves once the viewer
  // shows it.
  async function sendAndShow(mark) {
    await sender.typeKeys(`${mark} ${F1}${ENTER}`);
    await waitFor(
      `the viewer's display to show ${mark}`,
      async () => (await pagesOf(viewer).display.paragraphTexts()).some((p) => p.startsWith(`${mark} `)),
      { timeoutMs: 60000 },
    );
  }

  // Opens the log window with the settings dialog's button; gives each text
  // it held from the click until it shows `mark`.
  async function openLog(mark) {
    const pages = pagesOf(viewer);
    await viewer.click(await viewer.find("#main-scrollview-container"));
    await pages.settings.open();
    await viewer.run(START_SAMPLING);
    await viewer.click(await viewer.find("#config-show-log"));
    await waitFor(
      `the log window to show ${mark}`,
      () => viewer.run("return document.getElementById('log-text-area').value.includes(arguments[0])", `${mark} `),
      { timeoutMs: 60000 },
    );
    const seen = await viewer.run(STOP_SAMPLING);
    await viewer.click(await viewer.find("#log-close"));
    return seen;
  }

  test("shows nothing or the text of the moment it opens, never that of an earlier opening", async () => {
    busy = busyMachine();
    await sendAndShow("first");
    await openLog("first");
    for (let round = 1; round <= 3; round += 1) {
      const mark = `shown${round}`;
      await sendAndShow(mark);
      // The next one arrives while the window opens.
      await sender.typeKeys(`arriving${round} ${F1}${ENTER}`);
      const seen = await openLog(mark);
      const wrong = seen.filter((text) => text !== "" && !text.includes(`${mark} `));
      const marks = (text) => text.match(/(?<=^|\n)\S+(?= w0 )/g) ?? [];
      assert.deepEqual(wrong.map(marks), [], `round ${round}: texts shown without ${mark}, by the captions they hold`);
    }
  });
});
