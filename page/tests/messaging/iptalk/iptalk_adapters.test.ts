import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Log } from "../../../scripts/frame/log";
import { IptalkChat } from "../../../scripts/messaging/iptalk/iptalk_chat";
import { IptalkDisplay } from "../../../scripts/messaging/iptalk/iptalk_display";
import { IptalkGross } from "../../../scripts/messaging/iptalk/iptalk_gross";
import { IptalkLogin } from "../../../scripts/messaging/iptalk/iptalk_login";
import { IptalkLogoff } from "../../../scripts/messaging/iptalk/iptalk_logoff";
import { IptalkMonitor } from "../../../scripts/messaging/iptalk/iptalk_monitor";
import { iptalkSeam } from "../../../scripts/messaging/iptalk/iptalk_peers";
import { IptalkPftMonitor } from "../../../scripts/messaging/iptalk/iptalk_pft_monitor";
import { IptalkResponse } from "../../../scripts/messaging/iptalk/iptalk_response";
import { shiftJisLength } from "../../../scripts/messaging/iptalk/iptalk_text";
import { IptalkUndoErase } from "../../../scripts/messaging/iptalk/iptalk_undo_erase";
import { iptalkPacket, listMembers, makeFakeIptalkPeers, sentLines, type FakeIptalkPeers } from "./iptalk_fixtures";
import { at, makeConfig } from "../native/native_fixtures";

// Own card 192.168.1.10 (broadcast 192.168.1.255), channel index 2, group B.
const config = makeConfig("192.168.1.10", "B", "taker1");
const SENDER = "192.168.1.31";
const END_MARK = "`@";

let fake: FakeIptalkPeers;
let restore: () => void;
let warnings: string[];

beforeEach(() => {
  fake = makeFakeIptalkPeers();
  restore = iptalkSeam.set(fake);
  warnings = [];
  vi.spyOn(Log, "w").mockImplementation((text) => void warnings.push(text));
  vi.spyOn(Log, "wRepeating").mockImplementation((_kind, _from, text) => void warnings.push(text()));
});
afterEach(() => {
  restore();
  vi.restoreAllMocks();
});

describe("a log-in request received", () => {
  it.each([
    ["a member of the own group", "192.168.1.99,taker2,Req,2", "taker2"],
    ["a name with commas and the fixed words in it", "192.168.1.99,a,Req,1,b,Req,2", "a,Req,1,b"],
    ["a Japanese name", "192.168.1.99,山田　はなこ,Req,2", "山田　はなこ"],
    ["an empty name", "192.168.1.99,,Req,2", ""],
  ])("from %s lists the sender and answers it on its answer port", async (_name, text, name) => {
    await IptalkLogin.receive(iptalkPacket(6722, text), config);
    expect(fake.updates).toEqual([
      { record: { conntype: 6722, ip: SENDER, lastUpdate: at(6_000_000), name, group: "B" }, type: "L" },
    ]);
    expect(sentLines(fake)).toEqual([`6718 ${SENDER} 192.168.1.10,${SENDER},taker1,Ans`]);
    expect(warnings).toEqual([]);
  });

  it.each([
    ["C", 3, true],
    ["A", 3, false],
    ["Z", 26, true],
    ["A", 1, true],
  ])("as a member of group %s, one for group number %i is answered: %s", async (group, number, answered) => {
    await IptalkLogin.receive(iptalkPacket(6722, `192.168.1.99,taker2,Req,${number}`), { ...config, group });
    expect(fake.calls.length).toBe(answered ? 1 : 0);
    expect(fake.updates.length).toBe(answered ? 1 : 0);
    expect(warnings).toEqual([]);
  });

  it.each([
    ["group number 0", "1.2.3.4,n,Req,0", "illegal group number"],
    ["group number 27", "1.2.3.4,n,Req,27", "illegal group number"],
    ["a huge group number", "1.2.3.4,n,Req," + "9".repeat(400), "illegal group number"],
    ["no group number", "1.2.3.4,n,Req,", "illegal format"],
    ["a letter as group", "1.2.3.4,n,Req,B", "illegal format"],
    ["an address with letters", "host,n,Req,2", "illegal format"],
    ["a second line", "1.2.3.4,n,Req,2\r\n", "illegal format"],
    ["a line break in the name", "1.2.3.4,n\nm,Req,2", "illegal format"],
    ["an answer on the wrong port", "1.2.3.4,5.6.7.8,n,Ans", "illegal format"],
    ["an empty text", "", "illegal format"],
  ])("with %s is refused with a warning and the text", async (_name, text, message) => {
    await IptalkLogin.receive(iptalkPacket(6722, text), config);
    expect(warnings).toEqual([`origin:IptalkLogin.receive, category:InvalidData, message:${message}\n${text}`]);
    expect(fake.updates).toEqual([]);
    expect(fake.calls).toEqual([]);
  });
  it("logs the text of an oversized datagram only up to 2000 characters", async () => {
    const text = "x".repeat(60_000);
    await IptalkLogin.receive(iptalkPacket(6722, text), config);
    expect(warnings).toEqual([
      `origin:IptalkLogin.receive, category:InvalidData, message:illegal format\n${"x".repeat(2000)}… (60000 characters)`,
    ]);
  });
});

