// Long captions as they travelled between two members of the real program
// (e2e/tools/capture_long_captions.mjs recorded them): one member's alone,
// then two members' at the same moment, with the input-monitor and
// heartbeat datagrams that their senders made in between. Replayed into a
// receiving member, in the order and at the moments they arrived.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import { Team } from "../team/team_fixture";

interface Captured {
  from: string;
  at: number;
  message: string;
}

const capture = JSON.parse(readFileSync(new URL("./captures/long_captions.json", import.meta.url), "utf8")) as {
  captions: string[];
  datagrams: Captured[];
};

afterEach(() => Team.stop());

describe("long captions captured on a network", () => {
  it("reach a receiver without a loss counted and without a hole at any moment", async () => {
    const team = await Team.start("R");
    const r = team.member("R");
    const start = Date.now();
    for (const [i, d] of capture.datagrams.entries()) {
      team.tick(start + d.at - Date.now());
      await team.receiveFrom(d.from, d.message);
      const step = `after datagram ${i} (${d.message.slice(0, 14)} from ${d.from})`;
      expect(Object.fromEntries(r.lost), step).toEqual({});
      // What shows of a caption is its beginning: the pieces arrived so far
      // run on from the first, none missing between them.
      for (const shown of r.paragraphs()) {
        expect(
          capture.captions.some((c) => c.startsWith(shown)),
          `${step}: ${JSON.stringify(shown.slice(0, 30))}… (${shown.length}) is no caption's beginning`,
        ).toBe(true);
      }
    }
    expect([...r.paragraphs()].sort()).toEqual([...capture.captions].sort());
  });
});
