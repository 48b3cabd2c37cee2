// How the chat log's cost per line grows with the log: the ms per line to
// show more lines (and draw the frame) in logs of 0 to 20,000 lines, for the
// chat pane (lines appended in blocks, 100 lines a step) beside a text area
// whose whole text grows by each line (5 lines a step: it is slow), measured
// in the same Chromium run. The pane's figure should stay about flat; the
// baseline's grows with the log. Each pane figure is the best of three
// steps, so that a busy machine disturbs it less.
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { bundle, launchChromium, PAGE_DIR } from "../tests/browser/support/browser_fixture";

const SIZES = [0, 1_000, 5_000, 20_000];
const STEP = 100;
const BASELINE_STEP = 5;
const ROUNDS = 3;

const script = await bundle("bench/chat_log_page.ts", "iife");
const css = await readFile(join(PAGE_DIR, "assets/main.css"), "utf8");
const html = `<!DOCTYPE html><html><head><style>${css}
  .box { position: absolute; top: 0; width: 300px; height: 400px; display: flex; flex-direction: column; }
</style></head><body>
  <div class="box" style="left: 0"><div id="chat-log" class="wrap" tabindex="0"></div></div>
  <div class="box" style="left: 320px"><textarea id="baseline" readonly style="flex: 1 1 auto"></textarea></div>
</body></html>`;

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setContent(html);
  await page.addScriptTag({ content: script });
  const run = (which: "pane" | "baseline" | "fillBaseline", n: number) =>
    page.evaluate(
      ([w, k]) =>
        (globalThis as unknown as Record<string, Record<string, (n: number) => Promise<number>>>).__chatBench![w]!(k),
      [which, n] as const,
    );
  console.log("chat log: ms per line shown, by lines already shown");
  console.log("lines".padStart(8) + "pane".padStart(10) + "textarea".padStart(12));
  let shown = 0;
  for (const size of SIZES) {
    // Fill both logs up to the size (not timed), then time the steps.
    await run("pane", size - shown);
    await run("fillBaseline", size - shown);
    shown = size;
    let pane = Infinity;
    for (let r = 0; r < ROUNDS; r++) {
      pane = Math.min(pane, (await run("pane", STEP)) / STEP);
      await run("fillBaseline", STEP);
      shown += STEP;
    }
    const baseline = (await run("baseline", BASELINE_STEP)) / BASELINE_STEP;
    await run("pane", BASELINE_STEP);
    shown += BASELINE_STEP;
    console.log(String(size).padStart(8) + pane.toFixed(2).padStart(10) + baseline.toFixed(2).padStart(12));
  }
} finally {
  await browser.close();
}