describe("a log-in answer received", () => {
  it.each([
    ["an answer", "192.168.1.31,192.168.1.10,taker2,Ans", "taker2", []],
    ["an answer under a name with commas", "192.168.1.31,192.168.1.10,a,b,Ans", "a,b", []],
    [
      "a full group",
      "192.168.1.31,192.168.1.10,taker2,Ful",
      "taker2",
      ["origin:IptalkResponse.receive, category:IptalkGroupFull, message:Warning: full member said by taker2"],
    ],
  ])("lists the sender from %s, and sends nothing back", async (_name, text, name, logged) => {
    await IptalkResponse.receive(iptalkPacket(6718, text), config);
    expect(fake.updates).toEqual([
      { record: { conntype: 6722, ip: SENDER, lastUpdate: at(6_000_000), name }, type: "R" },
    ]);
    expect(warnings).toEqual(logged);
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ["a listed member", true],
    ["an unknown address", false],
  ])("answers the probe of %s with $UPP2$, and lists nobody", async (_name, listed) => {
    if (listed) listMembers(fake, [SENDER]);
    await IptalkResponse.receive(iptalkPacket(6718, "$UPP1$"), config);
    expect(sentLines(fake)).toEqual([`6718 ${SENDER} $UPP2$`]);
    expect(fake.updates).toEqual([]);
  });

  it.each([
    ["one address", "192.168.1.31,taker2,Ans"],
    ["a closing word with a digit", "192.168.1.31,192.168.1.10,taker2,Ans1"],
    ["no closing word", "192.168.1.31,192.168.1.10,taker2,"],
    ["the probe's answer", "$UPP2$"],
    ["two lines", "192.168.1.31,192.168.1.10,taker2,Ans\n"],
  ])("with %s is refused with a warning and the text", async (_name, text) => {
    await IptalkResponse.receive(iptalkPacket(6718, text), config);
    expect(warnings).toEqual([`origin:IptalkResponse.receive, category:InvalidData, message:illegal format\n${text}`]);
    expect(fake.updates).toEqual([]);
  });
});

describe("a log-off received", () => {
  it.each(["192.168.1.31,taker2,離脱", "", "anything"])("removes the sender whatever the text (%j)", async (text) => {
    listMembers(fake, [SENDER]);
    await IptalkLogoff.receive(iptalkPacket(6724, text));
    expect(fake.removed).toEqual([SENDER]);
    expect(fake.members.size).toBe(0);
  });
});

