// The operators' sends of the network manager between members of one team:
// the local effect, the native datagrams and what every other member then
// shows, also for captions too long for one datagram and when datagrams are
// lost on the way.
import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import type { EstimateData } from "../../../scripts/messaging/net/estimate_data";
import {
  MAX_DATAGRAM_UNITS,
  MAX_DISPLAY_PIECE_UNITS,
  parseDatagram,
} from "../../../scripts/messaging/native/native_datagram";
import { shiftJisLength } from "../../../scripts/messaging/iptalk/iptalk_text";
import { listMembers, makeFakeIptalkPeers, type FakeIptalkPeers } from "../iptalk/iptalk_fixtures";
import { PlainPeer } from "../native/plain_peer";
import { paragraphsByTheMarkAlone } from "../../display/paragraph_model";
import { Team, type Datagram, type Member } from "./team_fixture";

const ZW = "\u200B";
const J = "\u2060";
const ERASED = Array<string>(7).fill("");

afterEach(() => Team.stop());

function parse(d: Datagram): { first: EstimateData; items: EstimateData[] } {
  const out = parseDatagram(
    { conntype: 6633, sender_ip: d.from.ip, message: d.message, timestamp: 0 },
    { channel: 0, group: "A" },
  );
  if (out.kind !== "ok") throw new Error(`not readable: ${JSON.stringify(d.message)}`);
  return out;
}

const typeOf = (d: Datagram) => d.message.charAt(9);

// The datagrams that a member sent from the given position of the wire on,
// of the given types.
function sentBy(team: Team, from: Member, types: string, start = 0): Datagram[] {
  return team.wire.slice(start).filter((d) => d.from === from && types.includes(typeOf(d)));
}

function displays(team: Team): string[][] {
  return team.members.map((m) => m.paragraphs());
}

describe("an operator's send", () => {
  it.each([
    [
      "a caption",
      (m: Member) => m.net.trySendMain("line 1\nline 2", false),
      "D",
      "line 1\r\nline 2",
      ["line 1", "line 2"],
    ],
    ["a continued caption", (m: Member) => m.net.trySendMain("runs on", true), "D", "runs on" + ZW, ["runs on"]],
    ["a gross block", (m: Member) => m.net.trySendGross(["row 1", "row 2"]), "G", "row 1\r\nrow 2", ["row 1", "row 2"]],
    ["an erase", (m: Member) => m.net.trySendErase(), "E", "", ERASED],
  ])(
    "shows %s on the own display at once, sends it with its own record as the first history item, and every member shows the same",
    async (_name, send, type, body, shown) => {
      const team = await Team.start("A", "B", "C");
      const a = team.member("A");
      const start = team.wire.length;
      const pending = send(a);
      expect(a.paragraphs()).toEqual(shown);
      expect(await pending).toEqual({ value: null });
      const [datagram, ...more] = sentBy(team, a, "DGE", start);
      expect(more).toEqual([]);
      const { first, items } = parse(datagram!);
      expect(first).toMatchObject({ contentType: type, content: body });
      expect(items[0]).toMatchObject({ addressOriginal: a.ip, sentTimeOriginal: first.sentTime, contentType: type });
      await team.deliver();
      expect(displays(team)).toEqual([shown, shown, shown]);
    },
  );

  it("adds an own chat line under the member's name after its C is built, so a C never carries itself", async () => {
    const team = await Team.start("A", "B");
    const a = team.member("A");
    await a.net.trySendChat("first");
    await a.net.trySendChat("second");
    const chats = sentBy(team, a, "C").map(parse);
    expect(chats.map((c) => c.first.content)).toEqual(["A : first", "A : second"]);
    expect(chats.map((c) => c.items.map((i) => i.content))).toEqual([[], ["A : first"]]);
    await team.deliver();
    expect(a.chat).toEqual(["A : first", "A : second"]);
    expect(team.member("B").chat).toEqual(a.chat);
  });

  it("has its local effect while offline, under the offline log-in, and sends nothing", async () => {
    const team = await Team.start("-A");
    const a = team.member("A");
    expect(await a.net.trySendMain("offline", false)).toEqual({ value: null });
    expect(a.ordering.logs.at(0)!.cloneData()).toMatchObject({ address: "192.168.254.254", group: "A" });
    const taken = a.ordering.undoLastMessage(1)!;
    expect(await a.net.trySendUndo(taken)).toEqual({ value: null });
    expect(await a.net.trySendGross(["g"])).toEqual({ value: null });
    expect(await a.net.trySendErase()).toEqual({ value: null });
    expect(await a.net.trySendChat("hi")).toEqual({ value: null });
    expect(a.paragraphs()).toEqual(["g", ...ERASED]);
    expect(a.chat).toEqual([" : hi"]);
    expect(a.hostEvents).toEqual([]);
  });

  const HOST_ERROR = "TavuroSocket::send|Other|network is unreachable";

  it.each([
    ["trySendMain", (m: Member) => m.net.trySendMain("x".repeat(2000), false), 1, 1, 0],
    ["trySendGross", (m: Member) => m.net.trySendGross(Array<string>(300).fill("row")), 1, 300, 0],
    ["trySendErase", (m: Member) => m.net.trySendErase(), 1, 7, 0],
    ["trySendChat", (m: Member) => m.net.trySendChat("c".repeat(2000)), 1, 0, 6],
    [
      "trySendUndo",
      async (m: Member) => {
        await m.net.trySendMain("y".repeat(2000), false);
        return m.net.trySendUndo(m.ordering.undoLastMessage(1)!);
      },
      2,
      0,
      0,
    ],
  ])(
    "%s keeps its local effect when the host refuses, hands the host each series of datagrams in one call, and logs and returns the refusal",
    async (operation, send, attempts, paragraphs, chatLines) => {
      const team = await Team.start("A");
      const a = team.member("A");
      a.rejectWith = HOST_ERROR;
      const result = await send(a);
      expect(result.error).toEqual({
        origin: "TavuroSocket::send",
        category: "Other",
        message: "network is unreachable",
      });
      expect(a.hostEvents.filter((e) => e === "send")).toHaveLength(attempts);
      expect(team.problems()).toContain(
        `Failed in NetManager.${operation}/tavuro. message:{"origin":"TavuroSocket::send","category":"Other","message":"network is unreachable"}`,
      );
      expect([a.paragraphs().length, a.chat.length]).toEqual([paragraphs, chatLines]);
    },
  );
});

