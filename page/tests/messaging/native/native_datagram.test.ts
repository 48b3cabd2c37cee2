import { describe, expect, it } from "vitest";
import {
  chunkText,
  concatTextUntilMtu,
  fitMonitorText,
  fitName,
  fitPftAboveText,
  fitPftBelowText,
  makeFirstPartText,
  MAX_CHAT_PIECE_UNITS,
  MAX_DISPLAY_PIECE_UNITS,
  MAX_FIRST_BODY_UNITS,
  parseDatagram,
  splitChatBody,
  splitDisplayBody,
  splitGrossBody,
} from "../../../scripts/messaging/native/native_datagram";
import { paragraphsByTheMarkAlone, paragraphsOfBodies } from "../../display/paragraph_model";
import { at, packet } from "./native_fixtures";

const RECEIVER = { channel: 2, group: "B" };
const ZW = "\u200B";
const J = "\u2060";

// The history-item header: first sender, first send time, relay receive time,
// type, flag, length.
function item(hexIp: string, sent: string, relay: string, type: string, flag: string, body: string): string {
  return "\n" + hexIp + sent + relay + type + flag + String(body.length).padStart(4, "0") + body;
}

function isWellFormed(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      const d = text.charCodeAt(i + 1);
      if (!(d >= 0xdc00 && d <= 0xdfff)) return false;
      i++;
    } else if (c >= 0xdc00 && c <= 0xdfff) {
      return false;
    }
  }
  return true;
}

describe("building the first part", () => {
  it.each([
    ["D", "abc", "B12345678D0006abc"],
    ["E", "", "B12345678E0000"],
    ["F", "", "B12345678F0000"],
    ["C", "x".repeat(5000), "B12345678C10000" + "x".repeat(5000)],
  ])("writes a %s with its doubled body length", (type, body, text) => {
    expect(makeFirstPartText(type, "B", at(12_345_678), body)).toBe(text);
  });

  it("writes only the first character of the group", () => {
    expect(makeFirstPartText("H", "Zulu", at(1), "n").slice(0, 10)).toBe("Z00000001H");
  });
});

describe("assembling up to 1470 bytes", () => {
  const first = "x".repeat(700);
  it.each([
    ["everything that fits", ["a".repeat(10), "\nb", "\nc"], "a".repeat(10) + "\nb\nc"],
    ["exactly 735 code units", [first, "y".repeat(35)], first + "y".repeat(35)],
    ["not one code unit more, and nothing after it", [first, "y".repeat(36), "\nz"], first],
    ["nothing when the first piece does not fit", ["x".repeat(736), "\nz"], ""],
  ])("keeps %s", (_name, pieces, text) => {
    expect(concatTextUntilMtu(pieces)).toBe(text);
  });
});

describe("parsing a datagram", () => {
  const sent = "12345678";
  const undoneItem = item("c0a80114", "12340000", "12340100", "D", "1", "old\r\nline");

  it("reads the first part and the history items with their fields", () => {
    const text = "B" + sent + "D0006abc" + undoneItem + item("0A000001", "00000042", "00000043", "G", "0", "g\rh");
    const out = parseDatagram(packet(text, "192.168.1.20", at(20_000_000)), RECEIVER);
    expect(out.kind).toBe("ok");
    if (out.kind !== "ok") return;
    expect(out.first).toMatchObject({
      address: "192.168.1.20",
      receivedMsec: at(20_000_000),
      channel: 2,
      group: "B",
      sentTime: 12_345_678,
      memberType: 6633,
      contentType: "D",
      flag: 0,
      length: 3,
      content: "abc",
    });
    expect(out.items).toHaveLength(2);
    expect(out.items[0]).toMatchObject({
      address: "192.168.1.20",
      sentTime: 12_345_678,
      addressOriginal: "192.168.1.20",
      sentTimeOriginal: 12_340_000,
      receivedTimeOriginal: 12_340_100,
      contentType: "D",
      flag: 1,
      length: 9,
      content: "old\nline",
    });
    expect(out.items[1]).toMatchObject({ addressOriginal: "10.0.0.1", content: "g\nh", contentType: "G" });
  });

  it("keeps a first part's body exactly as received", () => {
    const out = parseDatagram(packet("B" + sent + "C0008a\r\nb"), RECEIVER);
    expect(out.kind === "ok" && out.first.content).toBe("a\r\nb");
  });

  it("reads at most ten history items and ignores what follows them", () => {
    const items = Array.from({ length: 12 }, (_, i) =>
      item("c0a80114", "0000000" + (i % 10), "00000001", "D", "0", "i"),
    );
    const out = parseDatagram(packet("B" + sent + "E0000" + items.join("")), RECEIVER);
    expect(out.kind === "ok" && out.items.length).toBe(10);
  });

  it("finds the first header after leading noise, but reads the body from character 14", () => {
    const text = "#B" + sent + "D0002" + item("c0a80114", "00000001", "00000002", "D", "0", "x");
    const out = parseDatagram(packet(text), RECEIVER);
    expect(out.kind === "ok" && [out.first.content, out.items[0]!.content]).toEqual(["2", "x"]);
  });

  it.each([
    ["an empty datagram", "", "TavuroManager.get1st", "invalid format : 1st header"],
    ["a lower-case group", "b" + sent + "D0000", "TavuroManager.get1st", "invalid format : 1st header"],
    ["a short time field", "B1234567D0000", "TavuroManager.get1st", "invalid format : 1st header"],
    [
      "a truncated first body",
      "B" + sent + "D0010abc",
      "TavuroManager.get1st",
      "invalid format : 1st body too short (message length=17 < header(14) + body(5))",
    ],
    [
      "garbage after the first part",
      "B" + sent + "D0002a" + "garbage",
      "TavuroManager.getComplement",
      "invalid format : complement header (start-index=15)",
    ],
    [
      "a truncated history item",
      "B" + sent + "D0002a" + item("c0a80114", "00000001", "00000002", "D", "0", "hello").slice(0, 34),
      "TavuroManager.getComplement",
      "invalid format : complement too short (message(49) < ix(15) + header(31) + body(5))",
    ],
    [
      "a history item with a two-digit flag",
      "B" + sent + "D0002a" + "\nc0a80114000000010000000aD100001",
      "TavuroManager.getComplement",
      "invalid format : complement header (start-index=15)",
    ],
  ])("drops %s with its warning", (_name, text, origin, message) => {
    expect(parseDatagram(packet(text), RECEIVER)).toEqual({ kind: "dropped", warning: { origin, message } });
  });

  it("drops a malformed seventh item together with the six before it", () => {
    const good = Array.from({ length: 6 }, (_, i) => item("c0a80114", "0000000" + i, "00000001", "D", "0", "ok"));
    const text = "B" + sent + "D0002a" + good.join("") + "\nbroken";
    expect(parseDatagram(packet(text), RECEIVER).kind).toBe("dropped");
  });

  it.each([
    ["another group", "C" + sent + "D0002a"],
    ["an unknown first type", "B" + sent + "Q0002a"],
    ["a received local chat-system type", "B" + sent + "c0002a"],
    ["an unknown history type", "B" + sent + "D0002a" + item("c0a80114", "00000001", "00000002", "c", "0", "x")],
  ])("drops a datagram of %s without a word", (_name, text) => {
    expect(parseDatagram(packet(text), RECEIVER)).toEqual({ kind: "dropped" });
  });
});

