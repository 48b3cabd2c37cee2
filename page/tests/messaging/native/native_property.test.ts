import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Log } from "../../../scripts/frame/log";
import { Util } from "../../../scripts/frame/util";
import { EstimateData } from "../../../scripts/messaging/net/estimate_data";
import {
  MAX_DATAGRAM_UNITS,
  MAX_DISPLAY_PIECE_UNITS,
  MAX_FIRST_BODY_UNITS,
  parseDatagram,
  splitChatBody,
  splitDisplayBody,
  splitGrossBody,
} from "../../../scripts/messaging/native/native_datagram";
import { NativeConst } from "../../../scripts/messaging/net/native_const";
import { TavuroManager } from "../../../scripts/messaging/native/tavuro_manager";
import { TimeOfDay } from "../../../scripts/messaging/net/time_of_day";
import { paragraphsByTheMarkAlone, paragraphsOfBodies } from "../../display/paragraph_model";
import { at, makeConfig, makeFakePeers, packet, type FakePeers } from "./native_fixtures";

const config = makeConfig("192.168.1.10", "B", "taker1");
const RECEIVER = { channel: 2, group: "B" };
const ZW = NativeConst.IDENT_CONTINUE_LINE;

// Any UTF-16 code unit, lone surrogates and line ends included.
const codeUnit = fc.oneof(
  fc.integer({ min: 0, max: 0xffff }).map((c) => String.fromCharCode(c)),
  fc.constantFrom("\r", "\n", "\r\n", ZW, "😀", "字"),
);
const anyText = (maxLength: number) => fc.string({ unit: codeUnit, maxLength });

const historyRecord = fc
  .record({
    ip: fc.tuple(fc.nat(255), fc.nat(255), fc.nat(255), fc.nat(255)).map((p) => p.join(".")),
    sent: fc.nat(99_999_999),
    received: fc.nat(99_999_999),
    type: fc.constantFrom(...NativeConst.TYPES),
    flag: fc.constantFrom(0, 1, 2),
    content: anyText(120),
  })
  .map((r) =>
    EstimateData.toEstimate({
      address: r.ip,
      receivedMsec: at(r.received),
      channel: 2,
      group: "B",
      sentTime: r.sent,
      memberType: 6633,
      contentType: r.type,
      flag: r.flag,
      length: r.content.length,
      content: r.content,
    }),
  );

let fake: FakePeers;
let restore: () => void;

beforeEach(() => {
  fake = makeFakePeers();
  restore = TavuroManager.peers.set(fake);
  vi.spyOn(Log, "w").mockImplementation(() => undefined);
  vi.spyOn(Log, "i").mockImplementation(() => undefined);
});
afterEach(() => {
  restore();
  vi.restoreAllMocks();
});

describe("what the builders send, the reception reads back", () => {
  // The network manager splits a long body and hands each piece to the
  // builder.
  it.each([
    ["D", (body: string) => splitDisplayBody(Util.toCrLf(body)), TavuroManager.sendMain],
    ["G", (body: string) => splitGrossBody(Util.toCrLf(body)), TavuroManager.sendGross],
    ["C", (body: string) => splitChatBody("taker1 : ", body), TavuroManager.sendChat],
  ])("for %s messages with their history items", async (type, split, send) => {
    await fc.assert(
      fc.asyncProperty(anyText(2000), fc.array(historyRecord, { maxLength: 5 }), async (body, history) => {
        fake.sent = [];
        fake.displayComplements = history.map((r) => r.complement);
        fake.chatComplements = fake.displayComplements;
        const pieces = split(body);
        for (const piece of pieces) expect(await send(config, piece, at(4_000_000))).toEqual({ value: null });
        expect(fake.sent).toHaveLength(pieces.length);
        fake.sent.forEach((text, n) => {
          expect(text.length).toBeGreaterThan(0);
          expect(text.length).toBeLessThanOrEqual(MAX_DATAGRAM_UNITS);
          const out = parseDatagram(packet(text, "192.168.1.10"), RECEIVER);
          if (out.kind !== "ok") throw new Error(`dropped: ${JSON.stringify(out)}`);
          expect(out.first).toMatchObject({ contentType: type, content: pieces[n] });
          // History items stay whole and in order: a prefix of the list.
          out.items.forEach((item, i) => {
            const r = history[i]!;
            expect(item).toMatchObject({
              addressOriginal: r.address,
              sentTimeOriginal: r.sentTime,
              contentType: r.contentType,
              flag: r.flag,
              content: Util.toLf(r.content),
            });
            expect(item.receivedTimeOriginal).toBe(TimeOfDay.tToTDay(r.receivedMsec));
          });
        });
      }),
      { numRuns: 150 },
    );
  });
});

