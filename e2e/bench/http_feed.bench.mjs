// Benchmark (figures, not a test): the HTTP feed of one tavuro2 in a network
// namespace, read by a reader page in Chromium on a second namespace.
// Feed delay: from a caption entering the main display (typed into the input
// line) to the reader page showing it, p50/p99 over 200 captions, beside the
// reader page's poll interval. Readers held: the same with 10, 50 and 200
// plain HTTP pollers asking for "/j" at the page's interval beside the
// browser, and whether the delay stays within one poll interval more than
// without them.
//
//   node bench/http_feed.bench.mjs            (as root; after scripts/build.sh)
//   FEED_CAPTIONS=200 FEED_LOADED_CAPTIONS=100 FEED_READERS=10,50,200 node bench/http_feed.bench.mjs

import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { ARTIFACTS_DIR, Instance, PROGRAM } from "../lib/instance.mjs";
import { PrivateNetwork, benchmarkNeedsNamespaces } from "../lib/netns.mjs";
import { percentile } from "../lib/flood.mjs";
import { waitFor } from "../lib/processes.mjs";
import { HttpPollers, launchReaderBrowser, readerPollInterval, waitForReader } from "../lib/readers.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const CAPTIONS = Number(process.env.FEED_CAPTIONS ?? 200);
const LOADED_CAPTIONS = Number(process.env.FEED_LOADED_CAPTIONS ?? 100);
const READERS = (process.env.FEED_READERS ?? "10,50,200").split(",").map(Number);

benchmarkNeedsNamespaces("HTTP feed benchmark");

// Notes, for every caption "feed-<n> ..." that appears under `root`, the
// wall-clock time it first appeared (both pages run on this machine's clock).
const WATCH = `
  const [rootSelector] = arguments;
  window.__feedSeen = {};
  const note = () => {
    const now = Date.now();
    for (const m of document.querySelector(rootSelector).textContent.matchAll(/feed-(\\d+)\\b/g)) window.__feedSeen[m[1]] ??= now;
  };
  new MutationObserver(note).observe(document.querySelector(rootSelector), { childList: true, subtree: true, characterData: true });
`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fmt = (v) => (Number.isFinite(v) ? v.toFixed(0) : "-");

const dir = join(ARTIFACTS_DIR, "http-feed-bench");
mkdirSync(dir, { recursive: true });
const pollMs = readerPollInterval(readFileSync(join(PROGRAM, "..", "rsrc", "index.html"), "utf8"));
const network = PrivateNetwork.create(2);
const [memberNet, readerNet] = network.members;
let member;
let browser;
try {
  member = await Instance.start({ name: "http-feed-bench", member: memberNet, settings: { comm_name: "Bench" } });
  await member.waitForLogLine("NetManager::tryBind success", { timeoutMs: 30000 });
  const uris = await pagesOf(member).settings.setWebServer({ on: true, lang: "en" });
  const url = `${uris.split("\n")[0]}/`;
  await member.run(WATCH, "#main-scrollview");

  browser = await launchReaderBrowser({ netns: readerNet.netns, dir });
  const reader = await (await browser.newContext({ viewport: { width: 1280, height: 720 } })).newPage();
  await reader.goto(url);
  await waitForReader(reader, "data-connection", "live");
  await reader.evaluate(new Function(WATCH), "#transcript");

  let next = 0;
  // Types `n` captions at an uneven pace, so they fall on every phase of the
  // poll; gives each one's delay from the main display to the reader page.
  const measure = async (n) => {
    const ids = [];
    for (let i = 0; i < n; i += 1) {
      const id = String(next++);
      ids.push(id);
      await pagesOf(member).input.typeCaption(`feed-${id} the speaker goes on about the plan for the hall`);
      await sleep(Math.random() * 200);
    }
    const last = ids.at(-1);
    await waitFor(
      "the last caption on the reader page",
      () => reader.evaluate((id) => /** @type {any} */ (window).__feedSeen[id] !== undefined, last),
      {
        timeoutMs: 60000,
      },
    );
    const shownAt = await member.run("return window.__feedSeen");
    const readAt = await reader.evaluate(() => /** @type {any} */ (window).__feedSeen);
    return ids
      .map((id) => readAt[id] - shownAt[id])
      .filter(Number.isFinite)
      .sort((a, b) => a - b);
  };

  console.log(
    `HTTP feed: the reader page asks for "/j" every ${pollMs} ms; delays from the main display to the reader page, ms`,
  );
  console.log(
    "readers (pollers + 1 browser)   captions    p50    p99    max   within poll + ${pollMs} ms   pollers' answers/s  failed  answer p50/p99 ms".replace(
      "${pollMs}",
      String(pollMs),
    ),
  );
  const row = (label, delays, extra = "") =>
    console.log(
      `${label.padEnd(32)}${String(delays.length).padStart(8)}${fmt(percentile(delays, 50)).padStart(7)}${fmt(percentile(delays, 99)).padStart(7)}${fmt(delays.at(-1)).padStart(7)}${extra}`,
    );

  const alone = await measure(CAPTIONS);
  const aloneP99 = percentile(alone, 99);
  row("1 (the browser alone)", alone, "   (baseline)");
  for (const count of READERS) {
    const pollers = await HttpPollers.start({ netns: readerNet.netns, url: `${url}j`, count, intervalMs: pollMs, dir });
    const started = Date.now();
    const delays = await measure(LOADED_CAPTIONS);
    const seconds = (Date.now() - started) / 1000;
    const stats = await pollers.stop();
    const times = stats.times.sort((a, b) => a - b);
    const within = percentile(delays, 99) <= aloneP99 + pollMs ? "yes" : "no";
    row(
      `${count + 1} (${count} pollers)`,
      delays,
      `   ${within.padStart(10)}        ${(stats.answered / seconds).toFixed(0).padStart(10)}  ${String(stats.failed).padStart(6)}  ${fmt(percentile(times, 50))}/${fmt(percentile(times, 99))}`,
    );
  }
} finally {
  await browser?.close();
  await member?.stop();
  network.remove();
}
