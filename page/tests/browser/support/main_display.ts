// What a page's main display shows, read from its markup.
import type { Page } from "playwright-core";

// The paragraphs on a page's main display, each as the texts of its lines.
export function displayedParagraphs(page: Page): Promise<string[][]> {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#main-scrollview > div")).map((div) =>
      Array.from(div.children).map((span) => span.textContent ?? ""),
    ),
  );
}

// Waits (bounded) until a page's paragraphs satisfy the check; gives the
// last ones seen.
export async function waitForParagraphs(
  page: Page,
  check: (p: string[][]) => boolean,
  timeoutMs = 15_000,
): Promise<string[][]> {
  const deadline = Date.now() + timeoutMs;
  let seen = await displayedParagraphs(page);
  while (!check(seen) && Date.now() < deadline) {
    await page.waitForTimeout(25);
    seen = await displayedParagraphs(page);
  }
  return seen;
}
