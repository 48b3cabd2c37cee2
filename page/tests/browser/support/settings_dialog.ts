// The settings dialog as the tests reach it: by Ctrl+Y, as the user does.
import type { Page } from "playwright-core";

// Waits (bounded) until the settings dialog is open, or with `open` false,
// closed.
export async function waitForSettings(page: Page, open = true): Promise<void> {
  await page.waitForFunction((o) => (document.getElementById("config") as HTMLDialogElement).open === o, open, {
    timeout: 15_000,
  });
}

// Ctrl+Y, then the "Advanced" part of the General section, unless it is
// open already.
export async function openAdvancedSettings(page: Page): Promise<void> {
  await page.keyboard.press("Control+y");
  await waitForSettings(page);
  const advanced = page.locator("#config-misc-advanced-container");
  if ((await advanced.getAttribute("open")) === null) await page.click("#config-misc-advanced");
}