describe("a current input received", () => {
  it.each([
    ["192.168.1.31,typing■more", "typing■more"],
    ["192.168.1.31,", ""],
    ["10.0.0.1,かな漢字, with a comma", "かな漢字, with a comma"],
  ])("%j updates the sender's input", async (text, input) => {
    await IptalkMonitor.receive(iptalkPacket(6721, text));
    expect(fake.updates).toEqual([
      { record: { conntype: 6722, ip: SENDER, lastUpdate: at(6_000_000), input }, type: "M" },
    ]);
  });

  it.each(["typing", "", "192.168.1.31,a\r\nb"])("refuses %j with the monitor warning", async (text) => {
    await IptalkMonitor.receive(iptalkPacket(6721, text));
    expect(warnings).toEqual([`origin:IptalkResponse.monitor, category:InvalidData, message:illegal format\n${text}`]);
    expect(fake.updates).toEqual([]);
  });
});

describe("chat, captions, undo and erase received", () => {
  // The record the display or the chat receives from an IPtalk member.
  const iptalkRecord = (type: string, content: string, length = content.length) => ({
    address: SENDER,
    receivedMsec: at(6_000_000),
    estimatedRecvMsec: at(6_000_000),
    channel: 2,
    group: "B",
    sentTime: 6_000_000,
    memberType: 6722,
    contentType: type,
    flag: 0,
    length,
    content,
  });

  it("hands a chat line to the chat with its line ends made LF, and leaves the member list alone", async () => {
    await IptalkChat.receive(iptalkPacket(6727, "はなこ : 了解\r\nです"), config);
    expect(fake.chatRecords).toEqual([expect.objectContaining(iptalkRecord("C", "はなこ : 了解\nです", 12))]);
    expect(fake.updates).toEqual([]);
    expect(fake.mainBatches).toEqual([]);
  });

  it.each([
    [6711, "今日は晴れ", "D", "今日は晴れ"],
    [6711, "two\r\nlines", "D", "two\nlines"],
    [6711, "$改行$", "D", ""],
    [6723, "undo", "U", "undo"],
    [6723, "cls", "E", "cls"],
  ])("on port %i, %j updates the member list and reaches the display as %s", async (port, text, type, content) => {
    const receive = port === 6711 ? IptalkDisplay.receive : IptalkUndoErase.receive;
    await receive(iptalkPacket(port, text), config);
    expect(fake.updates).toEqual([{ record: { conntype: 6722, ip: SENDER, lastUpdate: at(6_000_000) }, type }]);
    const length = text === "$改行$" ? 0 : text.length;
    expect(fake.mainBatches).toEqual([[expect.objectContaining(iptalkRecord(type, content, length))]]);
  });

  it.each(["UNDO", "undo ", "erase", ""])("ignores %j on the undo port without a word", async (text) => {
    await IptalkUndoErase.receive(iptalkPacket(6723, text), config);
    expect(fake.updates).toEqual([]);
    expect(fake.mainBatches).toEqual([]);
    expect(warnings).toEqual([]);
  });
});

