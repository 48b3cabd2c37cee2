import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Log } from "../../../scripts/frame/log";
import { Counters } from "../../../scripts/messaging/native/counters";
import type { EstimateData } from "../../../scripts/messaging/net/estimate_data";
import type { ContentsUpdateResult } from "../../../scripts/messaging/net/main_display";
import { MAX_DATAGRAM_UNITS, parseDatagram } from "../../../scripts/messaging/native/native_datagram";
import { TavuroManager } from "../../../scripts/messaging/native/tavuro_manager";
import { at, makeConfig, makeFakePeers, nativeRecord, packet, type FakePeers } from "./native_fixtures";

const config = makeConfig("192.168.1.10", "B", "taker1");
const NOW = "05000000"; // the fake clock's time of day
const ZW = "\u200B";

let fake: FakePeers;
let restore: () => void;

beforeEach(() => {
  fake = makeFakePeers();
  restore = TavuroManager.peers.set(fake);
});
afterEach(() => {
  restore();
  vi.restoreAllMocks();
});

function typesOf(texts: string[]): string[] {
  return texts.map((t) => t.charAt(9));
}

function parsedBack(text: string): { first: EstimateData; items: EstimateData[] } {
  const out = parseDatagram(packet(text, "192.168.1.10"), { channel: 2, group: "B" });
  if (out.kind !== "ok") throw new Error(`not parsed back: ${JSON.stringify(out)}`);
  return out;
}

