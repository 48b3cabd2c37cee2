// The feed of the program's web server under a reader: one member captions
// through its input line and its pre-formatted text editor, a reader on a
// second PC of the network (a namespace with Chromium) follows. What the
// operator takes back with F9 leaves the reader's screen at the reader's
// next poll, and after a burst of blocks the newest line is there at its
// next poll, however many paragraphs the display holds.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys, ARTIFACTS_DIR } from "../lib/instance.mjs";
import { GROSS_END } from "../lib/iptalk_peer.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { waitFor } from "../lib/processes.mjs";
import { launchReaderBrowser, readerParagraphs, waitForReader } from "../lib/readers.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const needsRoot = namespacesNeedRoot();

describe("the reader's feed through the program's web server", { skip: needsRoot ?? false, timeout: 300000 }, () => {
  let network;
  let a;
  let browser;
  let reader;
  // Each "/j" document the reader was answered, in order.
  const served = [];
  const dir = join(ARTIFACTS_DIR, "reader-feed");

  // The first document the reader is answered after `change` has shown on
  // the operator's display: the one of its next poll.
  async function nextPoll(change) {
    await change();
    const seen = served.length;
    await waitFor("the reader's next poll", () => served.length > seen);
    return served[seen];
  }

  before(async () => {
    mkdirSync(dir, { recursive: true });
    network = PrivateNetwork.create(2);
    a = await Instance.start({
      name: "reader-feed",
      member: network.members[0],
      settings: { comm_name: "Aki", comm_channel: 0, comm_group: "A" },
    });
    await a.waitForLogLine("NetManager::tryBind success", { timeoutMs: 30000 });
    browser = await launchReaderBrowser({ netns: network.members[1].netns, dir });
  });

  after(async () => {
    await browser?.close();
    await a?.stop();
    network?.remove();
  });

  test("a reader follows the display from the address the settings dialog shows", async () => {
    const uris = await pagesOf(a).settings.setWebServer({ on: true, lang: "en" });
    reader = await (await browser.newContext({ viewport: { width: 800, height: 600 } })).newPage();
    reader.on("response", async (response) => {
      if (new URL(response.url()).pathname !== "/j") return;
      try {
        served.push(await response.json());
      } catch {
        // A request the page gave up on.
      }
    });
    await reader.goto(`${uris}/`);
    await waitForReader(reader, "data-connection", "live");
    for (const text of ["Good morning.", "A line said by mistake."]) await pagesOf(a).input.typeCaption(text);
    await waitFor("both lines on the reader", async () => (await readerParagraphs(reader)).length === 2);
  });

  test("F9 takes the last line off the reader at its next poll", async () => {
    const doc = await nextPoll(async () => {
      await a.typeKeys(Keys.F9);
      await waitFor("the line off the display", async () => (await pagesOf(a).display.paragraphTexts()).length === 1);
    });
    assert.deepEqual(doc.j, ["Good morning."]);
    await waitFor("the line off the reader", async () => (await readerParagraphs(reader)).length === 1);
    assert.deepEqual(await readerParagraphs(reader), ["Good morning."]);
    // F9 put the line back into the input line: the operator clears it.
    await a.pressCtrl("a");
    await a.typeKeys(Keys.BACKSPACE);
    await pagesOf(a).input.waitForEmpty(1, "an empty input line");
  });

  test("after six blocks of 20 rows and a spoken line, the reader's next poll brings the spoken line", async () => {
    const blocks = Array.from({ length: 6 }, (_, b) =>
      Array.from({ length: 20 }, (_, i) => `Block ${b + 1}, row ${i + 1}.`),
    );
    const script = join(a.home, "Documents", "blocks.txt");
    writeFileSync(script, blocks.map((rows) => [...rows, GROSS_END].join("\n")).join("\n") + "\n");
    await a.pressCtrl("n");
    await pagesOf(a).page.waitForFocus("pft1-text", "the first editor");
    await a.click(await a.find("#pft-open-file"));
    await pagesOf(a).fileDialog.answer(script);
    await waitFor("the blocks in the first editor", async () => (await pagesOf(a).pft.text(1)).includes(GROSS_END));

    const spoken = "And now, the questions from the hall.";
    const doc = await nextPoll(async () => {
      // One block at a time, as the operator sees each go out.
      for (const rows of blocks) {
        await a.pressKeys(`${Keys.SHIFT}${Keys.F1}`);
        await waitFor(
          `"${rows[19]}" on the display`,
          async () => (await pagesOf(a).display.paragraphTexts()).at(-1) === rows[19],
        );
      }
      await pagesOf(a).input.typeCaption(spoken);
      await waitFor(
        "the spoken line on the display",
        async () => (await pagesOf(a).display.paragraphTexts()).at(-1) === spoken,
      );
    });
    assert.deepEqual(doc.j.slice(-2), [blocks[5][19], spoken]);
    const all = ["Good morning.", ...blocks.flat(), spoken];
    await waitFor("the spoken line on the reader", async () => (await readerParagraphs(reader)).at(-1) === spoken);
    // What the display scrolled away before a poll of the reader's came is
    // missing there (behind a mark); nothing is there twice or out of order.
    const places = (await readerParagraphs(reader)).map((text) => all.indexOf(text));
    assert.ok(
      places.every((at, i) => at >= 0 && (i === 0 || at > places[i - 1])),
      JSON.stringify(places),
    );
    await reader.screenshot({ path: join(dir, "after-the-blocks.png") });
  });
});