describe("the IPtalk half of a send", () => {
  // One IPtalk member listed; its sends noted among the host events.
  function listIptalkMember(member: Member, rejectWith?: string): FakeIptalkPeers {
    const fake = makeFakeIptalkPeers();
    listMembers(fake, ["10.0.0.90"]);
    fake.trySendMessage = async (transmits) => {
      member.hostEvents.push(`iptalk ${transmits[0]!.conntype}`);
      if (rejectWith !== undefined) throw rejectWith;
      fake.calls.push(transmits);
    };
    member.iptalk.set(fake);
    return fake;
  }

  it.each([
    ["trySendMain", "together", (m: Member) => m.net.trySendMain("a\nb", true), 6711],
    ["trySendGross", "together", (m: Member) => m.net.trySendGross(["g1", "g2"]), 6713],
    ["trySendChat", "together", (m: Member) => m.net.trySendChat("hello"), 6727],
    [
      "trySendUndo",
      "together",
      (m: Member) => m.net.trySendUndo(m.ordering.undoLastMessage(1) ?? m.ordering.logs.at(0)!.cloneData()),
      6723,
    ],
    ["trySendErase", "one after the other", (m: Member) => m.net.trySendErase(), 6723],
  ])("%s starts it %s with the native send", async (_operation, sequence, send, conntype) => {
    const team = await Team.start("A");
    const a = team.member("A");
    await a.net.trySendMain("a caption", false);
    listIptalkMember(a);
    a.hostEvents.length = 0;
    expect(await send(a)).toEqual({ value: null });
    const iptalk = `iptalk ${conntype}`;
    expect(a.hostEvents.slice(0, 3)).toEqual(
      sequence === "together" ? ["send", iptalk, "sent"] : ["send", "sent", iptalk],
    );
  });

  it.each([
    ["a continued caption", (m: Member) => m.net.trySendMain("一行目\n二行目", true), ["6711 一行目\r\n二行目"]],
    ["an empty caption", (m: Member) => m.net.trySendMain("", false), ["6711 $改行$"]],
    [
      "a gross block",
      (m: Member) => m.net.trySendGross(["g1", "", "g3"]),
      ["6713 g1", "6713 $null$", "6713 g3", "6713 `@"],
    ],
    ["an erase", (m: Member) => m.net.trySendErase(), ["6723 cls"]],
    ["a chat line", (m: Member) => m.net.trySendChat("了解です"), ["6727 A : 了解です"]],
  ])("sends IPtalk members %s as IPtalk has it", async (_name, send, sent) => {
    const team = await Team.start("A");
    const a = team.member("A");
    const fake = listIptalkMember(a);
    await send(a);
    expect(fake.calls.flat().map((t) => `${t.conntype} ${t.message}`)).toEqual(sent);
  });

  it("never sends IPtalk members the continue mark of a caption taken back and sent again", async () => {
    const team = await Team.start("A");
    const a = team.member("A");
    const fake = listIptalkMember(a);
    await a.net.trySendMain("abc" + ZW, false);
    await a.net.trySendMonitor("abc" + ZW + "de");
    await a.net.trySendMain(ZW, true);
    expect(fake.calls.flat().map((t) => `${t.conntype} ${t.message}`)).toEqual([
      "6711 abc",
      "6721 10.0.0.1,abcde",
      "6711 $改行$",
    ]);
  });

  it("sends a long caption to IPtalk members as whole lines, cut at line breaks or after a word", async () => {
    const team = await Team.start("A");
    const a = team.member("A");
    const fake = listIptalkMember(a);
    const sentence = "本日の会議の内容を字幕にしています。";
    const text = [sentence.repeat(60), sentence.repeat(30), "words in a row ".repeat(120)].join("\r\n");
    await a.net.trySendMain(text, false);
    const lines = fake.calls
      .flat()
      .filter((t) => t.conntype === 6711)
      .map((t) => t.message);
    expect(lines.length).toBeGreaterThan(3);
    let rest = text;
    for (const line of lines) {
      expect(shiftJisLength(line)).toBeLessThanOrEqual(1470);
      expect(rest.startsWith(line)).toBe(true);
      rest = rest.slice(line.length);
      if (rest === "") break;
      if (rest.startsWith("\r\n")) rest = rest.slice(2);
      else expect(line).toMatch(/[。 ]$/);
    }
    expect(rest).toBe("");
  });

  it("sends a long chat line to IPtalk members in the native pieces, each under the sender's name", async () => {
    const team = await Team.start("A");
    const a = team.member("A");
    const fake = listIptalkMember(a);
    const text = "長いチャット".repeat(300);
    await a.net.trySendChat(text);
    const lines = fake.calls.flat().map((t) => t.message);
    expect(lines.length).toBeGreaterThan(1);
    expect(lines.every((l) => l.startsWith("A : "))).toBe(true);
    expect(lines.map((l) => l.slice(4)).join("")).toBe(text);
    expect(lines).toEqual(a.chat.slice(-lines.length));
  });

  it("takes a split caption back from IPtalk members with one undo per IPtalk caption it went out as", async () => {
    const team = await Team.start("A");
    const a = team.member("A");
    const fake = listIptalkMember(a);
    await a.net.trySendMain("字".repeat(1500), true);
    const captions = fake.calls.flat().filter((t) => t.conntype === 6711);
    expect(captions.length).toBeGreaterThan(1);
    await a.undo();
    expect(
      fake.calls
        .flat()
        .filter((t) => t.conntype === 6723)
        .map((t) => t.message),
    ).toEqual(captions.map(() => "undo"));
  });

  it("logs a failed IPtalk half before a failed native one, and answers the native error first", async () => {
    const team = await Team.start("A");
    const a = team.member("A");
    listIptalkMember(a, "TavuroSocket::send|Other|no IPtalk");
    const iptalkError = { origin: "TavuroSocket::send", category: "Other", message: "no IPtalk" };
    expect(await a.net.trySendMain("one", false)).toEqual({ error: iptalkError });
    a.rejectWith = "TavuroSocket::send|Other|down";
    expect((await a.net.trySendMain("two", false)).error).toMatchObject({ message: "down" });
    expect(team.problems().filter((l) => l.startsWith("Failed in"))).toEqual([
      `Failed in NetManager.trySendMain/IPtalk. message:${JSON.stringify(iptalkError)}`,
      `Failed in NetManager.trySendMain/IPtalk. message:${JSON.stringify(iptalkError)}`,
      'Failed in NetManager.trySendMain/tavuro. message:{"origin":"TavuroSocket::send","category":"Other","message":"down"}',
    ]);
  });
});