describe("the builders", () => {
  it.each([
    ["log-in", () => TavuroManager.sendLogin(config), `B${NOW}L0012taker1`],
    ["reply", () => TavuroManager.sendResponse(config), `B${NOW}R0012taker1`],
    ["log-off", () => TavuroManager.sendLogoff(config), `B${NOW}F0000`],
  ])("send the %s as a first part alone to the card's broadcast address", async (_name, send, text) => {
    fake.displayComplements = ["c0a8010a0000000100000001D00001x"];
    expect(await send()).toEqual({ value: null });
    expect(fake.sent).toEqual([text]);
    expect(fake.calls).toEqual(["send:6633:192.168.1.255"]);
  });

  it.each([
    ["D", () => TavuroManager.sendMain(config, "hi" + ZW, at(4_000_000)), `B04000000D0006hi${ZW}`],
    ["G", () => TavuroManager.sendGross(config, "a\r\nb", at(4_000_000)), "B04000000G0008a\r\nb"],
    [
      "U",
      () => TavuroManager.sendUndo(config, "00000042,B,-,192.168.1.10", at(4_000_000)),
      "B04000000U005000000042,B,-,192.168.1.10",
    ],
    ["E", () => TavuroManager.sendErase(config, at(4_000_000)), "B04000000E0000"],
  ])("send a %s at the given time with the display list", async (_name, send, first) => {
    fake.displayComplements = ["one", "two"];
    fake.chatComplements = ["chat"];
    await send();
    expect(fake.sent).toEqual([first + "\none\ntwo"]);
  });

  it("sends a C with the chat list", async () => {
    fake.displayComplements = ["one"];
    fake.chatComplements = ["chat"];
    await TavuroManager.sendChat(config, "taker1 : hi", at(4_000_000));
    expect(fake.sent).toEqual(["B04000000C0022taker1 : hi\nchat"]);
  });

  it("stamps every own message past the last one, also when the clock stands still or goes back", async () => {
    const sendTimes = () => fake.sent.map((t) => Number(t.slice(1, 9)));
    await TavuroManager.sendLogin(config);
    await TavuroManager.sendMonitor(config, "a");
    // An H and an M: the heartbeat goes on in step for the tests after this.
    await TavuroManager.sendHeartbeat(config);
    await TavuroManager.sendHeartbeat(config);
    await TavuroManager.sendPftmon(config, "above", "below");
    // Three reserved for the pieces of a split caption.
    expect(TavuroManager.takeSendTime(3)).toBe(at(5_000_006));
    fake.clock -= 60_000;
    await TavuroManager.sendResponse(config);
    expect(sendTimes()).toEqual([5_000_000, 5_000_001, 5_000_002, 5_000_003, 5_000_004, 5_000_005, 5_000_009]);
    fake.clock += 120_000;
    expect(TavuroManager.takeSendTime()).toBe(fake.clock);
  });

  it("stops assembling at the first history item that does not fit, even if a later one would", async () => {
    fake.displayComplements = ["x".repeat(40), "y"];
    await TavuroManager.sendMain(config, "d".repeat(686), at(1));
    expect(fake.sent[0]!.length).toBe(700);
  });

  it("puts the display list into two of every three chooser calls and the chat list into the third", async () => {
    fake.displayComplements = ["disp"];
    fake.chatComplements = ["chat"];
    for (let i = 0; i < 6; i++) await TavuroManager.sendMonitor(config, "typing");
    const lists = fake.sent.map((t) => t.split("\n")[1]);
    expect(lists.slice(0, 3).sort()).toEqual(["chat", "disp", "disp"]);
    expect(lists.slice(3)).toEqual(lists.slice(0, 3));
  });

  it("alternates the heartbeat H, M, H, M; typed monitors do not move it", async () => {
    fake.input = "typing";
    for (let i = 0; i < 4; i++) {
      await TavuroManager.sendHeartbeat(config);
      await TavuroManager.sendMonitor(config, "typed");
    }
    expect(typesOf(fake.sent)).toEqual(["H", "M", "M", "M", "H", "M", "M", "M"]);
    const h = parsedBack(fake.sent[0]!);
    expect(h.first.content).toBe("taker1");
    expect(h.items[0]).toMatchObject({ contentType: "M", content: "typing", addressOriginal: "192.168.1.10", flag: 0 });
    expect(parsedBack(fake.sent[2]!).first.content).toBe("typing");
  });

  it("sends A then B, each carrying the other, with one chooser call for the pair", async () => {
    const history = nativeRecord({ content: "h" }).complement;
    fake.displayComplements = [history];
    fake.chatComplements = [history];
    await TavuroManager.sendPftmon(config, "l1\r\nl2", "caret\r\nbelow");
    expect(typesOf(fake.sent)).toEqual(["A", "B"]);
    const a = parsedBack(fake.sent[0]!);
    const b = parsedBack(fake.sent[1]!);
    expect(a.first.content).toBe("l1\r\nl2\r\n");
    expect(b.first.content).toBe("caret\r\nbelow\r\n\r\n");
    expect(a.items[0]).toMatchObject({ contentType: "B", content: "caret\nbelow\n\n" });
    expect(b.items[0]).toMatchObject({ contentType: "A", content: "l1\nl2\n" });
    expect(a.items.map((r) => r.content)).toEqual(["caret\nbelow\n\n", "h"]);
    expect(b.items.map((r) => r.content)).toEqual(["l1\nl2\n", "h"]);
  });

  it("sends an empty A body when nothing lies above the caret", async () => {
    await TavuroManager.sendPftmon(config, "", "only");
    expect(fake.sent[0]!.slice(0, 14)).toBe(`B${NOW}A0000`);
  });

  it("does not send B when A failed, and returns A's error", async () => {
    const logged = vi.spyOn(Log, "e").mockImplementation(() => undefined);
    fake.rejectWith = "TavuroSocket::send|NotFound|no socket for conntype 6633";
    const result = await TavuroManager.sendPftmon(config, "a", "b");
    expect(result).toEqual({
      error: { origin: "TavuroSocket::send", category: "NotFound", message: "no socket for conntype 6633" },
    });
    expect(fake.sent).toEqual([]);
    expect(logged).toHaveBeenCalledWith("TavuroSocket::send|NotFound|no socket for conntype 6633");
  });

  it.each([
    ["a native record", 6633, "192.168.1.20", "00001234,B,-,192.168.1.20"],
    ["an IPtalk record", 6722, "192.168.1.40", "00001234,B,i,192.168.1.40"],
  ])("names %s in an undo body", (_name, memberType, address, body) => {
    expect(TavuroManager.makeUndoBody(nativeRecord({ memberType, address, sentTime: 1234 }))).toBe(body);
  });
});