describe("fitting over-long bodies", () => {
  const lines = (n: number, width: number) => Array.from({ length: n }, (_, i) => String(i).padEnd(width, "x"));

  it("leaves bodies that fit as they are", () => {
    const body = "y".repeat(MAX_FIRST_BODY_UNITS);
    expect(splitDisplayBody(body)).toEqual([body]);
    expect(splitGrossBody(body)).toEqual([body]);
    expect(splitChatBody("name : ", body.slice(7))).toEqual(["name : " + body.slice(7)]);
    expect(fitName(body)).toBe(body);
  });

  // Another member's continued line, still open, before the caption.
  const OPEN = "open" + ZW;
  const few = (text: string) => Math.ceil(text.length / (MAX_DISPLAY_PIECE_UNITS - 3)) + 2;

  it.each([
    ["a continued caption", "a".repeat(2000) + ZW],
    ["a continued caption that ends its paragraph", "a".repeat(2000) + "\r\n" + ZW],
    ["a caption of many lines", lines(300, 8).join("\r\n")],
    ["a caption of one letter and 2000 line breaks", "a" + "\r\n".repeat(2000)],
    ["a caption of blank lines just before the cuts", lines(40, 214).join("\r\n\r\n\r\n")],
    ["a caption ending in blank lines", lines(60, 30).join("\r\n") + "\r\n".repeat(5)],
    ["a continued caption of emoji", "😀".repeat(1000) + ZW],
  ])("splits %s into few pieces that every member shows as the one body", (_name, body) => {
    const pieces = splitDisplayBody(body);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.length).toBeLessThanOrEqual(few(body));
    for (const piece of pieces) {
      expect(piece.length).toBeGreaterThan(0);
      expect(piece.length).toBeLessThanOrEqual(MAX_DISPLAY_PIECE_UNITS);
      expect(isWellFormed(piece)).toBe(true);
      expect(piece.endsWith(ZW)).toBe(true);
    }
    expect(paragraphsOfBodies([OPEN, ...pieces])).toEqual(paragraphsOfBodies([OPEN, body]));
    // A member that knows only the continue mark shows the same text, after
    // a paragraph that ended.
    expect(paragraphsByTheMarkAlone(["closed", ...pieces])).toEqual(paragraphsByTheMarkAlone(["closed", body]));
  });

  it("ties the pieces of a caption that stands alone together, opens its paragraph and closes it with an empty piece", () => {
    const body = "b".repeat(1000);
    const pieces = splitDisplayBody(body);
    expect(pieces[0]).toBe(ZW + "b".repeat(MAX_DISPLAY_PIECE_UNITS - 3) + J + ZW);
    expect(pieces.slice(1, -1).every((p) => p.startsWith(J) && p.endsWith(J + ZW))).toBe(true);
    expect(pieces[pieces.length - 1]).toBe(ZW);
    expect(paragraphsOfBodies(["closed", ...pieces, "next" + ZW])).toEqual(["closed", body, "next"]);
    expect(paragraphsByTheMarkAlone(["closed", ...pieces, "next" + ZW])).toEqual(["closed", body, "next"]);
  });

  it("starts a caption that stands alone after a paragraph left open with an empty line that ends that paragraph, also for a member that knows only the continue mark", () => {
    const body = "b".repeat(1000);
    const pieces = splitDisplayBody(body, true);
    expect(pieces).toEqual([ZW, ...splitDisplayBody(body)]);
    expect(paragraphsOfBodies([OPEN, ...pieces, "next" + ZW])).toEqual(["open", body, "next"]);
    expect(paragraphsByTheMarkAlone([OPEN, ...pieces, "next" + ZW])).toEqual(["open", body, "next"]);
    // A caption that continues the paragraph runs on in it, as it should.
    expect(splitDisplayBody(body + ZW, true)).toEqual(splitDisplayBody(body + ZW));
  });

  it("keeps the text's own marks at its ends from reading as those of the pieces", () => {
    const text = J + ZW + "c".repeat(1000) + J;
    const continuing = splitDisplayBody(text + ZW);
    expect(continuing[0]!.startsWith("c")).toBe(true);
    expect(continuing[continuing.length - 1]!.endsWith("c" + ZW)).toBe(true);
    const standing = splitDisplayBody(text);
    expect(standing[0]!.startsWith(ZW + J + ZW + "c")).toBe(true);
    expect(paragraphsOfBodies(standing)).toEqual(paragraphsOfBodies([J + ZW + "c".repeat(1000)]));
  });

  it("splits a gross block between lines, ties its blocks together, and cuts a line that alone is too long", () => {
    const body = [...lines(100, 20), "z".repeat(1600), "end"].join("\r\n");
    const blocks = splitGrossBody(body);
    for (const block of blocks) expect(block.length).toBeLessThanOrEqual(MAX_DISPLAY_PIECE_UNITS);
    expect(blocks.slice(1).every((b) => b.startsWith(J))).toBe(true);
    expect(blocks.slice(0, -1).every((b) => b.endsWith(J))).toBe(true);
    const shown = blocks.flatMap((b) => b.replace(/\u2060/g, "").split("\r\n"));
    expect(shown.filter((l) => !l.startsWith("z"))).toEqual([...lines(100, 20), "end"]);
    expect(shown.filter((l) => l.startsWith("z")).join("")).toBe("z".repeat(1600));
    expect(blocks.length).toBeLessThanOrEqual(few(body) + 8);
  });

  it("starts every piece of a long chat line with the name, and cuts a very long name", () => {
    const text = "😀".repeat(900);
    const pieces = splitChatBody("name : ", text);
    expect(pieces.every((p) => p.startsWith("name : ") && p.length <= MAX_CHAT_PIECE_UNITS && isWellFormed(p))).toBe(
      true,
    );
    expect(pieces.map((p) => p.slice(7)).join("")).toBe(text);
    const named = splitChatBody("n".repeat(2000) + " : ", "c".repeat(2000));
    expect(named.every((p) => p.startsWith("n".repeat(172)) && p.length <= MAX_CHAT_PIECE_UNITS)).toBe(true);
    expect(named.map((p) => p.slice(172)).join("")).toBe("c".repeat(2000));
  });

  it("cuts a user name at its end and an input at its start, never inside a surrogate pair", () => {
    const name = "n" + "😀".repeat(400);
    expect(fitName(name)).toBe(name.slice(0, 721));
    const input = "😀".repeat(400) + "typed";
    const kept = fitMonitorText(input);
    expect(kept.endsWith("typed")).toBe(true);
    expect(kept.length).toBe(721);
    expect(fitMonitorText("x" + "😀".repeat(400)).length).toBe(720);
    expect(isWellFormed(kept)).toBe(true);
  });

  it("keeps the text lines nearest the caret", () => {
    const above = lines(100, 20).join("\r\n");
    const keptAbove = fitPftAboveText(above);
    expect(
      above.endsWith(keptAbove) && keptAbove.startsWith(lines(100, 20)[100 - keptAbove.split("\r\n").length]!),
    ).toBe(true);
    expect(keptAbove.length + 2).toBeLessThanOrEqual(MAX_FIRST_BODY_UNITS);
    const below = lines(100, 20).join("\r\n");
    const keptBelow = fitPftBelowText(below);
    expect(below.startsWith(keptBelow + "\r\n")).toBe(true);
    expect(keptBelow.length + 4).toBeLessThanOrEqual(MAX_FIRST_BODY_UNITS);
    expect(fitPftAboveText("q".repeat(900))).toBe("q".repeat(719));
    expect(fitPftBelowText("q".repeat(900))).toBe("q".repeat(717));
  });

  it("chunks text without cutting CR LF, and the empty text into one empty piece", () => {
    expect(chunkText("", 10)).toEqual([""]);
    expect(chunkText("a\r\nb", 2)).toEqual(["a", "\r\n", "b"]);
  });
});
