import { describe, expect, it } from "vitest";
import { utf8Length } from "../../../scripts/frame/session_log";
import { ChatList, rowsOfLogText } from "../../../scripts/messaging/panes/chat_list";
import { EstimateData, type EstimateSource } from "../../../scripts/messaging/net/estimate_data";
import { SessionConfig } from "../../../scripts/messaging/net/session_config";
import { at, historyRecord, nativeRecord } from "../native/native_fixtures";

const B = "192.168.1.20";
const C = "192.168.1.30";
const IPTALK = "192.168.1.40";

// A native chat line that B sent at `sent` and that arrived `delay` ms later.
function line(sent: number, content = `line ${sent}`, delay = 5): EstimateData {
  return nativeRecord({
    contentType: "C",
    sentTime: sent,
    receivedMsec: at(sent + delay),
    content,
    length: content.length,
  });
}

// B's line of `sent`, as a history item that C relayed in a datagram C sent
// at `relayedAt`, arriving `delay` ms later.
function relayed(sent: number, relayedAt: number, delay = 5, content = `line ${sent}`): EstimateData {
  return historyRecord({
    address: C,
    addressOriginal: B,
    sentTimeOriginal: sent,
    receivedTimeOriginal: sent + 3,
    sentTime: relayedAt,
    receivedMsec: at(relayedAt + delay),
    contentType: "C",
    content,
    length: content.length,
  });
}

function iptalkLine(arrival: number, content: string): EstimateData {
  const source: EstimateSource = {
    address: IPTALK,
    receivedMsec: at(arrival),
    channel: 2,
    group: "B",
    sentTime: arrival,
    memberType: 6722,
    contentType: "C",
    flag: 0,
    length: content.length,
    content,
  };
  return EstimateData.toEstimate(source);
}

function systemLine(time: number, text: string): EstimateData {
  return EstimateData.makeDataForEstimateOnSend(text, SessionConfig.makeOfflineConfig(), at(time), "c", 0);
}

// A list holding B's lines sent at these times, in this order, not logged in.
function listOf(...sent: number[]): ChatList {
  const list = new ChatList();
  for (const t of sent) expect(list.notice(line(t), undefined)).toBe("added");
  return list;
}

const contents = (list: ChatList) =>
  list
    .logText()
    .split("\n")
    .slice(0, -1)
    .map((row) => row.slice(11));

describe("entering a chat line", () => {
  it.each([
    ["the first line, however old", listOf(), line(10), undefined, "added"],
    ["a newer line", listOf(1000, 2000), line(3000), undefined, "added"],
    ["a line estimated at the same time as the newest", listOf(1000), line(995, "same moment", 10), undefined, "added"],
    ["a line received before the log-in", listOf(), line(1000), at(2000), "dismissed"],
    ["a line received after the log-in", listOf(), line(3000), at(2000), "added"],
    ["the same line again", listOf(1000, 2000), line(1000), undefined, "found"],
    ["the same line again, relayed by another member", listOf(1000, 2000), relayed(1000, 2500), undefined, "found"],
    ["a line older than every line in the list", listOf(1000, 2000), line(500), undefined, "too-old"],
    ["a line older than some lines of the list only", listOf(1000, 3000), line(2000), undefined, "added"],
  ])("%s is %s", (_case, list, record, login, expected) => {
    const before = list.length;
    expect(list.notice(record, login)).toBe(expected);
    expect(list.length).toBe(expected === "added" ? before + 1 : before);
  });

  it("searches only the last 30 lines: older ones neither make a copy found nor a line accepted", () => {
    const list = listOf(...Array.from({ length: 31 }, (_, i) => 1000 + i * 1000));
    // Line 1000 now lies beyond the search, and every searched line is later.
    expect(list.notice(line(1000), undefined)).toBe("too-old");
    expect(list.notice(line(1500), undefined)).toBe("too-old");
    expect(list.notice(line(2500), undefined)).toBe("added");
  });

  it("puts a line taken late from a history item at the end, not at its time", () => {
    const list = listOf(1000, 3000);
    expect(list.notice(relayed(2000, 4000, 5, "late"), undefined)).toBe("added");
    expect(contents(list)).toEqual(["line 1000", "line 3000", "late"]);
  });

  it("fills in a piece of a split line from the next piece, which arrived in the same millisecond as the ones before", () => {
    // B sent four pieces at 1000..1003 (its own clock) in one moment; all
    // arrived at 1010. The one of 1002 was lost and came as a history item
    // of the piece of 1003, so it is estimated at 1010 - 1 ms.
    const list = new ChatList();
    for (const t of [1000, 1001]) expect(list.notice(line(t, `piece ${t}`, 1010 - t), undefined)).toBe("added");
    const lost = historyRecord({
      address: B,
      sentTimeOriginal: 1002,
      receivedTimeOriginal: 1002,
      sentTime: 1003,
      receivedMsec: at(1010),
      contentType: "C",
      content: "piece 1002",
    });
    expect(list.notice(lost, undefined)).toBe("added");
    expect(list.notice(line(1003, "piece 1003", 7), undefined)).toBe("added");
    expect(contents(list)).toEqual(["piece 1000", "piece 1001", "piece 1002", "piece 1003"]);
  });

  it("takes two lines of one IPtalk member handed over in the same millisecond as two lines", () => {
    const list = listOf(1000);
    expect(list.notice(iptalkLine(2000, "first"), undefined)).toBe("added");
    expect(list.notice(iptalkLine(2000, "second"), undefined)).toBe("added");
    expect(contents(list)).toEqual(["line 1000", "first", "second"]);
  });
});