describe("gross items received", () => {
  // The buffers live as long as the page: each case has a sender of its own.
  let nextSender = 1;

  // Each row: the sender's datagrams as [ms after the first, text], and the
  // contents that reach the display.
  it.each([
    [
      "joins the lines up to the end mark",
      [
        [0, "一行目"],
        [400, "$null$"],
        [800, "三行目"],
        [900, END_MARK],
      ],
      ["一行目\n\n三行目"],
    ],
    [
      "keeps only the last line after a pause of 1.5 s",
      [
        [0, "lost"],
        [1500, "kept"],
        [1600, END_MARK],
      ],
      ["kept"],
    ],
    [
      "starts afresh after exactly one second",
      [
        [0, "lost"],
        [1000, "kept"],
        [1100, END_MARK],
      ],
      ["kept"],
    ],
    [
      "takes lines 999 ms apart as one item",
      [
        [0, "a"],
        [999, "b"],
        [1998, "c"],
        [2000, END_MARK],
      ],
      ["a\nb\nc"],
    ],
    ["shows nothing for an end mark without lines", [[0, END_MARK]], []],
    [
      "drops the lines on the line-count error",
      [
        [0, "a"],
        [10, "＜エラー＞行数違い！"],
        [20, END_MARK],
      ],
      [],
    ],
    [
      "shows two items in turn",
      [
        [0, "a"],
        [10, END_MARK],
        [20, "b"],
        [30, END_MARK],
      ],
      ["a", "b"],
    ],
  ])("%s", async (_name, datagrams, shown) => {
    const sender = `10.1.0.${nextSender++}`;
    const start = fake.clock;
    for (const [dt, text] of datagrams as [number, string][]) {
      fake.clock = start + dt;
      await IptalkGross.receive(iptalkPacket(6713, text, sender, fake.clock), config);
    }
    expect(fake.updates.map((u) => u.type)).toEqual(datagrams.map(() => "D"));
    expect(fake.mainBatches.map((b) => b.map((r) => [r.contentType, r.content]))).toEqual(shown.map((c) => [["G", c]]));
  });

  it("keeps the lines of different senders apart", async () => {
    for (const [sender, text] of [
      ["10.2.0.1", "a1"],
      ["10.2.0.2", "b1"],
      ["10.2.0.1", "a2"],
      ["10.2.0.2", END_MARK],
      ["10.2.0.1", END_MARK],
    ]) {
      await IptalkGross.receive(iptalkPacket(6713, text!, sender), config);
    }
    expect(fake.mainBatches.map((b) => [b[0]!.address, b[0]!.content])).toEqual([
      ["10.2.0.2", "b1"],
      ["10.2.0.1", "a1\na2"],
    ]);
  });
});

describe("pre-formatted text views received", () => {
  it.each([
    ["above", 6735, "pftAbove", "A"],
    ["below", 6734, "pftBelow", "B"],
  ] as const)("gathers the %s view of an IPtalk member line by line", async (_side, port, field, type) => {
    const sender = port === 6735 ? "10.3.0.1" : "10.3.0.2";
    listMembers(fake, [sender]);
    const receive = port === 6735 ? IptalkPftMonitor.receiveAbove : IptalkPftMonitor.receiveBelow;
    for (const text of ["$消去$", "一", "$改行$", "三", "$消去$", "new"])
      await receive(iptalkPacket(port, text, sender));
    expect(fake.updates.map((u) => [u.type, u.record[field]])).toEqual([
      [type, "一"],
      [type, "一\n "],
      [type, "一\n \n三"],
      [type, "new"],
    ]);
  });

  it.each([
    ["listed only as a native member", 6633],
    ["not listed", undefined],
  ])("ignores a line from a sender %s", async (_name, conntype) => {
    if (conntype !== undefined) listMembers(fake, ["10.3.0.9"], conntype);
    await IptalkPftMonitor.receiveAbove(iptalkPacket(6735, "line", "10.3.0.9"));
    await IptalkPftMonitor.receiveBelow(iptalkPacket(6734, "line", "10.3.0.9"));
    expect(fake.updates).toEqual([]);
    expect(warnings).toEqual([]);
  });
});