describe("a caption too long for one datagram", () => {
  // Short, long and blank lines (runs of them too), emoji.
  const unit = fc.constantFrom("a", "字", "😀", " ", ZW);
  const line = fc.oneof(
    { arbitrary: fc.constant(""), weight: 2 },
    { arbitrary: fc.string({ unit, maxLength: 10 }), weight: 2 },
    {
      arbitrary: fc.integer({ min: 100, max: 900 }).chain((n) => fc.string({ unit, minLength: n, maxLength: n })),
      weight: 1,
    },
  );
  const caption = fc.array(line, { minLength: 1, maxLength: 40, size: "max" }).map((ls) => ls.join("\r\n"));
  const OPEN = "open" + ZW;

  it("goes out in few pieces with room for history, which every member shows as the one body", () => {
    fc.assert(
      fc.property(caption, fc.boolean(), (text, mark) => {
        const body = text + (mark ? ZW : "");
        const pieces = splitDisplayBody(body);
        if (body.length <= MAX_FIRST_BODY_UNITS) {
          expect(pieces).toEqual([body]);
          return;
        }
        expect(pieces.length).toBeLessThanOrEqual(Math.ceil(text.length / (MAX_DISPLAY_PIECE_UNITS - 3)) + 2);
        for (const piece of pieces) {
          expect(piece.length).toBeGreaterThan(0);
          expect(piece.length).toBeLessThanOrEqual(MAX_DISPLAY_PIECE_UNITS);
          expect(piece.endsWith(ZW)).toBe(true);
        }
        // The text's own zero-width marks at its ends may be left out.
        const invisible = (p: string[]) => p.map((l) => l.replace(/[\u200B\u2060]/g, ""));
        expect(invisible(paragraphsOfBodies([OPEN, ...pieces]))).toEqual(invisible(paragraphsOfBodies([OPEN, body])));
        // So does a member that knows only the continue mark, after a
        // paragraph that ended.
        expect(invisible(paragraphsByTheMarkAlone(["closed", ...pieces]))).toEqual(
          invisible(paragraphsOfBodies(["closed", body])),
        );
      }),
      { numRuns: 300 },
    );
  });
});

describe("peer input never makes the reception throw", () => {
  const valid = "B12345678D0006abc\nc0a8011412340000123401000D00003old";
  const mutated = fc
    .tuple(fc.nat(valid.length), fc.nat(valid.length), anyText(8))
    .map(([from, to, insert]) => valid.slice(0, Math.min(from, to)) + insert + valid.slice(Math.max(from, to)));
  const headerLike = fc
    .array(fc.constantFrom("B", "12345678", "D", "0006", "\n", "c0a80114", "9999", "0000", "Y", "c", "abc"), {
      maxLength: 30,
    })
    .map((parts) => parts.join(""));

  it("for random text, mangled datagrams and header-like pieces", async () => {
    await fc.assert(
      fc.asyncProperty(fc.oneof(anyText(300), mutated, headerLike), async (message) => {
        fake.calls = [];
        await expect(TavuroManager.receive(packet(message), config)).resolves.toBeUndefined();
      }),
      { numRuns: 1000 },
    );
  });
});