describe("history items of the chat", () => {
  it("are the last n native lines since the log-in, newest first, without IPtalk and system lines", () => {
    const list = new ChatList();
    const login = at(1000);
    for (const r of [line(500), line(2000), line(3000)]) list.notice(r, undefined);
    list.notice(iptalkLine(3500, "iptalk"), login);
    list.addSystem(systemLine(3600, "Zoom error 500"));
    list.notice(line(4000), login);
    expect(list.complements(5, login)).toEqual([line(4000), line(3000), line(2000)].map((r) => r.complement));
    expect(list.complements(2, login)).toEqual([line(4000), line(3000)].map((r) => r.complement));
    // The first line from before the log-in ends the walk.
    expect(list.complements(5, at(2500))).toEqual([line(4000), line(3000)].map((r) => r.complement));
  });

  it("are none while not logged in, or when there is no native line", () => {
    expect(listOf(1000).complements(5, undefined)).toEqual([]);
    const list = new ChatList();
    list.addSystem(systemLine(1000, "Zoom error"));
    list.notice(iptalkLine(2000, "iptalk"), at(0));
    expect(list.complements(5, at(0))).toEqual([]);
  });
});

describe("the chat log text", () => {
  it("is empty for an empty chat", () => {
    expect(new ChatList("\r\n").logText()).toBe("");
  });

  it("writes each line with the local time it was received, in the order accepted, system lines included", () => {
    const list = new ChatList("\r\n");
    const time = (h: number, m: number, s: number, ms: number) => new Date(2026, 11, 15, h, m, s, ms).getTime();
    const own = nativeRecord({ contentType: "C", receivedMsec: time(9, 5, 7, 45), content: "me : hello" });
    const system = EstimateData.makeDataForEstimateOnSend(
      "Zoom error 401",
      SessionConfig.makeOfflineConfig(),
      time(14, 3, 0, 999),
      "c",
      0,
    );
    list.notice(own, undefined);
    list.addSystem(system);
    expect(list.logText()).toBe("090507.045 me : hello\r\n140300.999 Zoom error 401\r\n");
  });
});

describe("the chat log file's rows", () => {
  it("places each row after the bytes of those before it and hands the file each row once", () => {
    const list = listOf(1000);
    list.notice(line(2000, "字幕"), undefined);
    const first = list.changes()!;
    expect(first).toMatchObject({ at: 0, text: list.logText() });
    expect(list.rowsAfter(0, 9).map((r) => [r.start, r.end])).toEqual([
      [0, 21],
      [21, 39],
    ]);
    list.notice(line(3000), undefined);
    // Written while a line came: only what was handed over is done.
    list.written(first);
    expect(list.changes()).toMatchObject({ at: 39, text: "000003.005 line 3000\n" });
    list.written(list.changes()!);
    expect(list.changes()).toBeUndefined();
    expect(list.end).toBe(60);
  });

  it("holds the last lines only, whatever arrives, and still finds copies and history items among them", () => {
    const list = new ChatList();
    const login = at(0);
    // Long lines: more text than the file's rows are held for.
    const long = (t: number) => line(t, `${"長い連絡".repeat(50)} ${t}`);
    for (let i = 0; i < 6_000; i++) list.notice(long(1000 + i), login);
    expect(list.length).toBe(6_000);
    expect(list.rowsBefore(list.end, 1_000_000).length).toBeLessThanOrEqual(500);
    expect(list.notice(long(6_999), login)).toBe("found");
    expect(list.complements(5, login)).toEqual([6_999, 6_998, 6_997, 6_996, 6_995].map((t) => long(t).complement));
    // What the file never took is held up to a limit, the newest kept.
    const pending = list.changes()!;
    expect(pending.text.length).toBeLessThanOrEqual(1 << 20);
    expect(pending.text.length).toBeGreaterThan((1 << 20) - 300);
    expect(pending.text.endsWith(" 6999\n")).toBe(true);
    expect(pending.at + utf8Length(pending.text)).toBe(list.end);
  });

  it.each([
    [
      "whole rows",
      0,
      "120000.000 a\n120001.000 b\n",
      [
        ["a", 0, 13],
        ["b", 13, 26],
      ],
    ],
    [
      "a line of a row with a line break",
      100,
      "120000.000 a\nsecond\n120001.000 b\n",
      [
        ["a\nsecond", 100, 120],
        ["b", 120, 133],
      ],
    ],
    ["the rest of a row that began earlier, left out", 50, "tail\n120001.000 b\n", [["b", 55, 68]]],
    ["nothing but such a rest", 50, "tail\n", []],
  ] as const)("reads back %s", (_name, start, text, rows) => {
    const block = rowsOfLogText({ start, end: start + utf8Length(text), text });
    expect(block.rows.map((r) => [r.content, r.start, r.end])).toEqual(rows);
  });
});
