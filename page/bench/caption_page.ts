// The page as it starts, plus the loops of the browser caption benchmark.
// They run inside the page, so that the benchmark's process times the
// page's main thread doing nothing but them.
import "../src/main";
import { PaneMain } from "../scripts/display/pane_main";
import { caption, fillingCaption, SENDERS, settleGarbage } from "./caption_records";

// Paragraphs left in the pane: about what a long session keeps in view once
// scrolling has removed what went above it.
const KEPT_PARAGRAPHS = 40;

let nextTime = 0;
let documentCount = 0;

function trimPane(): void {
  const view = document.getElementById("main-scrollview");
  if (view === null) throw new Error("the main display has no scroll view");
  while (view.childElementCount > KEPT_PARAGRAPHS) view.firstElementChild!.remove();
}

// The "/j" document of the HTTP feed as the feed makes it from the main
// display's last content.
function feedDocument(): string {
  documentCount += 1;
  const { paragraphs, numbers, leftTop, erase } = PaneMain.getLastContent();
  const j = paragraphs.map((lines) => lines.join(""));
  return JSON.stringify({ c: documentCount, j, s: leftTop, p: numbers, e: erase });
}

export const captionBench = {
  // Fills the display log with n captions of three members through the real
  // path, drawing included; what scrolling would have removed is removed.
  // Gives how many of them the display added (it keeps only the newest).
  fill(n: number): number {
    let added = 0;
    for (let i = 0; i < n; i++) {
      if (PaneMain.noticeMainMessages([fillingCaption(i)])[0] === "added") added++;
      if (i % 1000 === 999) trimPane();
    }
    trimPane();
    nextTime = 1_000_000 + n * 10;
    return added;
  },

  // Before a timed loop: the pane as filling left it, the garbage collected.
  settle(_unused: number): void {
    trimPane();
    settleGarbage();
  },

  // Places `count` new captions: ordering, drawing, the start of the scroll
  // and the content read back from the pane (getDivsAndSpans).
  place(count: number): void {
    for (let i = 0; i < count; i++) {
      nextTime += 10;
      PaneMain.noticeMainMessages([caption(SENDERS[0]!, nextTime, "new caption")]);
    }
  },

  // Takes the last content (getLastContent) and makes the "/j" document of
  // it, `count` times.
  feed(count: number): void {
    for (let i = 0; i < count; i++) feedDocument();
  },
};
export type CaptionBench = typeof captionBench;

(globalThis as unknown as { __captionBench: CaptionBench }).__captionBench = captionBench;