describe("a caption too long for one datagram", () => {
  const LINES = Array.from({ length: 40 }, (_, i) => `line ${i} `.padEnd(40, "x")).join("\n");
  const LONG_LINE = "字".repeat(1500);

  it("shows the same paragraphs on every member, also after another member's open continued line", async () => {
    const team = await Team.start("A", "B", "C");
    const [a, , c] = team.members;
    await c!.net.trySendMain("open ", true);
    await team.deliver();
    team.tick(500);
    const start = team.wire.length;
    await a!.net.trySendMain(LONG_LINE, false);
    await a!.net.trySendMain(LINES, true);
    await a!.net.trySendMain("and on", true);
    await team.deliver();
    const shown = a!.paragraphs();
    expect(shown[0]).toBe("open ");
    // The caption that stands alone is a paragraph of its own.
    expect(shown[1]).toBe(LONG_LINE);
    expect(shown.slice(2).join("\n")).toBe(LINES + "and on");
    expect(displays(team)).toEqual([shown, shown, shown]);

    const pieces = sentBy(team, a!, "D", start);
    expect(pieces.length).toBeGreaterThan(10);
    // As few as the size of a piece allows: a last, shorter piece per
    // caption, and the empty one that closes the first.
    const units = LONG_LINE.length + LINES.replace(/\n/g, "\r\n").length + "and on".length;
    expect(pieces.length).toBeLessThanOrEqual(Math.ceil(units / (MAX_DISPLAY_PIECE_UNITS - 3)) + 4);
    const parsed = pieces.map(parse);
    for (const [i, p] of parsed.entries()) {
      expect(pieces[i]!.message.length).toBeLessThanOrEqual(MAX_DATAGRAM_UNITS);
      // Its own record, then the one sent before it (C's line before the first).
      expect(p.items.slice(0, 2).map((r) => r.sentTimeOriginal)).toEqual(
        i === 0
          ? [p.first.sentTime, parse(sentBy(team, c!, "D")[0]!).first.sentTime]
          : [p.first.sentTime, parsed[i - 1]!.first.sentTime],
      );
    }
    // One send time each, one after the other.
    const times = parsed.map((p) => p.first.sentTime);
    expect(times).toEqual(times.map((_, i) => times[0]! + i));
  });

  it("is filled in where a member lost pieces, and carries the caption sent before it again", async () => {
    const team = await Team.start("A", "B");
    const [a, b] = team.members;
    const start = team.wire.length;
    team.drop = (d, to) => to === b && d.index === start;
    await a!.net.trySendMain("before", false);
    team.tick(1000);
    await a!.net.trySendMain(LINES + "\n" + LONG_LINE, false);
    const pieces = sentBy(team, a!, "D", start + 1);
    const lost = new Set([pieces[1]!.index, pieces[4]!.index, pieces[pieces.length - 1]!.index]);
    team.drop = (d, to) => to === b && (d.index === start || lost.has(d.index));
    team.tick(1000);
    await a!.net.trySendMain("after", false);
    await team.deliver();
    expect(b!.paragraphs()).toEqual(a!.paragraphs());
    expect(a!.paragraphs()[0]).toBe("before");
    expect(b!.lost.get(a!.ip)).toBe(4);
  });

  it("that stands alone after another member's open line is taken back whole with the line that opens it by one F9", async () => {
    const team = await Team.start("A", "B", "C");
    const [a, b, c] = team.members;
    await c!.net.trySendMain("open ", true);
    await team.deliver();
    const start = team.wire.length;
    await b!.net.trySendMain(LONG_LINE, false);
    await team.deliver();
    const sent = sentBy(team, b!, "D", start);
    expect(sent[0]!.message.slice(14, 16)).toBe(ZW + "\n");
    const taken = await a!.undo();
    expect(taken).toMatchObject({ content: LONG_LINE, flag: 1 });
    expect(taken!.pieces).toHaveLength(sent.length);
    await team.deliver();
    expect(displays(team)).toEqual([["open "], ["open "], ["open "]]);
    // The next F9 takes the line before it.
    expect(await a!.undo()).toMatchObject({ content: "open " + ZW });
  });

  it("is taken back by one undo on every member, also on members that lost pieces and undos", async () => {
    const team = await Team.start("A", "B", "C");
    const [a, b, c] = team.members;
    await a!.net.trySendMain("kept", false);
    await team.deliver();
    const start = team.wire.length;
    await a!.net.trySendMain(LINES, true);
    const pieces = sentBy(team, a!, "D", start);
    // B never gets two pieces in a row, not even from the history items.
    const neverSeen = new Set([pieces[2]!.index, pieces[3]!.index]);
    team.drop = (d, to) => to === b && neverSeen.has(d.index);
    await team.deliver();
    expect(b!.paragraphs()).not.toEqual(a!.paragraphs());

    const undoStart = team.wire.length;
    const taken = await a!.undo();
    expect(taken).toMatchObject({ content: LINES.replace(/\n/g, "\r\n") + ZW, flag: 1 });
    expect(taken!.pieces).toHaveLength(pieces.length);
    const undos = sentBy(team, a!, "U", undoStart);
    expect(undos).toHaveLength(pieces.length);
    // C loses every other undo, and the last one.
    team.drop = (d, to) => to === c && ((d.index - undoStart) % 2 === 1 || d === undos[undos.length - 1]);
    await team.deliver();
    team.drop = () => false;
    await a!.net.trySendMain("next", false);
    await team.deliver();
    expect(displays(team)).toEqual([
      ["kept", "next"],
      ["kept", "next"],
      ["kept", "next"],
    ]);
  });

  it.each([
    ["one letter and 2000 line breaks", "a" + "\n".repeat(2000)],
    ["4,000 emoji", "😀".repeat(4000)],
  ])("of %s goes out in few datagrams, and the next caption is shown on every member", async (_name, text) => {
    const team = await Team.start("A", "B");
    const [a] = team.members;
    const start = team.wire.length;
    await a!.net.trySendMain(text, false);
    const pieces = sentBy(team, a!, "D", start);
    expect(pieces.length).toBeLessThanOrEqual(Math.ceil((text.length * 2) / (MAX_DISPLAY_PIECE_UNITS - 3)) + 2);
    team.tick(1000);
    await a!.net.trySendMain("next second", false);
    await team.deliver();
    expect(team.member("B").paragraphs()).toEqual(a!.paragraphs());
    expect(a!.paragraphs()[a!.paragraphs().length - 1]).toBe("next second");
  });

  it("as a gross block shows the same lines on every member, one block after the other", async () => {
    const team = await Team.start("A", "B");
    const [a, b] = team.members;
    const rows = Array.from({ length: 200 }, (_, i) => `row ${i}`);
    const start = team.wire.length;
    await a!.net.trySendGross(rows);
    await team.deliver();
    expect(sentBy(team, a!, "G", start).length).toBeGreaterThan(1);
    expect(a!.paragraphs()).toEqual(rows);
    expect(b!.paragraphs()).toEqual(rows);
  });

  it("as a chat line shows the sender's name on every piece, the same on every member, lost pieces filled in", async () => {
    const team = await Team.start("A", "B");
    const [a, b] = team.members;
    const text = "chat ".repeat(400);
    const start = team.wire.length;
    team.drop = (d, to) => to === b && d.index === start + 2;
    await a!.net.trySendChat(text);
    await team.deliver();
    expect(a!.chat.length).toBeGreaterThan(3);
    expect(a!.chat.every((line) => line.startsWith("A : "))).toBe(true);
    expect(a!.chat.map((line) => line.slice(4)).join("")).toBe(text);
    expect(b!.chat).toEqual(a!.chat);
    expect(b!.lost.get(a!.ip)).toBe(1);
    const times = sentBy(team, a!, "C", start).map((d) => parse(d).first.sentTime);
    expect(new Set(times).size).toBe(times.length);
  });
});

