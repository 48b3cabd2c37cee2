// The reader page through the real program's web server: two members caption
// through their input lines; member 1 starts the server in its settings
// dialog; a reader on a third PC of the network (a namespace with Chromium)
// opens the address the dialog shows, follows the same paragraphs as the main
// display, scrolls back and jumps to live, sees captions with markup as text,
// sees nothing from before an erase (Shift+F11, or an IPtalk member's) at
// phone, tablet and projector sizes, and rides out a stop and a start of the
// server. Screenshots at phone and projector sizes, light and dark.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { Instance, ARTIFACTS_DIR } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { waitFor } from "../lib/processes.mjs";
import {
  launchReaderBrowser,
  readerEndsWith,
  readerParagraphs,
  readerState,
  readerTextsInView,
  waitForReader,
} from "../lib/readers.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { IptalkPeer, IptalkPort } from "../lib/iptalk_peer.mjs";

const needsRoot = namespacesNeedRoot();

const PHONE = { width: 360, height: 740 };
const TABLET = { width: 768, height: 1024 };
const PROJECTOR = { width: 1920, height: 1080 };

describe("the reader page through the program's web server", { skip: needsRoot ?? false, timeout: 300000 }, () => {
  let network;
  let members = [];
  let browser;
  let reader;
  let address;
  const dir = join(ARTIFACTS_DIR, "reader");

  before(async () => {
    mkdirSync(dir, { recursive: true });
    network = PrivateNetwork.create(3);
    const [m1, m2] = network.members;
    members = await Promise.all(
      [
        { name: "reader-member-1", member: m1, handle: "Aki" },
        { name: "reader-member-2", member: m2, handle: "Ben" },
      ].map(({ name, member, handle }) =>
        Instance.start({ name, member, settings: { comm_name: handle, comm_channel: 0, comm_group: "A" } }),
      ),
    );
    for (const m of members) await m.waitForLogLine("NetManager::tryBind success", { timeoutMs: 30000 });
    browser = await launchReaderBrowser({ netns: network.members[2].netns, dir });
  });

  after(async () => {
    await browser?.close();
    await Promise.all(members.map((m) => m.stop()));
    network?.remove();
  });

  test("the settings dialog starts the server and shows the address to give readers", async () => {
    const [a] = members;
    const uris = await pagesOf(a).settings.setWebServer({ on: true, lang: "en" });
    assert.equal(uris, `http://${network.members[0].ip}:8080`);
    address = `${uris}/`;
    const context = await browser.newContext({ viewport: PHONE, colorScheme: "light" });
    reader = await context.newPage();
    await reader.goto(address);
    await waitForReader(reader, "data-connection", "live");
    assert.equal(await reader.evaluate(() => document.documentElement.lang), "en");
  });

  test("the reader follows the same paragraphs as the main display, in order", async () => {
    const [a, b] = members;
    const lines = [
      [a, "Good morning, everyone, and welcome to the spring meeting."],
      [b, "Today we look at the budget for the coming year."],
      [a, "字幕はこのように表示されます。"],
      [b, "ภาษาไทยก็แสดงได้เช่นกัน"],
    ];
    for (const [member, text] of lines) {
      await pagesOf(member).input.typeCaption(text);
      // Each member's line reaches member 1's display, then the reader.
      const shown = await waitFor(`"${text}" on member 1's display`, async () => {
        const p = await pagesOf(a).display.paragraphTexts();
        return p.includes(text) && p;
      });
      await waitFor("the reader to show what member 1's display shows", async () =>
        readerEndsWith(reader, await pagesOf(a).display.paragraphTexts()),
      );
      assert.ok(shown.includes(text));
    }
    assert.deepEqual(
      await readerParagraphs(reader),
      lines.map(([, t]) => t),
    );
    assert.deepEqual(
      await pagesOf(a).display.paragraphTexts(),
      lines.map(([, t]) => t),
    );
  });

  test("captions holding markup or script show as text", async () => {
    const [a] = members;
    const markup = [
      `<b>bold</b> & <i>x</i>`,
      `<img src=x onerror="document.title='pwned'">`,
      `<script>document.title='pwned'</script>`,
    ];
    for (const text of markup) await pagesOf(a).input.typeCaption(text);
    await waitFor("the markup captions on the reader page", async () => {
      const r = await readerParagraphs(reader);
      return markup.every((t) => r.includes(t));
    });
    const inside = await reader.evaluate(() => ({
      elements: document.querySelectorAll("#transcript b, #transcript i, #transcript img, #transcript script").length,
      title: document.title,
    }));
    assert.equal(inside.elements, 0);
    assert.notEqual(inside.title, "pwned");
  });

  test("after Shift+F11 and after an IPtalk member's erase no reader of any size shows the earlier lines", async () => {
    const [a] = members;
    const sized = [{ name: "phone", page: reader }];
    for (const { name, viewport } of [
      { name: "tablet", viewport: TABLET },
      { name: "projector", viewport: PROJECTOR },
    ]) {
      const page = await (await browser.newContext({ viewport })).newPage();
      await page.goto(address);
      sized.push({ name, page });
    }
    const shownEverywhere = (what, lines) =>
      waitFor(`every reader to show ${what}`, async () => {
        for (const { page } of sized) if (!(await readerEndsWith(page, lines))) return false;
        return true;
      });
    // Once the display is erased: the feed's document then, which every reader is to have shown.
    const erased = async (what) => {
      await pagesOf(a).display.waitForLines(
        what,
        (lines) => lines.length > 2 && lines.slice(-2).every((l) => l === ""),
      );
      // The feed's document from the erase's first paragraph on holds only the empty ones.
      const doc = await waitFor(`the feed to carry ${what}`, async () => {
        const d = await reader.evaluate(() => fetch("j", { cache: "no-store" }).then((r) => r.json()));
        return d.e >= 0 && d.j.slice(d.e).every((t) => t === "") && d;
      });
      for (const { page } of sized)
        await page.waitForFunction((c) => Number(document.body.dataset.count) >= c, doc.c, { timeout: 30000 });
      for (const { name, page } of sized) {
        assert.deepEqual(await readerTextsInView(page), [], `in view on the ${name} after ${what}`);
        await page.screenshot({ path: join(dir, `reader-erased-${name}.png`) });
      }
    };
    const inViewEverywhere = async (lines) => {
      for (const { name, page } of sized)
        assert.deepEqual(await readerTextsInView(page), lines, `in view on the ${name}`);
    };

    await shownEverywhere("the display's lines", await pagesOf(a).display.paragraphTexts());
    for (const { name, page } of sized)
      assert.ok((await readerTextsInView(page)).length > 0, `nothing in view on the ${name}`);

    await pagesOf(a).input.focus(1);
    await pagesOf(a).input.typeOnKeyboard({ key: "F11", shift: true });
    await erased("the erase of Shift+F11");
    assert.equal(await pagesOf(a).input.value(1), "");
    const next = "After the erase, the meeting goes on.";
    await pagesOf(a).input.typeCaption(next);
    await shownEverywhere("the line after the erase", [next]);
    await inViewEverywhere([next]);

    const peer = await IptalkPeer.start({ member: network.members[2], channel: 0, name: "いぷと", group: "A" });
    try {
      await peer.requestLogin();
      await peer.waitForReceived(IptalkPort.RESPONSE, (r) => r.from === a.member.ip, 30000);
      await peer.erase(a.member.ip);
      await erased("the IPtalk member's erase");
      const iptalk = "IPtalkからの字幕です";
      await peer.caption(a.member.ip, iptalk);
      await shownEverywhere("the IPtalk member's line after its erase", [iptalk]);
      await inViewEverywhere([iptalk]);
    } finally {
      await peer.stop();
    }
    for (const { page } of sized.slice(1)) await page.context().close();
  });

  test("scrolling back stops following and the jump control returns to live", async () => {
    const [a] = members;
    for (let i = 1; i <= 8; i += 1) {
      await pagesOf(a).input.typeCaption(`Line ${i}: the speaker goes on about the hall.`);
    }
    await waitFor("the long part on the reader page", async () => {
      const r = await readerParagraphs(reader);
      if (!r.at(-1)?.startsWith("Line 8:")) throw new Error(`the reader shows ${JSON.stringify(r)}`);
      return true;
    });
    await waitForReader(reader, "data-following", "true");
    await reader.mouse.move(PHONE.width / 2, PHONE.height / 2);
    // A wheel turn that arrives while the page is busy may be dropped: turn again, as anyone would.
    await waitFor(
      "the reader to stop following",
      async () => {
        await reader.mouse.wheel(0, -1500);
        return (await readerState(reader)).following === "false";
      },
      { timeoutMs: 30000, intervalMs: 500 },
    );
    const jump = reader.locator("#jump-live");
    assert.equal(await jump.isVisible(), true);
    const top = await reader.evaluate(() => document.getElementById("transcript").scrollTop);
    await pagesOf(a).input.typeCaption("A line that arrives while the reader looks back.");
    await waitFor("the new line on the reader page", async () =>
      (await readerParagraphs(reader)).at(-1)?.startsWith("A line that arrives"),
    );
    assert.equal(await reader.evaluate(() => document.getElementById("transcript").scrollTop), top);
    await jump.click();
    await waitForReader(reader, "data-following", "true");
    await waitFor("the newest line in view", () =>
      reader.evaluate(() => {
        const t = document.getElementById("transcript");
        return t.scrollHeight - t.clientHeight - t.scrollTop < 2;
      }),
    );
  });

  test("a stop of the server shows the notice; a start from the dialog clears it and the reader follows again", async () => {
    const [a] = members;
    await pagesOf(a).settings.setWebServer({ on: false });
    await waitForReader(reader, "data-connection", "offline");
    assert.equal(await reader.locator("#notice").isVisible(), true);
    await pagesOf(a).settings.setWebServer({ on: true });
    await waitForReader(reader, "data-connection", "live");
    assert.equal(await reader.locator("#notice").isVisible(), false);
    const text = "Back again after the server restarted.";
    await pagesOf(a).input.typeCaption(text);
    await waitFor("the reader to follow again", async () => {
      const [r, m] = [await readerParagraphs(reader), await pagesOf(a).display.paragraphTexts()];
      if (m.at(-1) !== text || !(await readerEndsWith(reader, m))) {
        throw new Error(
          `the reader shows ${JSON.stringify(r)} (count ${(await readerState(reader)).count}), the display ${JSON.stringify(m)}`,
        );
      }
      return true;
    });
  });

  test("screenshots at phone and projector sizes, light and dark", async () => {
    for (const [size, viewport] of [
      ["phone", PHONE],
      ["projector", PROJECTOR],
    ]) {
      for (const colorScheme of ["light", "dark"]) {
        const context = await browser.newContext({ viewport, colorScheme });
        const page = await context.newPage();
        await page.goto(address);
        await waitFor("the captions on a new reader page", async () => (await readerParagraphs(page)).length > 0);
        await page.screenshot({ path: join(dir, `reader-${size}-${colorScheme}.png`) });
        await context.close();
      }
    }
  });

  test("closing member 1 stops the server before it logs off", async () => {
    const [a] = members;
    await a.requestClose();
    assert.equal(await a.waitForExit(), 0);
    const log = a.readLog();
    const stopped = log.indexOf("stop_http_server/");
    assert.ok(stopped > 0, "the host logs the stop");
    assert.ok(stopped < log.lastIndexOf("try_unbind_network/"), "stopped before unbinding");
    await waitForReader(reader, "data-connection", "offline");
  });
});
