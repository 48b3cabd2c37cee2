// The main display's captions in the Zoom feed, in the real page against
// the fake host, which holds each post until the test answers it as the
// caption service would: a caption lost on the network and filled in from a
// later datagram goes out once, in its place, and continued lines go out as
// the display runs them on, with one kind of line break.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { answerHeld, fakeHostState } from "./support/browser_fixture";
import { waitForParagraphs } from "./support/main_display";
import { first, item, openLoggedIn, receiveNative as receive, useEntryFixture } from "./support/logged_in_page";

const B = "10.213.0.2";
const C = "10.213.0.3";
const ZW = "\u200B";
const ADDRESS = "https://zoom.example/closedcaption?id=4711&signature=t0ken";

type Hook = { __captionTest: { setZoom(uri: string): Promise<string | null> } };

async function posts(page: Page): Promise<string[]> {
  return (await fakeHostState(page)).calls
    .filter((c) => c.cmd === "send_zoom_caption")
    .map((c) => c.args.message as string);
}

describe("the Zoom feed of the main display", () => {
  const env = useEntryFixture("tests/browser/caption_entry.ts");

  async function openWithZoom(): Promise<Page> {
    const page = await openLoggedIn(env(), {
      settingsPath: "/captions/settings.tv2",
      settings: { main_font_size: 12 },
      animationRate: 0,
      host: { held: ["send_zoom_caption"] },
    });
    expect(await page.evaluate((a) => (globalThis as unknown as Hook).__captionTest.setZoom(a), ADDRESS)).toBeNull();
    return page;
  }

  // Answers the posts one by one until `count` have been made.
  async function answerPosts(page: Page, count: number): Promise<string[]> {
    for (let answered = 0; answered < count; answered++) await answerHeld(page, "send_zoom_caption", { ok: "" });
    return posts(page);
  }

  it("posts a caption filled in from a later datagram's history once, in its place", async () => {
    const page = await openWithZoom();
    await receive(page, B, first("D", 1000, "first"));
    await receive(page, C, first("D", 50_000, "second"));
    // B's "third" was lost; its next datagram but one carries it, and the
    // one after carries it again. The items' relay time is the datagram's
    // own send time: their estimated receipt is the arrival.
    await receive(page, B, first("D", 4000, "fourth"));
    await receive(
      page,
      B,
      first("D", 5000, "fifth") + item(B, 4000, 5000, "D", 0, "fourth") + item(B, 3000, 5000, "D", 0, "third"),
    );
    await receive(
      page,
      B,
      first("D", 6000, "sixth") + item(B, 5000, 6000, "D", 0, "fifth") + item(B, 3000, 6000, "D", 0, "third"),
    );
    const lines = ["first", "second", "third", "fourth", "fifth", "sixth"];
    expect(await waitForParagraphs(page, (p) => p.length === 6)).toEqual(lines.map((l) => [l]));
    // "first" went out at once; the others came during its post and wait
    // for the next one, "third" among them where the display shows it.
    expect(await answerPosts(page, 2)).toEqual(["first", lines.slice(1).join("\n")]);
    await page.context().close();
  });

  it("posts continued lines run on as the display shows them, with LF line breaks only", async () => {
    const page = await openWithZoom();
    await receive(page, B, first("D", 1000, "Good morning."));
    await receive(page, B, first("D", 2000, "Today we look " + ZW));
    await receive(page, B, first("D", 2001, "at the budget.\r\n" + ZW));
    await receive(page, B, first("D", 2002, "Questions?"));
    // A line that ends with a line break is followed by an empty paragraph.
    expect(await waitForParagraphs(page, (p) => p.length === 4)).toEqual([
      ["Good morning."],
      ["Today we look ", "at the budget."],
      [""],
      ["Questions?"],
    ]);
    const sent = await answerPosts(page, 2);
    expect(sent).toEqual(["Good morning.", "Today we look at the budget.\n\nQuestions?"]);
    expect(sent.join("")).not.toContain("\r");
    await page.context().close();
  });
});