describe("long captions of several members", () => {
  // A pasted paragraph: numbered words, so that a piece of one caption
  // inside another shows.
  const speech = (who: string, length = 3000) => {
    let text = "";
    for (let i = 0; text.length < length; i++) text += `${who}${i.toString(16)} words of the speaker and 字幕、`;
    return text.slice(0, length);
  };
  const A_TEXT = speech("A");
  const B_TEXT = speech("B");
  const SHORT = "C at the same moment";

  // Each caption's paragraphs once and together, nothing else between them.
  function expectWholeOnce(shown: string[], captions: readonly string[], who: string): void {
    const sorted = (list: string[][]) => list.map((p) => JSON.stringify(p)).sort();
    const blocks: string[][] = [];
    let rest = [...shown];
    for (const caption of captions) {
      const lines = caption.split("\n");
      const at = rest.findIndex((_, i) => lines.every((l, j) => rest[i + j] === l));
      expect(at, `${who} shows ${JSON.stringify(caption.slice(0, 20))}… whole`).toBeGreaterThanOrEqual(0);
      blocks.push(rest.slice(at, at + lines.length));
      rest = [...rest.slice(0, at), ...rest.slice(at + lines.length)];
    }
    expect(rest, `${who} shows nothing else`).toEqual([]);
    expect(sorted(blocks)).toEqual(sorted(captions.map((c) => c.split("\n"))));
  }

  it.each([
    ["on one line each", A_TEXT, B_TEXT],
    ["with line breaks", A_TEXT.replace(/、/g, "、\n"), B_TEXT.replace(/(\d) /g, "$1\n")],
  ])(
    "sent by two members at the same moment, %s, reach every member whole, and a short line sent meanwhile stands before or after them",
    async (_name, aText, bText) => {
      const team = await Team.start("A", "B", "C");
      const [a, b, c] = team.members;
      await Promise.all([
        a!.net.trySendMain(aText, false),
        b!.net.trySendMain(bText, false),
        c!.net.trySendMain(SHORT, false),
      ]);
      // Each member's datagrams in the order it sent them, the members' in
      // turn, as the pieces of the two captions cross on the network.
      await team.deliver((queued) => {
        const turns = new Map<Datagram, number>();
        for (const m of team.members) queued.filter((d) => d.from === m).forEach((d, i) => turns.set(d, i));
        return [...queued].sort((x, y) => turns.get(x)! - turns.get(y)!);
      });
      for (const m of team.members) expectWholeOnce(m.paragraphs(), [aText, bText, SHORT], m.name);
    },
  );

  it("sent while their senders' input-monitor messages and heartbeats go out make no member count a loss or show a hole, at any moment", async () => {
    const team = await Team.start("A", "B", "C");
    await fc.assert(
      fc.asyncProperty(
        fc.integer({ min: 0, max: 6000 }),
        fc.subarray(["A", "B"], { minLength: 1 }),
        fc.array(fc.double({ min: 0, max: 1, noNaN: true }), { minLength: 40, maxLength: 40 }),
        async (length, names, keys) => {
          await team.afresh();
          team.tick(1000);
          const senders = names.map((n) => team.member(n));
          const captions = senders.map((s) => speech(s.name, length));
          // Enter: the line goes out, and while the host still sends its
          // datagrams, the input monitor's message of 50 ms later and the
          // heartbeats.
          const sent = senders.map((s, i) => s.net.trySendMain(captions[i]!, false));
          await Promise.all(senders.flatMap((s) => [s.net.trySendMonitor(""), s.net.tryHB(), s.net.tryHB()]));
          await Promise.all(sent);
          // Each sender's datagrams in the order sent, the two senders' mixed.
          const rank = new Map<Datagram, number>();
          for (const s of senders) {
            const own = team.wire.filter((d) => d.from === s);
            own.forEach((d, i) => rank.set(d, i + keys[i % keys.length]!));
          }
          await team.deliver(
            (queued) => [...queued].sort((x, y) => rank.get(x)! - rank.get(y)!),
            (d) => {
              for (const m of team.members) {
                const at = `${m.name} after datagram ${d.index} (${d.message.slice(0, 14)} from ${d.from.name})`;
                expect(Object.fromEntries(m.lost), at).toEqual({});
                for (const shown of m.paragraphs()) {
                  expect(
                    captions.some((c) => c.startsWith(shown)),
                    `${at}: ${JSON.stringify(shown.slice(0, 20))}… (${shown.length}) is no caption's beginning`,
                  ).toBe(true);
                }
              }
            },
          );
          for (const m of team.members) expectWholeOnce(m.paragraphs(), captions, m.name);
        },
      ),
      { numRuns: 30 },
    );
  });

  it("stay whole whatever the order in which their pieces arrive", async () => {
    const team = await Team.start("A", "B", "C");
    await fc.assert(
      fc.asyncProperty(
        fc.array(fc.double({ min: 0, max: 1, noNaN: true }), { minLength: 60, maxLength: 60 }),
        async (keys) => {
          await team.afresh();
          team.tick(1000);
          const [a, b, c] = team.members;
          await Promise.all([
            a!.net.trySendMain(A_TEXT, false),
            b!.net.trySendMain(B_TEXT, false),
            c!.net.trySendMain(SHORT, false),
          ]);
          // Every datagram, of whichever sender, arrives at its own moment.
          await team.deliver((queued) =>
            queued
              .map((d, i) => ({ d, key: keys[i % keys.length]! + i / 1e6 }))
              .sort((x, y) => x.key - y.key)
              .map((x) => x.d),
          );
          for (const m of team.members) expectWholeOnce(m.paragraphs(), [A_TEXT, B_TEXT, SHORT], m.name);
        },
      ),
      { numRuns: 25 },
    );
  });

  it.each([
    ["1,500 characters", "字".repeat(1500)],
    ["1,000 emoji", "😀".repeat(1000)],
    ["3,000 characters of words", A_TEXT],
  ])("on one line of %s stand as one paragraph on every member", async (_name, text) => {
    const team = await Team.start("A", "B");
    await team.member("A").net.trySendMain(text, false);
    await team.deliver();
    expect(displays(team)).toEqual([[text], [text]]);
  });

  // A's caption of many pieces after a short one, taken back with F9.
  async function undoneLong(team: Team, who: Member): Promise<{ undos: Datagram[]; pieces: number }> {
    const start = team.wire.length;
    await who.net.trySendMain(A_TEXT, false);
    await team.deliver();
    const pieces = sentBy(team, who, "D", start).length;
    const undoStart = team.wire.length;
    await team.member("A").undo();
    return { undos: sentBy(team, team.member("A"), "U", undoStart), pieces };
  }

  it("taken back with F9 leaves none of its pieces on a member that lost any two undo datagrams in a row, or all of them", async () => {
    const team = await Team.start("A", "B", "C");
    const [a, b, c] = team.members;
    await a!.net.trySendMain("kept", false);
    await team.deliver();
    const { undos, pieces } = await undoneLong(team, a!);
    expect(undos.length).toBe(pieces);
    expect(pieces).toBeGreaterThanOrEqual(8);
    const lossesOnB = [...undos.keys()].slice(0, -1).map((k) => [k, k + 1]);
    for (const lost of [...lossesOnB, [...undos.keys()]]) {
      // B and C show the caption again, B then loses those undos and C none.
      await team.afresh();
      await a!.net.trySendMain("kept", false);
      const again = await (async () => {
        await team.deliver();
        return undoneLong(team, a!);
      })();
      const dropped = new Set(lost.map((k) => again.undos[k]!.index));
      team.drop = (d, to) => to === b && dropped.has(d.index);
      await team.deliver();
      team.drop = () => false;
      await a!.net.trySendMain("next", false);
      await team.deliver();
      expect([b!.paragraphs(), c!.paragraphs()], `B lost the undos ${JSON.stringify(lost)}`).toEqual([
        ["kept", "next"],
        ["kept", "next"],
      ]);
    }
  });

  it.each([
    ["that stands on its own", false, A_TEXT.replace(/、/g, "、\r\n")],
    ["that continues the paragraph", true, A_TEXT.replace(/、/g, "、\r\n") + ZW],
  ])("of another member, %s, is taken back whole by one F9, on every member", async (_name, continued, content) => {
    const team = await Team.start("A", "B", "C");
    const [a, b, c] = team.members;
    await b!.net.trySendMain("kept", false);
    await b!.net.trySendMain(A_TEXT.replace(/、/g, "、\n"), continued);
    await team.deliver();
    const undoStart = team.wire.length;
    const taken = await a!.undo();
    expect(taken).toMatchObject({ content, flag: 1 });
    expect(a!.paragraphs()).toEqual(["kept"]);
    expect(sentBy(team, a!, "U", undoStart).length).toBe(taken!.pieces!.length);
    await team.deliver();
    expect(displays(team)).toEqual([["kept"], ["kept"], ["kept"]]);
    // The next F9 takes the line before it.
    expect(await a!.undo()).toMatchObject({ content: "kept" });
    expect(c!.paragraphs()).toEqual(["kept"]);
  });
});

