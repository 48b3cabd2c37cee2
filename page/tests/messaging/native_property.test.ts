import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Log } from "../../scripts/frame/log";
import { Util } from "../../scripts/frame/util";
import { EstimateData } from "../../scripts/messaging/estimate_data";
import { MAX_DATAGRAM_UNITS, parseDatagram } from "../../scripts/messaging/native_datagram";
import { NativeConst } from "../../scripts/messaging/native_const";
import { TavuroManager } from "../../scripts/messaging/tavuro_manager";
import { TimeOfDay } from "../../scripts/messaging/time_of_day";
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
  restore = TavuroManager.usePeers(fake);
  vi.spyOn(Log, "w").mockImplementation(() => undefined);
  vi.spyOn(Log, "i").mockImplementation(() => undefined);
});
afterEach(() => {
  restore();
  vi.restoreAllMocks();
});

describe("what the builders send, the reception reads back", () => {
  it.each([
    ["D", (body: string) => TavuroManager.sendMain(config, body, at(4_000_000))],
    ["G", (body: string) => TavuroManager.sendGross(config, Util.toCrLf(body), at(4_000_000))],
    ["C", (body: string) => TavuroManager.sendChat(config, body, at(4_000_000))],
  ])("for %s messages with their history items", async (type, send) => {
    await fc.assert(
      fc.asyncProperty(anyText(2000), fc.array(historyRecord, { maxLength: 5 }), async (body, history) => {
        fake.sent = [];
        fake.displayComplements = history.map((r) => r.complement);
        fake.chatComplements = fake.displayComplements;
        expect(await send(body)).toEqual({ value: null });
        const parsed = fake.sent.map((text) => {
          expect(text.length).toBeGreaterThan(0);
          expect(text.length).toBeLessThanOrEqual(MAX_DATAGRAM_UNITS);
          const out = parseDatagram(packet(text, "192.168.1.10"), RECEIVER);
          if (out.kind !== "ok") throw new Error(`dropped: ${JSON.stringify(out)}`);
          return out;
        });
        for (const out of parsed) {
          expect(out.first.contentType).toBe(type);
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
        }
        const firsts = parsed.map((p) => p.first.content);
        if (type === "D" && firsts.length > 1) {
          expect(firsts.every((f) => f.endsWith(ZW))).toBe(true);
          const rejoined = firsts.map((f) => f.slice(0, -1)).join("");
          expect([rejoined, rejoined + ZW]).toContain(body);
        } else if (type === "G") {
          expect(firsts.join("\r\n")).toBe(Util.toCrLf(body));
        } else {
          expect(firsts.join("")).toBe(body);
        }
      }),
      { numRuns: 150 },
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
