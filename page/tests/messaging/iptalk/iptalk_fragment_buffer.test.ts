import { describe, expect, it } from "vitest";
import { IptalkFragmentBuffer } from "../../../scripts/messaging/iptalk/iptalk_fragment_buffer";

function makeBuffer(): { buffer: IptalkFragmentBuffer; clock: { now: number } } {
  const clock = { now: 1_000_000 };
  return { buffer: new IptalkFragmentBuffer(() => clock.now), clock };
}

describe("the line buffer of IPtalk senders", () => {
  // Lines added at the given ms after the first, and the text gathered.
  it.each([
    ["starts with the first line", [[0, "a"]], "a"],
    [
      "appends a line that follows within a second",
      [
        [0, "a"],
        [999, "b"],
      ],
      "a\nb",
    ],
    [
      "measures each pause from the last line",
      [
        [0, "a"],
        [900, "b"],
        [1800, "c"],
      ],
      "a\nb\nc",
    ],
    [
      "starts afresh after a pause of one second",
      [
        [0, "a"],
        [1000, "b"],
      ],
      "b",
    ],
    [
      "starts afresh after a longer pause",
      [
        [0, "a"],
        [100, "b"],
        [5000, "c"],
        [5100, "d"],
      ],
      "c\nd",
    ],
    [
      "keeps empty lines",
      [
        [0, ""],
        [1, ""],
        [2, "x"],
      ],
      "\n\nx",
    ],
  ])("%s", (_name, lines, text) => {
    const { buffer, clock } = makeBuffer();
    const start = clock.now;
    for (const [dt, line] of lines as [number, string][]) {
      clock.now = start + dt;
      buffer.add("10.0.0.1", line);
    }
    expect(buffer.getText("10.0.0.1")).toBe(text);
  });

  it("keeps senders apart, and forgets a sender when asked", () => {
    const { buffer } = makeBuffer();
    buffer.add("10.0.0.1", "a");
    buffer.add("10.0.0.2", "b");
    buffer.add("10.0.0.1", "c");
    buffer.remove("10.0.0.2");
    expect([buffer.getText("10.0.0.1"), buffer.getText("10.0.0.2")]).toEqual(["a\nc", undefined]);
  });

  it("stays bounded against a sender that never ends its text", () => {
    const { buffer } = makeBuffer();
    const line = "x".repeat(10_000);
    for (let i = 0; i < 100; i++) buffer.add("10.0.0.1", line);
    const text = buffer.getText("10.0.0.1")!;
    expect(text.length).toBeLessThanOrEqual(IptalkFragmentBuffer.MAX_TEXT_LENGTH);
    expect(text.startsWith(line + "\n" + line)).toBe(true);
  });

  it("stays bounded against many senders, forgetting the one heard from longest ago", () => {
    const { buffer, clock } = makeBuffer();
    buffer.add("10.0.0.0", "first");
    for (let i = 1; i <= IptalkFragmentBuffer.MAX_SENDERS; i++) {
      clock.now += 1;
      if (i === 100) buffer.add("10.0.0.0", "again");
      buffer.add(`10.0.${Math.floor(i / 250) + 1}.${i % 250}`, "line");
    }
    expect(buffer.getText("10.0.0.0")).toBe("first\nagain");
    expect(buffer.getText("10.0.1.1")).toBeUndefined();
  });

  it("keeps all its senders' texts within a bound, forgetting those heard from longest ago", () => {
    const { buffer, clock } = makeBuffer();
    const line = "x".repeat(10_000);
    const senders = Array.from({ length: 40 }, (_, i) => `10.0.0.${i + 1}`);
    for (const sender of senders) {
      for (let i = 0; i < 15; i++) {
        clock.now += 1;
        buffer.add(sender, line);
      }
    }
    const kept = senders.map((s) => buffer.getText(s)?.length ?? 0);
    expect(kept.reduce((a, b) => a + b, 0)).toBeLessThanOrEqual(IptalkFragmentBuffer.MAX_TOTAL_LENGTH);
    expect(kept.at(-1)).toBe(15 * line.length + 14);
    expect(kept[0]).toBe(0);
  });
});
