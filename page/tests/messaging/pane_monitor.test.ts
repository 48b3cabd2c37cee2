import { beforeEach, describe, expect, it } from "vitest";
import { PaneMonitor, type MemberRecord } from "../../scripts/messaging/pane_monitor";
import { PftMonitorLink, type PftMonitorRecord } from "../../scripts/messaging/pft_monitor_link";

const native = (fields: Partial<MemberRecord> = {}): MemberRecord => ({
  conntype: 6633,
  ip: "10.213.0.2",
  lastUpdate: 1,
  ...fields,
});

beforeEach(() => PaneMonitor.clear());

describe("the member list the reception updates", () => {
  it.each([
    ["an unknown address", [], native(), "H", "new"],
    ["a listed native member", [native()], native({ lastUpdate: 2 }), "M", "modify"],
    ["an IPtalk member now heard natively", [native({ conntype: 6722 })], native(), "D", "change-type"],
    ["an IPtalk log-in of a native member", [native()], native({ conntype: 6722 }), "L", "change-type"],
    ["another IPtalk message of a native member", [native()], native({ conntype: 6722 }), "D", "skip"],
  ])("answers %s with %s", (_name, listed, record, type, answer) => {
    for (const m of listed) PaneMonitor.update(m, "L");
    expect(PaneMonitor.update(record, type)).toBe(answer);
  });

  it("keeps the old values of fields a message does not carry, and counts per member", () => {
    PaneMonitor.update(native({ name: "b", input: "typing" }), "H");
    PaneMonitor.update(native({ lastUpdate: 9 }), "R");
    PaneMonitor.increasePacketReceiveCount("10.213.0.2", 1);
    PaneMonitor.increasePacketLossCount("10.213.0.2", 2);
    PaneMonitor.increasePacketLossCount("10.213.0.99", 5);
    expect(PaneMonitor.getMemberClone("10.213.0.2")).toEqual({
      ...native({ name: "b", input: "typing", lastUpdate: 9 }),
      nPacketLost: 2,
      nPacketReceived: 1,
    });
    expect(PaneMonitor.hasMember("10.213.0.99")).toBe(false);
  });

  it("removes a member that logs off", () => {
    PaneMonitor.update(native(), "L");
    expect(PaneMonitor.remove("10.213.0.2")).toBe(true);
    expect(PaneMonitor.remove("10.213.0.2")).toBe(false);
  });
});

describe("the pre-formatted text views of the members", () => {
  it("hands the merged record of a listed member's A or B to the PFT monitor, nothing else", () => {
    const shown: PftMonitorRecord[] = [];
    const unregister = PftMonitorLink.register((r) => shown.push({ ...r }));
    PaneMonitor.update(native({ name: "b", pftAbove: "first view" }), "A"); // adds the member
    PaneMonitor.update(native({ pftAbove: "above" }), "A");
    PaneMonitor.update(native({ pftBelow: "below" }), "B");
    PaneMonitor.update(native({ input: "typing" }), "M");
    PaneMonitor.update(native({ conntype: 6722, pftAbove: "iptalk" }), "A"); // ignored from a native member
    unregister();
    PaneMonitor.update(native({ pftBelow: "after" }), "B");
    expect(shown.map(({ name, pftAbove, pftBelow }) => ({ name, pftAbove, pftBelow }))).toEqual([
      { name: "b", pftAbove: "above", pftBelow: undefined },
      { name: "b", pftAbove: "above", pftBelow: "below" },
    ]);
  });
});