describe("sending to IPtalk", () => {
  const MEMBERS = ["192.168.1.31", "192.168.1.32"];

  it.each([
    ["the log-in request", () => IptalkLogin.send(config), ["6722 192.168.1.255 192.168.1.10,taker1,Req,2"]],
    [
      "the log-in request of group Z",
      () => IptalkLogin.send({ ...config, group: "Z" }),
      ["6722 192.168.1.255 192.168.1.10,taker1,Req,26"],
    ],
    [
      "an answer",
      () => IptalkResponse.send("192.168.1.40", IptalkResponse.makeResponseOk("192.168.1.10", "192.168.1.40", "a,b")),
      ["6718 192.168.1.40 192.168.1.10,192.168.1.40,a,b,Ans"],
    ],
  ])("sends %s even when no IPtalk member is known", async (_name, send, lines) => {
    expect(await send()).toEqual({ value: null });
    expect(sentLines(fake)).toEqual(lines);
  });

  it.each(["", "AB", "a", "["])("refuses the log-in request of group %j without sending", async (group) => {
    expect(await IptalkLogin.send({ ...config, group })).toEqual({
      error: { origin: "IptalkLogin.send", category: "InvalidInput", message: `invalid group [${group}]` },
    });
    expect(fake.calls).toEqual([]);
  });

  // Each row: the send, and the texts each member receives on its port.
  const memberSends: [string, () => Promise<unknown>, number, string[]][] = [
    ["the log-off", () => IptalkLogoff.send(config), 6724, ["192.168.1.10,taker1,離脱"]],
    [
      "the current input",
      () => IptalkMonitor.send(config, "一行目\r\n二行目\nさん"),
      6721,
      ["192.168.1.10,一行目■二行目■さん"],
    ],
    ["an empty current input", () => IptalkMonitor.send(config, ""), 6721, ["192.168.1.10,"]],
    ["a chat line", () => IptalkChat.send("taker1 : 休憩します"), 6727, ["taker1 : 休憩します"]],
    ["a caption", () => IptalkDisplay.send("字幕です\r\n二行目"), 6711, ["字幕です\r\n二行目"]],
    ["an empty caption", () => IptalkDisplay.send(""), 6711, ["$改行$"]],
    ["an undo", () => IptalkUndoErase.sendUndo(), 6723, ["undo"]],
    ["an erase", () => IptalkUndoErase.sendErase(), 6723, ["cls"]],
    [
      "a gross block of two lines, the second empty",
      () => IptalkGross.send(["first", ""]),
      6713,
      ["first", "$null$", END_MARK],
    ],
  ];

  it.each(memberSends)(
    "sends %s to each IPtalk member, one host call per datagram",
    async (_name, send, port, texts) => {
      listMembers(fake, MEMBERS);
      listMembers(fake, ["192.168.1.20"], 6633);
      expect(await send()).toEqual({ value: null });
      expect(fake.calls).toEqual(texts.map((message) => MEMBERS.map((ip) => ({ conntype: port, ip, message }))));
    },
  );

  it.each(memberSends)("sends nothing for %s while no IPtalk member is known", async (_name, send) => {
    listMembers(fake, ["192.168.1.20"], 6633);
    expect(await send()).toEqual({ value: null });
    expect(fake.calls).toEqual([]);
  });

  it("sends the view above to 6735 and the view below to 6734, each opened by $消去$", async () => {
    listMembers(fake, ["192.168.1.31"]);
    expect(await IptalkPftMonitor.sendPftmon(["上", ""], ["caret", "", "下"])).toEqual({ value: null });
    expect(sentLines(fake)).toEqual(
      ["6735 $消去$", "6735 上", "6735 $改行$", "6734 $消去$", "6734 caret", "6734 $改行$", "6734 下"].map((l) =>
        l.replace(" ", " 192.168.1.31 "),
      ),
    );
  });

  it("sends the views of a fast typist one after the other, a view waiting for its turn replaced by a newer one", async () => {
    listMembers(fake, ["192.168.1.31"]);
    const first = IptalkPftMonitor.sendPftmon(["above 1"], ["caret 1", "below 1"]);
    await Promise.resolve(); // the first view's lines are going out
    const later = [
      IptalkPftMonitor.sendPftmon(["above 2"], ["caret 2"]),
      IptalkPftMonitor.sendPftmon(["above 3"], ["caret 3"]),
    ];
    expect(await Promise.all([first, ...later])).toEqual([{ value: null }, { value: null }, { value: null }]);
    expect(fake.calls.flat().map((t) => `${t.conntype} ${t.message}`)).toEqual([
      "6735 $消去$",
      "6735 above 1",
      "6734 $消去$",
      "6734 caret 1",
      "6734 below 1",
      "6735 $消去$",
      "6735 above 3",
      "6734 $消去$",
      "6734 caret 3",
    ]);
  });

  it("keeps the lines of two gross blocks sent at once apart", async () => {
    listMembers(fake, ["192.168.1.31"]);
    await Promise.all([IptalkGross.send(["one", "two"]), IptalkGross.send(["three"])]);
    expect(fake.calls.flat().map((t) => t.message)).toEqual(["one", "two", END_MARK, "three", END_MARK]);
  });

  it("logs a refused send as a warning and returns it as an error", async () => {
    listMembers(fake, MEMBERS);
    fake.rejectWith = "send|NotFound|no socket for conntype 6727";
    expect(await IptalkChat.send("x")).toEqual({
      error: { origin: "send", category: "NotFound", message: "no socket for conntype 6727" },
    });
    expect(warnings).toEqual(["send|NotFound|no socket for conntype 6727"]);
  });

  it("goes on with a gross block's lines after a failed one and returns the last failure", async () => {
    listMembers(fake, ["192.168.1.31"]);
    let n = 0;
    fake.trySendMessage = async (transmits) => {
      n++;
      if (n === 1 || n === 2) throw `send|Other|failure ${n}`;
      fake.calls.push(transmits);
    };
    const result = await IptalkGross.send(["a", "b", "c"]);
    expect(result.error?.message).toBe("failure 2");
    expect(sentLines(fake)).toEqual(["6713 192.168.1.31 c", `6713 192.168.1.31 ${END_MARK}`]);
  });

  it.each([
    ["both sides", ["a", "b"], "below"],
    ["the above side", ["a"], "above"],
  ])("returns the below side's error over the above side's (%s failing)", async (_name, failing, expected) => {
    listMembers(fake, ["192.168.1.31"]);
    let side = "above";
    fake.trySendMessage = async (transmits) => {
      if (transmits[0]!.conntype === 6734) side = "below";
      if (failing.includes(transmits[0]!.message)) throw `send|Other|${side}`;
    };
    expect((await IptalkPftMonitor.sendPftmon(["a"], ["b"])).error?.message).toBe(expected);
  });

  it("writes the JIS forms that Shift_JIS holds, in names and texts alike", async () => {
    listMembers(fake, ["192.168.1.31"]);
    await IptalkLogin.send({ ...config, userName: "A\u2014B" });
    await IptalkChat.send("10\u301C12時\u2016\u00A2\u00A3\u00AC\u00A6");
    expect(fake.calls.flat().map((t) => t.message)).toEqual([
      "192.168.1.10,A\u2015B,Req,2",
      "10\uFF5E12時\u2225\uFFE0\uFFE1\uFFE2\uFFE4",
    ]);
  });
});