describe("the builders never send an empty or oversized datagram", () => {
  function expectAllFit(): void {
    expect(fake.sent.length).toBeGreaterThan(0);
    for (const text of fake.sent) {
      expect(text.length).toBeGreaterThan(0);
      expect(text.length).toBeLessThanOrEqual(MAX_DATAGRAM_UNITS);
    }
  }

  it.each([
    ["a long input", () => TavuroManager.sendMonitor(config, "m".repeat(3000))],
    ["a long PFT view", () => TavuroManager.sendPftmon(config, "a".repeat(3000), Array(500).fill("b").join("\r\n"))],
    ["a log-in under a long name", () => TavuroManager.sendLogin({ ...config, userName: "n".repeat(3000) })],
    ["a reply under a long name", () => TavuroManager.sendResponse({ ...config, userName: "n".repeat(3000) })],
    ["a heartbeat under a long name", () => TavuroManager.sendHeartbeat({ ...config, userName: "n".repeat(3000) })],
  ])("fits %s", async (_name, send) => {
    fake.input = "i".repeat(3000);
    expect(await send()).toEqual({ value: null });
    expectAllFit();
  });

  it("refuses a caption body that the network manager did not split", async () => {
    vi.spyOn(Log, "e").mockImplementation(() => undefined);
    const result = await TavuroManager.sendMain(config, "x".repeat(722), at(1));
    expect(result.error).toMatchObject({ origin: "TavuroManager.sendNative", category: "InvalidInput" });
    expect(fake.sent).toEqual([]);
  });

  it.each([
    ["empty", ""],
    ["oversized", "B".repeat(736)],
  ])("refuses to send an %s text and reports it", async (_name, text) => {
    vi.spyOn(Log, "e").mockImplementation(() => undefined);
    const result = await TavuroManager.sendNative(config, text);
    expect(result.error).toMatchObject({ origin: "TavuroManager.sendNative", category: "InvalidInput" });
    expect(fake.sent).toEqual([]);
  });
});