describe("a member that knows only the protocol", () => {
  it("has its line that starts with a word joiner shown after the line another member sent meanwhile, not run on from its own line before", async () => {
    const team = await Team.start("B", "R");
    const [b, r] = team.members;
    const peer = new PlainPeer("10.0.0.50");
    await team.receiveFrom(peer.ip, peer.display("first" + J + ZW, 30_000_000));
    await b!.net.trySendMain("from B", false);
    await team.deliver();
    team.tick(500);
    await team.receiveFrom(peer.ip, peer.display(J + "second" + ZW, 30_000_500));
    expect(displays(team)).toEqual([
      ["first", "from B", "second"],
      ["first", "from B", "second"],
    ]);
    expect(r!.lost).toEqual(new Map());
  });

  // What such a member shows of the display messages in the order they went
  // out: their bodies read by the continue mark alone.
  const plainReading = (team: Team, start: number) =>
    paragraphsByTheMarkAlone(
      team.wire
        .slice(start)
        .filter((d) => typeOf(d) === "D")
        .map((d) => parse(d).first.content),
    );
  const LONG = "長い字幕の一文です。".repeat(120);

  it.each([
    ["after another member's continued line", "C", "open ", true, false, ["open ", LONG]],
    ["after a line that ended its paragraph", "C", "closed", false, false, ["closed", LONG]],
    ["after its sender's own continued line", "A", "mine ", true, false, ["mine ", LONG]],
    ["that continues another member's continued line", "C", "open ", true, true, ["open " + LONG]],
  ])(
    "shows a long caption %s as the members of this program do",
    async (_name, who, line, lineContinued, continued, shown) => {
      const team = await Team.start("A", "C");
      const start = team.wire.length;
      await team.member(who).net.trySendMain(line, lineContinued);
      await team.deliver();
      await team.member("A").net.trySendMain(LONG, continued);
      await team.deliver();
      expect(displays(team)).toEqual([shown, shown]);
      expect(plainReading(team, start)).toEqual(shown);
    },
  );
});

