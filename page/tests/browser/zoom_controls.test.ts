// The Zoom controls of the settings dialog, driven by keys and clicks in
// Chromium against the fake host, which holds the Set until the test
// answers it as the caption service would.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { answerHeld, fakeHostState, screenshot } from "./support/browser_fixture";
import { useBrowserFixture } from "./support/logged_in_page";
import { openAdvancedSettings } from "./support/settings_dialog";

const TOKEN = "SECRETt0ken";
const ADDRESS = `https://zoom.example/closedcaption?id=4711&signature=${TOKEN}`;

interface ControlsState {
  fieldEnabled: boolean;
  setEnabled: boolean;
  haltEnabled: boolean;
  result: string;
}

function controls(page: Page): Promise<ControlsState> {
  return page.evaluate(() => {
    const enabled = (id: string) => !(document.getElementById(id) as HTMLInputElement | HTMLButtonElement).disabled;
    return {
      fieldEnabled: enabled("config-misc-zoom-api"),
      setEnabled: enabled("config-misc-zoom-api-set"),
      haltEnabled: enabled("config-misc-zoom-api-halt"),
      result: document.getElementById("config-misc-zoom-api-set-result")!.textContent ?? "",
    };
  });
}

async function waitForResult(page: Page, text: string): Promise<void> {
  await page.waitForFunction(
    (t) => document.getElementById("config-misc-zoom-api-set-result")!.textContent === t,
    text,
    {
      timeout: 15000,
    },
  );
}

async function hostLogs(page: Page): Promise<string[]> {
  return (await fakeHostState(page)).logs.map((l) => l.message);
}

describe("the Zoom controls of the settings dialog", () => {
  const fixture = useBrowserFixture();

  // A page whose host holds the Set, with the address typed and Set clicked.
  async function openAndSet(): Promise<Page> {
    const page = await fixture().open({ held: ["set_zoom_api"] });
    await openAdvancedSettings(page);
    await page.locator("#config-misc-zoom-api").fill(ADDRESS);
    await page.click("#config-misc-zoom-api-set");
    return page;
  }

  it("enable Set for an https address only, and show the address masked", async () => {
    const page = await fixture().open();
    await openAdvancedSettings(page);
    const field = page.locator("#config-misc-zoom-api");
    expect(await controls(page)).toEqual({ fieldEnabled: true, setEnabled: false, haltEnabled: false, result: "" });
    for (const [typed, enabled] of [
      ["HTTPS://zoom.example/closedcaption?x=1", false],
      ["http://zoom.example/closedcaption?x=1", false],
      [" https://zoom.example/", false],
      [ADDRESS, true],
    ] as const) {
      await field.fill(typed);
      expect((await controls(page)).setEnabled, typed).toBe(enabled);
    }
    expect(await field.evaluate((e) => getComputedStyle(e).getPropertyValue("-webkit-text-security"))).toBe("disc");
    // The page's own Ctrl+A (the PFT monitor's) leaves this field its select-all.
    await field.click();
    await page.keyboard.press("Control+a");
    const selection = await field.evaluate((e) => {
      const input = e as HTMLInputElement;
      return [input.selectionStart, input.selectionEnd];
    });
    expect(selection).toEqual([0, ADDRESS.length]);
    await screenshot(page, "zoom-controls-address-masked.png");
    await page.context().close();
  });

  it("set the address (Connecting..., then OK), halt on the page, and log the address without its token", async () => {
    const page = await openAndSet();
    await waitForResult(page, "Connecting...");
    expect(await controls(page)).toEqual({
      fieldEnabled: true,
      setEnabled: true,
      haltEnabled: false,
      result: "Connecting...",
    });
    await answerHeld(page, "set_zoom_api", { ok: 42 });
    await waitForResult(page, "OK");
    expect(await controls(page)).toEqual({ fieldEnabled: false, setEnabled: false, haltEnabled: true, result: "OK" });
    expect((await fakeHostState(page)).calls.filter((c) => c.cmd === "set_zoom_api")).toEqual([
      { cmd: "set_zoom_api", args: { uri: ADDRESS } },
    ]);

    await page.click("#config-misc-zoom-api-halt");
    expect(await controls(page)).toEqual({ fieldEnabled: true, setEnabled: true, haltEnabled: false, result: "" });
    expect(await page.locator("#config-misc-zoom-api").inputValue()).toBe(ADDRESS);

    const logs = await hostLogs(page);
    expect(logs).toEqual(
      expect.arrayContaining([
        "[DialogConfig.setEventHandlers] Zoom API set button pressed. uri=https://zoom.example/closedcaption",
        "[ZoomManager.setUri] success. response=42",
        "[DialogConfig.setEventHandlers] Zoom API halt button pressed.",
        "[ZoomManager.setUri] disabled",
      ]),
    );
    expect(logs.filter((l) => l.includes(TOKEN))).toEqual([]);
    // Halt stays on the page: the host is not asked again.
    expect((await fakeHostState(page)).calls.filter((c) => c.cmd === "set_zoom_api")).toHaveLength(1);
    await page.context().close();
  });

  it("show a refused Set in the error box and leave the controls for another try", async () => {
    const page = await openAndSet();
    await answerHeld(page, "set_zoom_api", { err: "404 Not Found" });
    await waitForResult(page, "Error");
    expect(await controls(page)).toEqual({ fieldEnabled: true, setEnabled: true, haltEnabled: false, result: "Error" });
    const boxes = (await fakeHostState(page)).calls.filter((c) => c.cmd === "dialog.message");
    expect(boxes).toEqual([
      {
        cmd: "dialog.message",
        args: {
          message: "Setting Zoom API failed\n\n[setZoomAPI] failed : 404 Not Found",
          title: "Error",
          kind: "error",
          ok_label: "OK",
        },
      },
    ]);
    // Typing again takes the old outcome away.
    await page.locator("#config-misc-zoom-api").press("End");
    await page.keyboard.type("&x=1");
    expect((await controls(page)).result).toBe("");
    await page.context().close();
  });
});
