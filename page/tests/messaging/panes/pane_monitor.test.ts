import { beforeEach, describe, expect, it } from "vitest";
import {
  longestFittingTailStart,
  MAX_TAIL_PROBES,
  PaneMonitor,
  settleTailStart,
  type MemberRecord,
} from "../../../scripts/messaging/panes/pane_monitor";
import { PftMonitorLink, type PftMonitorRecord } from "../../../scripts/messaging/native/pft_monitor_link";

const native = (fields: Partial<MemberRecord> = {}): MemberRecord => ({
  conntype: 6633,
  ip: "10.213.0.2",
  lastUpdate: 1,
  ...fields,
});

beforeEach(() => PaneMonitor.clear());

describe("the member monitor as the receivers and senders use it", () => {
  it("keeps the merged record per address, counts, and removes a member that logs off", () => {
    expect(PaneMonitor.update(native({ name: "b", input: "typing" }), "H")).toBe("new");
    expect(PaneMonitor.update(native({ lastUpdate: 9 }), "R")).toBe("modify");
    expect(PaneMonitor.update(native({ ip: "10.213.0.3", conntype: 6722 }), "L")).toBe("new");
    PaneMonitor.increasePacketReceiveCount("10.213.0.2", 1);
    PaneMonitor.increasePacketLossCount("10.213.0.2", 2);
    PaneMonitor.increasePacketLossCount("10.213.0.99", 5);
    const clone = PaneMonitor.getMemberClone("10.213.0.2")!;
    expect(clone).toEqual({
      ...native({ name: "b", input: "typing", lastUpdate: 9 }),
      nPacketLost: 2,
      nPacketReceived: 1,
    });
    clone.name = "changed by the caller";
    expect(PaneMonitor.getMemberClone("10.213.0.2")?.name).toBe("b");
    expect(PaneMonitor.getAllIptalkMember().map((m) => m.ip)).toEqual(["10.213.0.3"]);
    expect(PaneMonitor.hasMember("10.213.0.99")).toBe(false);
    expect(PaneMonitor.remove("10.213.0.2")).toBe(true);
    expect(PaneMonitor.remove("10.213.0.2")).toBe(false);
    PaneMonitor.clear();
    expect(PaneMonitor.hasMember("10.213.0.3")).toBe(false);
  });

  it("hands the merged record of a listed member's A or B to the PFT monitor, nothing else", () => {
    const shown: PftMonitorRecord[] = [];
    const unregister = PftMonitorLink.register((r) => shown.push({ ...r }));
    PaneMonitor.update(native({ name: "b", pftAbove: "first view" }), "A"); // adds the member
    PaneMonitor.update(native({ pftAbove: "above" }), "A");
    PaneMonitor.update(native({ pftBelow: "below" }), "B");
    PaneMonitor.update(native({ input: "typing" }), "M");
    PaneMonitor.update(native({ conntype: 6722, pftAbove: "iptalk" }), "A"); // ignored from a native member
    PaneMonitor.update(native({ conntype: 6722, pftAbove: "taken over" }), "L"); // changes the protocol
    unregister();
    PaneMonitor.update(native({ conntype: 6722, pftBelow: "after" }), "B");
    expect(shown.map(({ name, pftAbove, pftBelow }) => ({ name, pftAbove, pftBelow }))).toEqual([
      { name: "b", pftAbove: "above", pftBelow: undefined },
      { name: "b", pftAbove: "above", pftBelow: "below" },
    ]);
  });
});

describe("the longest tail of an input that fits its column", () => {
  // Widths by character: "W" 20 px, anything else 10 px.
  const widthOf = (text: string) => [...text].reduce((w, c) => w + (c === "W" ? 20 : 10), 0);
  function search(text: string, available: number) {
    const measured: string[] = [];
    const start = longestFittingTailStart(text, available, (part) => {
      measured.push(part);
      return widthOf(part);
    });
    return { start, measured };
  }

  it.each([
    ["any text in a column of no width", "abcdef", 0, 0],
    ["a text that fits whole", "abcdef", 60, 0],
    ["the empty text", "", 100, 0],
    ["a text twice as wide as the column", "abcdefghij", 50, 5],
    ["wide characters at the end", "abcdefWW", 45, 6],
    ["a text whose last character alone is too wide", "abcW", 15, 3],
    ["a text ending in a surrogate pair", "abcdef\u{20B9F}", 25, 5],
  ])("starts %s at the right place", (_name, text, available, start) => {
    const result = search(text, available);
    expect(result.start).toBe(start);
    expect(result.measured.length).toBeLessThanOrEqual(MAX_TAIL_PROBES + 1);
  });

  it("finds the exact start in a huge text with at most ten probes over a short piece of it", () => {
    const text = "x".repeat(100_000) + "end";
    const { start, measured } = search(text, 405);
    expect(start).toBe(text.length - 40);
    expect(measured.length).toBeLessThanOrEqual(MAX_TAIL_PROBES + 1);
    expect(Math.max(...measured.map((m) => m.length))).toBeLessThanOrEqual(405);
  });

  // The text as laid out is wider or narrower than its characters' widths
  // added up (kerning, joined forms): 2 px more or less a pair of letters.
  it.each([
    ["wider than estimated", 2, "abcdefghij", 50, 6],
    ["narrower than estimated", -5, "abcdefghij", 50, 4],
    ["narrower, ending in surrogate pairs", -5, "ab\u{20B9F}\u{20B9F}\u{20B9F}\u{20B9F}", 34, 2],
  ])("settles the estimated start to the measured text when it is %s", (_name, perPair, text, available, start) => {
    const laidOut = (part: string) => widthOf(part) + perPair * Math.floor([...part].length / 2);
    const estimated = longestFittingTailStart(text, available, widthOf);
    const settled = settleTailStart(text, available, estimated, laidOut);
    expect(settled).toBe(start);
    expect(laidOut(text.slice(settled))).toBeLessThanOrEqual(available);
  });

  it("never starts with the second half of a surrogate pair", () => {
    // "𠮟" is two code units and measures 10 px here.
    const text = "\u{20B9F}".repeat(50);
    for (const available of [15, 25, 35, 95, 205]) {
      const { start } = search(text, available);
      expect(text.charCodeAt(start) >= 0xdc00 && text.charCodeAt(start) <= 0xdfff).toBe(false);
      expect(widthOf(text.slice(start))).toBeLessThanOrEqual(available);
    }
  });
});