describe("whatever is typed or pasted", () => {
  const unit = fc.constantFrom("a", "字", "😀", " ", "\n", "\r\n", ZW);
  // Short captions, and captions too long for one datagram (a caption that
  // fits one datagram only just leaves no room for history items).
  const text = fc.oneof(
    fc.string({ unit, maxLength: 20 }),
    fc.integer({ min: 800, max: 2500 }).chain((n) => fc.string({ unit, minLength: n, maxLength: n })),
  );

  it("leaves every member with the same paragraphs when single datagrams are lost, and one undo leaves none of a caption", async () => {
    // One team for all runs, each run on empty displays.
    const team = await Team.start("A", "B");
    await fc.assert(
      fc.asyncProperty(
        fc.array(fc.tuple(text, fc.boolean()), { minLength: 1, maxLength: 3 }),
        fc.array(fc.boolean(), { minLength: 120, maxLength: 120 }),
        async (captions, pattern) => {
          await team.afresh();
          const [a, b] = team.members;
          // B loses A's k-th datagram when the pattern says so, never two in a
          // row, and never the last.
          const lost = new Set<number>();
          let k = 0;
          team.drop = (d, to) => to === b && lost.has(d.index);
          async function send<T>(act: () => Promise<T>, keep = false): Promise<T> {
            const start = team.wire.length;
            const result = await act();
            for (const d of sentBy(team, a!, "DU", start)) {
              if (!keep && pattern[k] === true && pattern[k - 1] !== true) lost.add(d.index);
              k++;
            }
            team.tick(100);
            return result;
          }
          for (const [caption, continued] of captions) await send(() => a!.net.trySendMain(caption, continued));
          const taken = await send(() => a!.undo());
          await send(() => a!.net.trySendMain("after", false), true);
          await team.deliver();
          expect(b!.paragraphs()).toEqual(a!.paragraphs());
          const undone = taken === null ? [] : (taken.pieces ?? [taken]);
          for (const member of team.members) {
            for (let p = 0; p < member.ordering.logs.length; p++) {
              const f = member.ordering.logs.at(p)!;
              const r = f.cloneData();
              if (undone.some((u) => u.address === r.addressAnyway && u.sentTime === r.sentTimeAnyway)) {
                expect(f.isVisible()).toBe(false);
              }
            }
          }
        },
      ),
      { numRuns: 20 },
    );
  });
});
