// The caption path as the page runs it, in Chromium with the fake host:
// placing a caption with its drawing and the content read back from the
// pane, and the HTTP feed's "/j" document of the last content, after 1,000
// and 100,000 fragments (the display log keeps at most the last 3,000 of
// them, the display log file the rest). Both should cost the same at both
// sizes (ratio near 1). The figures are the CPU time of the page's main
// thread (Chromium's ThreadTime), so that other work on a busy machine
// counts less; the collector is settled before each timed loop.
import type { CDPSession, Page } from "playwright-core";
import { bundle, startBrowserFixture, type BrowserFixture } from "../tests/browser/support/browser_fixture";
import type { CaptionBench } from "./caption_page";

const ITERATIONS = 2000;
const WARMUP = 300;
const ROUNDS = 9;

interface SizedPage {
  page: Page;
  cdp: CDPSession;
}

interface Figures {
  place: number;
  feed: number;
}

// Runs one of the page's benchmark loops.
function call<K extends keyof CaptionBench>(page: Page, name: K, arg: number): Promise<ReturnType<CaptionBench[K]>> {
  return page.evaluate(
    ([n, a]) => {
      const bench = (globalThis as unknown as { __captionBench: Record<string, (arg: number) => unknown> })
        .__captionBench;
      return bench[n]!(a);
    },
    [name, arg] as const,
  ) as Promise<ReturnType<CaptionBench[K]>>;
}

async function threadTime(cdp: CDPSession): Promise<number> {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const found = metrics.find((m) => m.name === "ThreadTime");
  if (found === undefined) throw new Error("Chromium reports no ThreadTime");
  return found.value;
}

// Mean µs of the main thread's CPU time per run of one of the page's loops.
async function timeLoop({ page, cdp }: SizedPage, name: "place" | "feed", count: number): Promise<number> {
  await call(page, "settle", 0);
  const before = await threadTime(cdp);
  await call(page, name, count);
  return (((await threadTime(cdp)) - before) * 1e6) / count;
}

// A page of its own that has been shown n captions.
async function filledPage(fixture: BrowserFixture, entry: string, n: number): Promise<SizedPage> {
  const page = await fixture.open({}, { width: 1000, height: 700 }, true, async (context) => {
    await context.route("**/assets/main.js", (route) =>
      route.fulfill({ body: entry, contentType: "text/javascript; charset=utf-8" }),
    );
  });
  const added = await call(page, "fill", n);
  if (added !== n) throw new Error(`the display added ${added} of the ${n} captions`);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });
  // One unreported round, so that the code is compiled.
  await call(page, "place", WARMUP);
  await call(page, "feed", WARMUP);
  return { page, cdp };
}

// The rounds of the two sizes alternate, so that a busy machine disturbs
// both alike; each figure is the best of its rounds.
async function measure(small: SizedPage, large: SizedPage): Promise<[Figures, Figures]> {
  const best = (): Figures => ({ place: Infinity, feed: Infinity });
  const figures: [Figures, Figures] = [best(), best()];
  for (let r = 0; r < ROUNDS; r++) {
    for (const [i, page] of [small, large].entries()) {
      const f = figures[i]!;
      f.place = Math.min(f.place, await timeLoop(page, "place", ITERATIONS));
      f.feed = Math.min(f.feed, await timeLoop(page, "feed", ITERATIONS));
    }
  }
  return figures;
}

const fixture = await startBrowserFixture(["--js-flags=--expose-gc"]);
try {
  const entry = await bundle("bench/caption_page.ts", "esm");
  const [small, large] = await measure(
    await filledPage(fixture, entry, 1_000),
    await filledPage(fixture, entry, 100_000),
  );
  const row = (label: string, a: number, b: number) =>
    `${label.padEnd(52)} ${a.toFixed(2).padStart(9)} µs ${b.toFixed(2).padStart(9)} µs   ratio ${(b / a).toFixed(2)}`;
  console.log(
    `caption path in the page (Chromium), main-thread CPU time, mean of ${ITERATIONS} runs, best of ${ROUNDS} rounds`,
  );
  console.log(`${"".padEnd(52)} ${"1,000".padStart(12)} ${"100,000".padStart(12)}   (fragments received)`);
  console.log(row("place one caption, drawn, content read back", small.place, large.place));
  console.log(row("getLastContent and the /j document", small.feed, large.feed));
} finally {
  await fixture.close();
}