describe("IPtalk texts too long for one datagram", () => {
  beforeEach(() => listMembers(fake, ["192.168.1.31"]));

  function sentTexts(): string[] {
    return fake.calls.flat().map((t) => t.message);
  }

  function expectAllFit(): void {
    expect(fake.calls.length).toBeGreaterThan(0);
    for (const text of sentTexts()) {
      expect(text.length).toBeGreaterThan(0);
      expect(shiftJisLength(text)).toBeLessThanOrEqual(1470);
    }
  }

  it.each([
    ["a caption", (t: string) => IptalkDisplay.send(t), 6711],
    ["a chat line", (t: string) => IptalkChat.send(t), 6727],
  ])("go out as consecutive datagrams for %s, nothing lost", async (_name, send, port) => {
    const text = "長い字幕の行。".repeat(300) + "\r\n" + "ascii ".repeat(300);
    await send(text);
    expectAllFit();
    expect(fake.calls.flat().every((t) => t.conntype === port)).toBe(true);
    // A caption line may end where the text breaks its line.
    expect(sentTexts().join("").replace("\r\n", "")).toBe(text.replace("\r\n", ""));
  });

  it("split a long gross line into lines of their own before the end mark", async () => {
    const line = "漢".repeat(2000);
    await IptalkGross.send(["short", line]);
    expectAllFit();
    const texts = sentTexts();
    expect(texts[0]).toBe("short");
    expect(texts.slice(1, -1).join("")).toBe(line);
    expect(texts[texts.length - 1]).toBe(END_MARK);
  });

  it("keep the end of a long current input", async () => {
    await IptalkMonitor.send(config, "前".repeat(1000) + "いま打っているところ");
    expectAllFit();
    expect(sentTexts()[0]).toMatch(/^192\.168\.1\.10,前+いま打っているところ$/);
  });

  it("cut a long line of a pre-formatted text view at its start", async () => {
    await IptalkPftMonitor.sendPftmon(["a".repeat(3000)], ["字".repeat(3000)]);
    expectAllFit();
    expect(sentTexts()).toEqual(["$消去$", "a".repeat(1470), "$消去$", "字".repeat(735)]);
  });

  it.each([
    ["the log-in request", () => IptalkLogin.send({ ...config, userName: "名".repeat(2000) })],
    ["the log-off", () => IptalkLogoff.send({ ...config, userName: "名".repeat(2000) })],
    [
      "an answer",
      () =>
        IptalkResponse.send(
          "192.168.1.31",
          IptalkResponse.makeResponseOk("192.168.1.10", "192.168.1.31", "名".repeat(2000)),
        ),
    ],
  ])("cut a long name in %s and keep the fields around it", async (_name, send) => {
    await send();
    expectAllFit();
    expect(sentTexts()[0]).toMatch(/^192\.168\.1\.10,(192\.168\.1\.31,)?名+,(Req,2|離脱|Ans)$/);
  });
});

