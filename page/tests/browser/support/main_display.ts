// What a page's main display shows, read from its markup.
import type { Page } from "playwright-core";
import { readUntil } from "./browser_fixture";

// The paragraphs on a page's main display, each as the texts of its lines.
export function displayedParagraphs(page: Page): Promise<string[][]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#main-scrollview > div")).map((div) =>
      Array.from(div.children).map((span) => span.textContent ?? ""),
    ),
  );
}

// Runs the page's animations, which are the display's scroll steps, at
// `rate` times their speed (0 holds them) for as long as the page is open. A
// settings file holds a scroll step to between 50 ms and 2 s, so a test that
// reads every line of more than the pane shows holds the text still, and one
// that scrolls through hundreds of lines runs the steps faster than anyone
// would set them.
export async function setAnimationRate(page: Page, rate: number): Promise<void> {
  const session = await page.context().newCDPSession(page);
  await session.send("Animation.setPlaybackRate", { playbackRate: rate });
}

// Waits until the display has scrolled to its end and holds fewer than
// `fewer` paragraphs: those that scrolled away are gone.
export async function waitForScrolledAway(page: Page, fewer: number): Promise<void> {
  await page.waitForFunction(
    (n) => {
      const view = document.getElementById("main-scrollview")!;
      const pane = document.getElementById("main-scrollview-container")!.getBoundingClientRect();
      return view.getBoundingClientRect().bottom <= pane.bottom + 1 && view.children.length < n;
    },
    fewer,
    { timeout: 15_000 },
  );
}

// Waits (bounded) until a page's paragraphs satisfy the check; gives the
// last ones seen.
export function waitForParagraphs(
  page: Page,
  check: (p: string[][]) => boolean,
  timeoutMs?: number,
): Promise<string[][]> {
  return readUntil(() => displayedParagraphs(page), check, timeoutMs);
}