describe("the reception", () => {
  const SENDER = "192.168.1.20";
  const SENDER_HEX = "c0a80114";
  // A history item as a sender writes it.
  const item = (hex: string, sent: string, relay: string, type: string, flag: string, body: string) =>
    "\n" + hex + sent + relay + type + flag + String(body.length).padStart(4, "0") + body;
  // Result words per record content.
  const answerBy = (table: Record<string, ContentsUpdateResult>) => (records: EstimateData[]) =>
    records.map((r) => table[r.content] ?? "found");

  function infoLines(spy: { mock: { calls: unknown[][] } }): string[] {
    return spy.mock.calls.map((c) => String(c[0]));
  }

  it("takes a D received without loss as one receipt, with no loss", async () => {
    const info = vi.spyOn(Log, "i");
    fake.mainResults = () => ["added", "found"];
    await TavuroManager.receive(
      packet("B00001000D0006now" + item(SENDER_HEX, "00001000", "00001000", "D", "0", "now")),
      config,
    );
    expect(fake.mainBatches[0]!.map((r) => r.content)).toEqual(["now", "now"]);
    expect(fake.calls).toEqual(["update:D", `received:${SENDER}:1`]);
    expect(info).not.toHaveBeenCalled();
  });

  it("counts a lost D that a later D carries as one loss and logs the datagram", async () => {
    const info = vi.spyOn(Log, "i").mockImplementation(() => undefined);
    fake.mainResults = answerBy({ lost: "inserted", now: "added" });
    const text =
      "B00002000D0006now" +
      item(SENDER_HEX, "00002000", "00002000", "D", "0", "now") +
      item(SENDER_HEX, "00001000", "00001000", "D", "0", "lost");
    await TavuroManager.receive(packet(text), config);
    expect(fake.mainBatches[0]!.map((r) => r.content)).toEqual(["lost", "now", "now"]);
    expect(fake.calls).toEqual(["update:D", `received:${SENDER}:1`, `lost:${SENDER}:1`]);
    expect(infoLines(info)).toEqual([
      `TavuroCommon.receive(main) : 1 packet lost(s) found from[${SENDER}] type[6633] message[${text}]`,
    ]);
  });

  it("does not count the undone record that a U carries first", async () => {
    fake.mainResults = () => ["undoed", "ignored"];
    await TavuroManager.receive(
      packet("B00003000U005000001000,B,-,192.168.1.20" + item(SENDER_HEX, "00001000", "00001000", "D", "1", "gone")),
      config,
    );
    expect(fake.calls).toEqual(["update:U", `received:${SENDER}:1`]);
  });

  it("counts the second of two undos in a row through the record it carries next", async () => {
    fake.mainResults = answerBy({ first: "found", second: "undoed" });
    const text =
      "B00004000U005000001000,B,-,192.168.1.20" +
      item(SENDER_HEX, "00002000", "00002000", "D", "1", "first") +
      item(SENDER_HEX, "00001000", "00001000", "D", "1", "second");
    await TavuroManager.receive(packet(text), config);
    expect(fake.calls).toEqual(["update:U", `received:${SENDER}:1`, `lost:${SENDER}:1`]);
  });

  it.each([
    ["an L from a listed member", "L", "modify", true],
    ["an R from a new member", "R", "new", true],
    ["an R from a listed member", "R", "modify", false],
    ["an H from a member taken over from IPtalk", "H", "change-type", true],
    ["an M from a listed member", "M", "skip", false],
  ])("answers %s with an R: %s", async (_name, type, answer, replies) => {
    fake.memberAnswer = answer as FakePeers["memberAnswer"];
    await TavuroManager.receive(packet(`B00001000${type}0004ab`), config);
    expect(fake.sent).toEqual(replies ? [`B${NOW}R0012taker1`] : []);
    expect(fake.calls[0]).toBe(`update:${type}`);
  });

  it("answers a flood of log-ins from one sender once at once and once at the end of each second", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    try {
      fake.memberAnswer = "modify";
      for (let i = 0; i < 500; i += 1) await TavuroManager.receive(packet("B00001000L0004ab"), config);
      await TavuroManager.receive({ ...packet("B00001000L0004ab"), sender_ip: "192.168.1.21" }, config);
      // The two senders' answers; the 499 repeats wait for one more.
      expect(fake.sent.map((t) => t.slice(9))).toEqual(["R0012taker1", "R0012taker1"]);
      await vi.advanceTimersByTimeAsync(1000);
      expect(fake.sent.map((t) => t.slice(9))).toEqual(["R0012taker1", "R0012taker1", "R0012taker1"]);
      await vi.advanceTimersByTimeAsync(1000);
      expect(fake.sent).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it("removes a member that logs off, without a reply", async () => {
    fake.memberAnswer = "new";
    await TavuroManager.receive(packet("B00001000F0000"), config);
    expect(fake.calls).toEqual([`remove:${SENDER}`]);
    expect(fake.sent).toEqual([]);
  });

  it.each([
    [
      "an H: the name from its body, the input from its M item",
      "B00001000H0004me" + item(SENDER_HEX, "00001000", "00001000", "M", "0", "typing"),
      { name: "me", input: "typing" },
    ],
    ["an M: the input only", "B00001000M0004ab", { input: "ab" }],
    ["an R: neither", "B00001000R0004me", {}],
    [
      "an A: the text above less one line end",
      "B00001000A0016l1\r\nl2\r\n" + item(SENDER_HEX, "00001000", "00001000", "B", "0", "c\r\n\r\n"),
      { pftAbove: "l1\r\nl2", pftBelow: "c\n" },
    ],
  ])("enters the member of %s", async (_name, text, fields) => {
    await TavuroManager.receive(packet(text, SENDER, at(7_000)), config);
    expect(fake.updates[0]!.record).toEqual({
      conntype: 6633,
      ip: SENDER,
      group: "B",
      lastUpdate: at(7_000),
      ...fields,
    });
  });

  it.each([
    [
      "a history item of the local chat-system type",
      "B00001000D0002a" + item(SENDER_HEX, "00000001", "00000001", "c", "0", "x"),
    ],
    ["a first part of another group", "Q00001000D0002a"],
  ])("drops %s without a log line or any call", async (_name, text) => {
    const warn = vi.spyOn(Log, "w");
    const warnRepeating = vi.spyOn(Log, "wRepeating");
    await TavuroManager.receive(packet(text), config);
    expect(fake.calls).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
    expect(warnRepeating).not.toHaveBeenCalled();
  });

  it("warns about an empty datagram from another member and changes nothing", async () => {
    const warnings: string[] = [];
    vi.spyOn(Log, "wRepeating").mockImplementation((_kind, from, text) => void warnings.push(`${from}: ${text()}`));
    await TavuroManager.receive(packet(""), config);
    expect(warnings).toEqual([
      `${packet("").sender_ip}: origin:TavuroManager.get1st, category:InvalidInput, message:invalid format : 1st header`,
    ]);
    expect(fake.calls).toEqual([]);
  });

  it("hands every datagram's display items over, also none", async () => {
    await TavuroManager.receive(packet("B00001000M0002a"), config);
    expect(fake.mainBatches).toEqual([[]]);
  });

  it("estimates a relayed item's receipt across the relaying member's fall-back", async () => {
    const arrival = at(40_000_000);
    await TavuroManager.receive(
      packet("B13604000D0002a" + item(SENDER_HEX, "99998000", "99999000", "D", "0", "old"), SENDER, arrival),
      config,
    );
    expect(fake.mainBatches[0]![0]!.estimatedRecvMsec).toBe(arrival - 5_000);
  });

  it("counts chat items that filled a gap, the C's own line aside", async () => {
    const info = vi.spyOn(Log, "i").mockImplementation(() => undefined);
    fake.chatResult = () => "added";
    await TavuroManager.receive(
      packet("B00002000C0004hi" + item(SENDER_HEX, "00001000", "00001000", "C", "0", "lost")),
      config,
    );
    expect(fake.chatRecords.map((r) => r.content)).toEqual(["lost", "hi"]);
    expect(fake.calls).toEqual(["update:C", `received:${SENDER}:1`, `lost:${SENDER}:1`]);
    expect(infoLines(info)).toEqual([`TavuroCommon.receive(chat) : 1 packet lost(s) found from ${SENDER}`]);
  });

  it("updates the member before it replies, and replies before the display hand-over", async () => {
    fake.memberAnswer = "new";
    const order: string[] = [];
    fake.main.noticeMainMessages = (records) => {
      order.push(`main:${fake.sent.length}`);
      return records.map(() => "added");
    };
    await TavuroManager.receive(packet("B00001000D0002a"), config);
    expect(fake.calls.slice(0, 2)).toEqual(["update:D", "send:6633:192.168.1.255"]);
    expect(order).toEqual(["main:1"]);
  });
});

describe("Counters", () => {
  it("counts each name on its own from 0", () => {
    const c = new Counters();
    expect([c.getIncrementalCounter("a"), c.getIncrementalCounter("a"), c.getIncrementalCounter("b")]).toEqual([
      0, 1, 0,
    ]);
  });

  it("makes the chat list due on the 3rd, 6th ... chooser call", () => {
    const c = new Counters();
    expect(Array.from({ length: 7 }, () => c.isChatComplementNow())).toEqual([
      false,
      false,
      true,
      false,
      false,
      true,
      false,
    ]);
  });
});