describe("whatever arrives on the IPtalk ports", () => {
  const receivers: [number, (p: ReturnType<typeof iptalkPacket>) => Promise<void>][] = [
    [6722, (p) => IptalkLogin.receive(p, config)],
    [6718, (p) => IptalkResponse.receive(p, config)],
    [6724, (p) => IptalkLogoff.receive(p)],
    [6721, (p) => IptalkMonitor.receive(p)],
    [6727, (p) => IptalkChat.receive(p, config)],
    [6711, (p) => IptalkDisplay.receive(p, config)],
    [6723, (p) => IptalkUndoErase.receive(p, config)],
    [6713, (p) => IptalkGross.receive(p, config)],
    [6735, (p) => IptalkPftMonitor.receiveAbove(p)],
    [6734, (p) => IptalkPftMonitor.receiveBelow(p)],
  ];
  // Texts near the protocol's shapes as well as noise.
  const text = fc.oneof(
    fc.string({ unit: "grapheme", maxLength: 80 }),
    fc
      .tuple(
        fc.constantFrom("192.168.1.31", "1.2", ""),
        fc.string({ maxLength: 20 }),
        fc.constantFrom("Req", "Ans", "Ful", "離脱", ""),
        fc.nat(40),
      )
      .map(([a, n, w, g]) => `${a},${n},${w},${g}`),
    fc.constantFrom("$UPP1$", "$改行$", "$消去$", "$null$", "`@", "＜エラー＞行数違い！", "undo", "cls"),
  );

  it("is handled without an exception, and what is answered fits one datagram", async () => {
    listMembers(fake, ["192.168.1.31"]);
    await fc.assert(
      fc.asyncProperty(fc.array(fc.tuple(fc.nat(receivers.length - 1), text), { maxLength: 30 }), async (datagrams) => {
        for (const [i, message] of datagrams) {
          const [port, receive] = receivers[i]!;
          await receive(iptalkPacket(port, message));
        }
        for (const t of fake.calls.flat()) {
          expect(t.message.length).toBeGreaterThan(0);
          expect(shiftJisLength(t.message)).toBeLessThanOrEqual(1470);
        }
      }),
      { numRuns: 200 },
    );
  });
});
