import { describe, expect, it } from "vitest";
import {
  complementsText,
  MemberList,
  memberStateNumber,
  memberStateText,
  rowMoveItems,
  type MemberRecord,
} from "../../../scripts/messaging/net/member_list";

const native = (fields: Partial<MemberRecord> = {}): MemberRecord => ({
  conntype: 6633,
  ip: "10.213.0.2",
  lastUpdate: 1,
  ...fields,
});
const iptalk = (fields: Partial<MemberRecord> = {}): MemberRecord => native({ conntype: 6722, ...fields });

describe("the member list the reception updates", () => {
  it.each([
    ["an unknown address", [], native(), "H", "new", 6633],
    ["a listed native member", [native()], native({ lastUpdate: 2 }), "M", "modify", 6633],
    ["a listed IPtalk member", [iptalk()], iptalk({ lastUpdate: 2 }), "M", "modify", 6722],
    ["an IPtalk member now heard natively", [iptalk()], native({ lastUpdate: 2 }), "D", "change-type", 6633],
    [
      "an IPtalk log-in of a native member gone quiet",
      [native()],
      iptalk({ lastUpdate: 4001 }),
      "L",
      "change-type",
      6722,
    ],
    // A member of this program sends an IPtalk log-in beside its native one.
    [
      "an IPtalk log-in of a native member heard 3.9 s ago",
      [native()],
      iptalk({ lastUpdate: 3901 }),
      "L",
      "skip",
      6633,
    ],
    ["another IPtalk message of a native member", [native()], iptalk({ lastUpdate: 2, input: "x" }), "D", "skip", 6633],
  ])("answers %s", (_name, listed, record, type, answer, conntype) => {
    const list = new MemberList();
    for (const m of listed) list.update(m, "L");
    expect(list.update(record, type).result).toBe(answer);
    const stored = list.find("10.213.0.2")!;
    expect(stored.conntype).toBe(conntype);
    // A skipped message leaves the record as it was.
    expect(stored.lastUpdate).toBe(answer === "skip" ? 1 : record.lastUpdate);
    expect(stored.input).toBe(answer === "skip" ? undefined : record.input);
    expect(list.length).toBe(1);
  });

  it("answers a missing record with skip", () => {
    expect(new MemberList().update(undefined, "M")).toEqual({ result: "skip" });
  });

  it("keeps the old values of fields a message does not carry, and counts per member", () => {
    const list = new MemberList();
    list.update(native({ name: "b", input: "typing", group: "A" }), "H");
    list.update(native({ lastUpdate: 9, input: "" }), "M");
    expect(list.addReceived("10.213.0.2", 1)).toBe(true);
    expect(list.addLost("10.213.0.2", 2)).toBe(true);
    expect(list.addLost("10.213.0.99", 5)).toBe(false);
    expect(list.find("10.213.0.2")).toEqual({
      ...native({ name: "b", input: "", group: "A", lastUpdate: 9 }),
      nPacketLost: 2,
      nPacketReceived: 1,
    });
  });

  it("starts the counters of a member at 0 whatever the record says, and loses them when it leaves", () => {
    const list = new MemberList();
    list.update(native({ nPacketLost: 7, nPacketReceived: 7 }), "L");
    expect(list.find("10.213.0.2")).toMatchObject({ nPacketLost: 0, nPacketReceived: 0 });
    list.addLost("10.213.0.2", 3);
    expect(list.remove("10.213.0.2")).toBe(true);
    expect(list.remove("10.213.0.2")).toBe(false);
    list.update(native(), "L");
    expect(list.find("10.213.0.2")).toMatchObject({ nPacketLost: 0, nPacketReceived: 0 });
  });

  it("keeps the order of first contact, moves entries within range and lists the IPtalk members in order", () => {
    const list = new MemberList();
    for (const ip of ["10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"]) {
      list.update(ip.endsWith("2") ? native({ ip }) : iptalk({ ip }), "L");
    }
    list.update(iptalk({ ip: "10.0.0.1", lastUpdate: 5 }), "M");
    expect(list.move(3, 0)).toBe(true);
    expect(list.move(0, 4)).toBe(false);
    expect(list.move(-1, 0)).toBe(false);
    expect(list.entries().map((m) => m.ip)).toEqual(["10.0.0.4", "10.0.0.1", "10.0.0.2", "10.0.0.3"]);
    expect(list.iptalkMembers().map((m) => m.ip)).toEqual(["10.0.0.4", "10.0.0.1", "10.0.0.3"]);
  });

  it("stays bounded against many senders, making room by forgetting the one heard from longest ago", () => {
    const list = new MemberList();
    list.update(native({ ip: "10.213.0.2", name: "team-mate" }), "H");
    const fake = (i: number) => `10.99.${Math.floor(i / 250)}.${i % 250}`;
    const senders = MemberList.MAX_MEMBERS + 50;
    for (let i = 0; i < senders; i++) {
      // The team-mate's heartbeat keeps it fresh while the others come and go.
      list.update(native({ ip: "10.213.0.2", lastUpdate: 10 + 2 * i }), "H");
      expect(list.update(native({ ip: fake(i), lastUpdate: 11 + 2 * i }), "D").result).toBe("new");
    }
    expect(list.length).toBe(MemberList.MAX_MEMBERS);
    expect(list.find("10.213.0.2")?.name).toBe("team-mate");
    expect(list.find(fake(50))).toBeUndefined();
    expect(list.find(fake(51))).toBeDefined();
    expect(list.find(fake(senders - 1))).toBeDefined();
  });
});

describe("the state a member shows", () => {
  it.each([
    ["heard from just now", native(), 0, 0, "OK"],
    ["silent for 9.9 s", native(), 9_900, 0, "OK"],
    ["silent for 10 s", native(), 10_000, 10, "10"],
    ["silent for 19.9 s", native(), 19_900, 10, "10"],
    ["silent for 20 s", native(), 20_000, 20, "20"],
    ["silent for two minutes and a half", native(), 150_500, 150, "150"],
    ["stamped after now (a clock set back)", native({ lastUpdate: 60_000 }), -59_000, 0, "OK"],
    ["of IPtalk, silent for long", iptalk(), 3_600_000, -1, ""],
  ])("as a member %s", (_name, member, elapsed, state, text) => {
    const n = memberStateNumber(member, 1 + elapsed);
    expect(n).toBe(state);
    expect(memberStateText(n)).toBe(text);
  });

  it.each([
    ["a member just added", {}, "Complements:0/0"],
    ["a member with losses filled in", { nPacketLost: 2, nPacketReceived: 5 }, "Complements:2/7"],
  ])("tells the complements of %s", (_name, counts, text) => {
    expect(complementsText("Complements", native(counts))).toBe(text);
  });

  it.each([
    ["the header row", 0, 3, []],
    ["the only member row", 1, 2, []],
    ["the first member row", 1, 4, ["monitor-row-down"]],
    ["a middle member row", 2, 4, ["monitor-row-up", "monitor-row-down"]],
    ["the last member row", 3, 4, ["monitor-row-up"]],
    ["no row", -1, 4, []],
  ])("offers the row moves possible over %s", (_name, row, rowCount, items) => {
    expect(rowMoveItems(row, rowCount)).toEqual(items);
  });
});
