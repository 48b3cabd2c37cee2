// Two members' pages in one team: what one sends reaches the other through
// the fake hosts, so both main displays can be compared, also when a
// datagram is lost on the way.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { CaptionTest } from "./caption_entry";
import { screenshot } from "./support/browser_fixture";
import { openLoggedInTeam, useEntryFixture } from "./support/logged_in_page";
import { displayedParagraphs, waitForParagraphs } from "./support/main_display";

const SETTINGS = "/team/settings.tv2";

// In the page: the hooks of the caption test bundle.
declare function captionTest(): CaptionTest;

describe("captions between two members' pages", () => {
  const env = useEntryFixture("tests/browser/caption_entry.ts");

  // Both pages logged in on channel 1, group A; scroll steps held from
  // ending, so nothing scrolls away while it is checked.
  const openTeam = () =>
    openLoggedInTeam(env(), { settingsPath: SETTINGS, settings: { main_font_size: 12 }, animationRate: 0 });

  const send = (page: Page, text: string, continueLine: boolean) =>
    page.evaluate(([t, c]) => captionTest().sendMain(t, c), [text, continueLine] as const);
  const undo = (page: Page) => page.evaluate(() => captionTest().undo());

  it("shows a long caption in the same paragraphs on both, fills in a lost piece, and takes it back on both with one undo", async () => {
    const team = await openTeam();
    const a = team.member("A").page;
    const b = team.member("B").page;
    const lines = Array.from({ length: 30 }, (_, i) => `line ${i} `.padEnd(30, "・"));
    const caption = [...lines, "字".repeat(600)].join("\n");

    expect(await send(b, "B's open line ", true)).toBeNull();
    await team.delivered();
    // B misses the third piece of A's caption; the fourth brings it.
    const start = team.sent.length;
    team.drop = (d) => d.to.name === "B" && d.index === start + 2;
    expect(await send(a, caption, false)).toBeNull();
    await team.delivered();
    expect(team.sent.length - start).toBeGreaterThan(4);

    const expected = [["B's open line "], ...[...lines, "字".repeat(600)].map((l) => [l])];
    const shownOnA = await waitForParagraphs(
      a,
      (p) => p.map((d) => d.join("")).join("\n") === expected.map((d) => d.join("")).join("\n"),
    );
    expect(shownOnA.map((d) => d.join(""))).toEqual(expected.map((d) => d.join("")));
    expect(await waitForParagraphs(b, (p) => JSON.stringify(p) === JSON.stringify(shownOnA))).toEqual(shownOnA);
    await screenshot(b, "team_captions.png");

    team.drop = () => false;
    expect(await undo(a)).toBe(caption.replace(/\n/g, "\r\n"));
    await team.delivered();
    expect(await displayedParagraphs(a)).toEqual([["B's open line "]]);
    expect(await waitForParagraphs(b, (p) => p.length === 1)).toEqual([["B's open line "]]);

    expect(await send(a, "after", false)).toBeNull();
    await team.delivered();
    expect(await waitForParagraphs(b, (p) => p.length === 2)).toEqual([["B's open line "], ["after"]]);
    await team.close();
    // Two pages open one after the other: more than the usual bound.
  });
});
