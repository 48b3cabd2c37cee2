// The menus and the movable settings dialog in the browser: on the harness
// page for the dialog's drag machinery, on the started page for the menus.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { mouseDrag } from "./support/browser_fixture";
import { useBrowserFixture } from "./support/logged_in_page";
import type { Frame } from "./support/frame_harness";

type FrameGlobal = { __frame: Frame };

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const boxOf = async (page: Page, selector: string): Promise<Box> => {
  const b = (await page.locator(selector).boundingBox())!;
  return { x: Math.round(b.x), y: Math.round(b.y), width: Math.round(b.width), height: Math.round(b.height) };
};

describe("menus and dialogs in the browser", () => {
  const fixture = useBrowserFixture();

  it("moves and resizes a dialog within the page, at least 32 px, and puts it back at its styled place", async () => {
    const page = await fixture().openHarness({}, { width: 1000, height: 700 });
    const refusal = await page.evaluate(() => {
      const { DialogManipulator } = (globalThis as unknown as FrameGlobal).__frame;
      document.body.insertAdjacentHTML(
        "beforeend",
        '<style>#dlg { width: 400px; height: 300px; padding: 0; border: 0 }</style><dialog id="dlg">' +
          '<div id="dlg-title" style="height:24px;background:#888">title</div></dialog>',
      );
      const dialog = document.getElementById("dlg") as HTMLDialogElement;
      const manipulator = new DialogManipulator(dialog, document.getElementById("dlg-title")!);
      (globalThis as unknown as { dlg: typeof manipulator }).dlg = manipulator;
      dialog.showModal();
      try {
        new DialogManipulator(dialog, document.getElementById("dlg-title")!);
        return "a second manipulator was accepted";
      } catch (e) {
        return String(e);
      }
    });
    expect(refusal).toBe("Error: This is already draggable and/or resizable.");
    const styled = { x: 300, y: 200, width: 400, height: 300 };
    expect(await boxOf(page, "#dlg")).toEqual(styled);
    const gutters = await page.locator("#dlg > [id^=dlg___dialog_gutter-]").evaluateAll((l) =>
      l.map((e) => {
        const r = e.getBoundingClientRect();
        return [e.id.split("-").at(-1), r.x - 300, r.y - 200, r.width, r.height];
      }),
    );
    expect(gutters).toEqual([
      ["n", 12, 0, 376, 12],
      ["s", 12, 288, 376, 12],
      ["w", 0, 12, 12, 276],
      ["e", 388, 12, 12, 276],
      ["nw", 0, 0, 12, 12],
      ["ne", 388, 0, 12, 12],
      ["se", 388, 288, 12, 12],
      ["sw", 0, 288, 12, 12],
    ]);

    // Dragged by the title bar 400 px to the right: stops at the page's edge.
    await mouseDrag(page, { x: 500, y: 218 }, { x: 900, y: 218 });
    expect(await boxOf(page, "#dlg")).toEqual({ ...styled, x: 600 });
    const margins = await page.locator("#dlg").evaluate((e) => [e.style.marginLeft, e.style.marginTop, e.style.marginRight, e.style.marginBottom]);
    expect(margins).toEqual(["600px", "200px", "0px", "200px"]);
    // The west edge dragged past the east edge: 32 px wide, the east edge kept.
    await mouseDrag(page, { x: 606, y: 350 }, { x: 995, y: 350 });
    expect(await boxOf(page, "#dlg")).toEqual({ x: 968, y: 200, width: 32, height: 300 });

    await page.evaluate(() => (globalThis as unknown as { dlg: { initializeSizePosition(): void } }).dlg.initializeSizePosition());
    expect(await boxOf(page, "#dlg")).toEqual(styled);
    // The south-east corner dragged past the page's corner: grows up to it.
    await mouseDrag(page, { x: 694, y: 494 }, { x: 999, y: 699 });
    expect(await boxOf(page, "#dlg")).toEqual({ x: 300, y: 200, width: 700, height: 500 });
    // The north edge dragged down by more than the height: 32 px high, the bottom kept.
    await mouseDrag(page, { x: 600, y: 205 }, { x: 600, y: 690 });
    expect(await boxOf(page, "#dlg")).toEqual({ x: 300, y: 668, width: 700, height: 32 });
    await page.context().close();
  });
});
