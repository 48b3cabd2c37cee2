import { beforeEach, describe, expect, it } from "vitest";
import { MainOrdering } from "../../scripts/display/main_ordering";
import type { EstimateData } from "../../scripts/messaging/net/estimate_data";
import { EstimateData as ED } from "../../scripts/messaging/net/estimate_data";
import { DAY0, FakeFeeds, FakeScreen, history, iptalk, IP, native } from "./display_fixtures";

const ZW = "\u200B";
const J = "\u2060";

let screen: FakeScreen;
let feeds: FakeFeeds;
let ordering: MainOrdering;

beforeEach(() => {
  screen = new FakeScreen();
  feeds = new FakeFeeds();
  ordering = new MainOrdering(screen, feeds);
});

function show(...records: EstimateData[]): string[] {
  return ordering.noticeMainMessages(records);
}

function contents(): string[] {
  const out: string[] = [];
  for (let p = 0; p < ordering.logs.length; p++) out.push(ordering.logs.at(p)!.cloneData().content);
  return out;
}

describe("ordering native captions", () => {
  it("appends a caption to an empty display and draws it", () => {
    expect(show(native("A", 100, 1_000))).toEqual(["added"]);
    expect(screen.drawn).toEqual([0]);
  });

  it("puts a sender's lost message back between its neighbours by the sender's own clock", () => {
    show(native("A", 100, 1_000), native("A", 200, 2_000));
    expect(show(history("A", 150, 5_000))).toEqual(["inserted"]);
    expect(contents()).toEqual(["A100", "A150", "A200"]);
    expect(screen.drawn).toEqual([0, 1, 1]);
  });

  it("lets the sender's own order win over the receive times of others", () => {
    show(native("B", 200, 250), native("C", 900, 300));
    expect(show(history("B", 150, 400))).toEqual(["inserted"]);
    expect(contents()).toEqual(["B150", "B200", "C900"]);
  });

  it("places another sender's lost message by its estimated receipt", () => {
    show(native("A", 100, 1_000), native("B", 100, 3_000));
    expect(show(history("C", 50, 2_000))).toEqual(["inserted"]);
    expect(contents()).toEqual(["A100", "C50", "B100"]);
  });

  it("places a lost message behind its sender's earlier one and before the first fragment received after it", () => {
    show(native("A", 100, 1_000), native("B", 100, 3_000), native("C", 100, 4_000));
    expect(show(history("A", 150, 3_500), native("A", 300, 9_000))).toEqual(["inserted", "added"]);
    expect(contents()).toEqual(["A100", "B100", "A150", "C100", "A300"]);
  });

  it.each([
    ["one fragment", [native("B", 100, 3_000)], "inserted", ["C50", "B100"]],
    ["two fragments", [native("A", 100, 3_000), native("B", 100, 4_000)], "too-old", ["A100", "B100"]],
  ])("gives a record earlier than every fragment of a log of %s the result %s", (_name, log, result, after) => {
    show(...log);
    expect(show(history("C", 50, 1_000))).toEqual([result]);
    expect(contents()).toEqual(after);
  });

  // The sender's time of day falls back a whole day when it would reach
  // 100,000,000: 99,990,000 and then, 20 s later, 13,610,000.
  const R = 200_000_000;
  it.each([
    [
      "a new caption after the sender's clock fell back",
      [native("A", 99_980_000, R), native("A", 99_990_000, R + 10_000)],
      native("A", 13_610_000, R + 30_000),
      "added",
      ["A99980000", "A99990000", "A13610000"],
    ],
    [
      "a lost caption from before the fall-back, carried after it",
      [native("A", 99_980_000, R), native("A", 13_610_000, R + 30_000)],
      history("A", 99_990_000, R + 10_000),
      "inserted",
      ["A99980000", "A99990000", "A13610000"],
    ],
  ])("orders %s by the real time between the two", (_name, log, record, result, after) => {
    show(...log);
    expect(show(record)).toEqual([result]);
    expect(contents()).toEqual(after);
  });

  it("recognises a repeated message, and an undo of it once", () => {
    const original = native("A", 100, 1_000);
    show(original, native("A", 200, 2_000));
    expect(show(history("A", 100, 1_000))).toEqual(["found"]);
    expect(show(history("A", 100, 1_000, { flag: 1 }))).toEqual(["undoed"]);
    expect(screen.removed).toEqual(["A100"]);
    expect(show(history("A", 100, 1_000, { flag: 1 }), history("A", 100, 1_000))).toEqual(["found", "found"]);
    expect(ordering.logs.at(0)!.isVisible()).toBe(false);
  });

  it.each([
    ["on the display", 0, "found"],
    ["on the display, with its undo", 1, "undoed"],
  ])("takes a relayed item about a message %s as %s", (_name, flag, result) => {
    show(native("A", 100, 1_000));
    expect(show(history("A", 100, 1_000, { via: "B", flag }))).toEqual([result]);
  });

  it("ignores a relayed item about a message not on the display and makes no fragment", () => {
    show(native("A", 100, 1_000));
    expect(show(history("C", 100, 2_000, { via: "B" }))).toEqual(["ignored"]);
    expect(ordering.logs.length).toBe(1);
  });

  it("does not recognise a copy more than 50 positions before the end", () => {
    for (let i = 0; i < 52; i++) show(native("A", 1_000 + i, 10_000 + i));
    const before = screen.drawn.length;
    expect(show(native("A", 1_000, 10_000), native("A", 1_001, 10_001))).toEqual(["too-old", "found"]);
    expect(screen.drawn.length).toBe(before);
  });

  // The first pieces of a long caption lie that far back when its undo
  // arrives.
  it("takes a message back by its undo once also more than 50 positions before the end", () => {
    for (let i = 0; i < 60; i++) show(native("A", 1_000 + i, 10_000 + i));
    const undo = (sent: number, via?: "B") => history("A", sent, 10_000 + sent - 1_000, { flag: 1, via });
    expect(show(undo(1_000), undo(1_001, "B"), undo(1_000))).toEqual(["undoed", "undoed", "found"]);
    expect(screen.removed).toEqual(["A1000", "A1001"]);
    expect(ordering.logs.length).toBe(60);
  });

  it("keeps, but neither draws nor feeds, a message its sender took back before it arrived", () => {
    show(native("A", 100, 1_000));
    expect(show(history("A", 200, 2_000, { flag: 1 }))).toEqual(["added"]);
    expect(screen.drawn).toEqual([0]);
    expect(feeds.zoom).toHaveLength(1);
    expect(show(history("A", 200, 2_000, { flag: 1 }))).toEqual(["found"]);
  });
});

describe("the pieces of a long caption", () => {
  // The records of `who`'s caption of these texts, one piece each, sent at
  // its times of day from t on and received here at DAY0 + received on;
  // a paragraph of its own, closed by its empty piece, unless continued.
  function caption(who: keyof typeof IP, t: number, received: number, texts: string[], continued = false) {
    const last = continued ? texts.length - 1 : texts.length;
    const contents = texts.map((text, i) => (i > 0 ? J : continued ? "" : ZW) + text + (i < last ? J : "") + ZW);
    if (!continued) contents.push(ZW);
    return contents.map((content, i) => native(who, t + i, received + i, { content }));
  }
  const texts = (list: EstimateData[]) => list.map((r) => ordering.logs.findNative(r)!.getPiece().text);
  const shownTexts = () => {
    const out: string[] = [];
    for (let p = 0; p < ordering.logs.length; p++) {
      const f = ordering.logs.at(p)!;
      if (f.isVisible()) out.push(f.getPiece().text);
    }
    return out;
  };
  const WORDS = ["A0 words of ", "the speaker ", "and more"];

  it.each([
    ["another member's line", [native("B", 50, 1_001.5)], ["B50"]],
    ["another member's caption of pieces", caption("B", 50, 1_000.5, ["B0 words ", "of B"]), ["B0 words ", "of B", ""]],
    ["an IPtalk line", [iptalk("IPtalk line", 1_001.5)], ["IPtalk line"]],
    ["the sender's own next line", [native("A", 900, 1_001.5)], ["A900"]],
  ])(
    "keeps every piece together, whatever arrives between them: %s stands after the caption",
    (_name, between, after) => {
      const pieces = caption("A", 100, 1_000, WORDS);
      show(pieces[0]!, pieces[1]!);
      for (const r of between) show(r);
      expect(show(...pieces.slice(2))).toEqual(["inserted", "inserted"]);
      expect(shownTexts()).toEqual([...WORDS, "", ...after]);
    },
  );

  it("places a line received between two pieces already here after the last of them", () => {
    const pieces = caption("A", 100, 1_000, WORDS);
    show(...pieces);
    expect(show(history("B", 50, 1_001.5))).toEqual(["added"]);
    expect(shownTexts()).toEqual([...WORDS, "", "B50"]);
  });

  // The sender's line that ends with the word joiner, another member's line
  // received after it, then the sender's line that starts with one.
  it.each([
    ["sent at the next time of day, its piece after", 101, [WORDS[0], WORDS[1], "B50"]],
    ["sent 500 ms later", 600, [WORDS[0], "B50", WORDS[1]]],
    ["sent 2 ms later, a piece between them missing", 102, [WORDS[0], "B50", WORDS[1]]],
  ])("runs a line that starts with the word joiner on from its sender's line before only when %s", (_n, t, shown) => {
    const [first, second] = caption("A", 100, 1_000, WORDS).slice(0, 2);
    show(first!, native("B", 50, 1_000.5));
    expect(show(native("A", t, 1_000 + (t - 100), { content: second!.content }))).toEqual([
      shown[2] === "B50" ? "inserted" : "added",
    ]);
    expect(shownTexts()).toEqual(shown);
  });

  it("gives each piece the paragraph role of its place in the caption", () => {
    const standing = caption("A", 100, 1_000, WORDS);
    const continuing = caption("B", 100, 2_000, ["B0 ", "B1"], true);
    show(...standing, ...continuing);
    const roles = [...standing, ...continuing].map((r) => {
      const f = ordering.logs.findNative(r)!;
      return [f.isHeadOfNewParagraph(), f.isLastOfParagraph()];
    });
    expect(roles).toEqual([
      [true, false],
      [false, false],
      [false, false],
      [false, true],
      [false, false],
      [false, false],
    ]);
  });

  it.each([
    ["an undo of ours", 1],
    ["an IPtalk undo", 2],
  ])("is taken back whole by %s, whoever sent it, and the copy holds the whole caption", (_name, flag) => {
    const pieces = caption("B", 100, 1_000, ["B0 words\r\n", "of B"]);
    show(native("A", 50, 900), ...pieces);
    const copy = ordering.undoLastMessage(flag)!;
    expect(copy).toMatchObject({ content: "B0 words\r\nof B", flag });
    expect(copy.pieces!.map((p) => [p.sentTime, p.flag])).toEqual(pieces.map((p) => [p.sentTime, flag]));
    expect(shownTexts()).toEqual(["A50"]);
    expect(screen.removed).toHaveLength(pieces.length);
    expect(ordering.undoLastMessage(flag)!.content).toBe("A50");
  });

  it("gives a continuing caption back with its continue mark", () => {
    show(...caption("A", 100, 1_000, WORDS, true));
    expect(ordering.undoLastMessage(1)!.content).toBe(WORDS.join("") + ZW);
  });

  it.each([0, 1, 3])(
    "is taken back whole by the undone record of its piece %i alone, and its later pieces stay hidden",
    (k) => {
      const pieces = caption("A", 100, 1_000, WORDS);
      show(native("B", 50, 900), ...pieces.slice(0, 3));
      expect(show(history("A", 100 + k, 1_000 + k, { content: pieces[k]!.content, flag: 1 }))).toEqual([
        k < 3 ? "undoed" : "added",
      ]);
      expect(shownTexts()).toEqual(["B50"]);
      show(pieces[3]!);
      expect(shownTexts()).toEqual(["B50"]);
      expect(texts(pieces.slice(0, 3))).toEqual(WORDS);
    },
  );

  it("takes back, when a missing piece comes after its caption was taken back, the pieces beyond it too", () => {
    const pieces = caption("A", 100, 1_000, ["A0 ", "A1 ", "A2 ", "A3"]);
    show(...pieces.slice(0, 2), ...pieces.slice(3));
    // The undo reaches the pieces before the gap only.
    show(history("A", 100, 1_000, { content: pieces[0]!.content, flag: 1 }));
    expect(shownTexts()).toEqual(["A3", ""]);
    expect(show(pieces[2]!)).toEqual(["inserted"]);
    expect(shownTexts()).toEqual([]);
  });

  it("ties the pieces together across their sender's fall-back of its time of day", () => {
    const times = [99_999_998, 99_999_999, 13_600_000];
    const contents = [ZW + "A0 " + J + ZW, J + "A1" + J + ZW, ZW];
    const pieces = times.map((t, i) => native("A", t, 1_000 + i, { content: contents[i] }));
    show(native("B", 50, 900), ...pieces);
    expect(ordering.undoLastMessage(1)).toMatchObject({ content: "A0 A1" });
    expect(shownTexts()).toEqual(["B50"]);
  });

  it("hands the pieces to the Zoom feed as one line, also those placed after something that came between", () => {
    const pieces = caption("A", 100, 1_000, WORDS);
    show(pieces[0]!, iptalk("I", 1_000.5), ...pieces.slice(1));
    // The marks set aside; each piece runs on from the one before it, and
    // those placed after the IPtalk line had come go out before it.
    expect(feeds.zoom).toEqual([WORDS[0], "I", WORDS[1], WORDS[2], ""].map((t) => `main:${JSON.stringify(t)}`));
    const [first, line, ...rest] = feeds.zoomPlaces;
    expect(rest.map((p) => [p.joins, p.before])).toEqual([
      [first!.id, [line!.id]],
      [rest[0]!.id, [line!.id]],
      [rest[1]!.id, [line!.id]],
    ]);
  });
});

describe("the login time", () => {
  it("dismisses a record estimated before the login, draws and feeds nothing of it", () => {
    feeds.login = DAY0 + 5_000;
    expect(show(history("A", 100, 4_999))).toEqual(["dismissed"]);
    expect(screen.drawn).toEqual([]);
    expect(feeds.zoom).toEqual([]);
    expect(feeds.http).toEqual([]);
  });

  it("orders the same record normally while offline", () => {
    expect(show(history("A", 100, 4_999))).toEqual(["added"]);
  });

  it("offers no history items offline, and none from before the current login", () => {
    show(native("A", 100, 1_000), native("B", 100, 2_000), iptalk("i", 3_000), native("A", 200, 8_000));
    expect(ordering.getComplements(5)).toEqual([]);
    feeds.login = DAY0 + 1_500;
    const offered = ordering.getComplements(5);
    expect(offered).toEqual([ordering.logs.at(3)!.getComplement(), ordering.logs.at(1)!.getComplement()]);
    feeds.login = DAY0 + 9_000;
    expect(ordering.getComplements(5)).toEqual([]);
  });

  it("offers a taken-back fragment with its new flag", () => {
    feeds.login = DAY0;
    show(native("A", 100, 1_000));
    expect(ordering.undoLastMessage(1)).toMatchObject({ content: "A100", flag: 1 });
    expect(ordering.getComplements(5)[0]!.charAt(25)).toBe("1");
  });
});

describe("undo", () => {
  it("takes back the last visible caption and gives a copy of it", () => {
    show(native("A", 100, 1_000), native("A", 200, 2_000));
    const copy = ordering.undoLastMessage(1)!;
    expect(copy.content).toBe("A200");
    copy.content = "changed";
    expect(ordering.logs.at(1)!.cloneData().content).toBe("A200");
    expect(screen.removed).toEqual(["A200"]);
    expect(ordering.undoLastMessage(1)!.content).toBe("A100");
  });

  it("takes nothing back while a gross block is the last visible fragment", () => {
    show(native("A", 100, 1_000), native("A", 200, 2_000, { contentType: "G" }));
    expect(ordering.undoLastMessage(1)).toBeNull();
    expect(screen.removed).toEqual([]);
  });

  it("lets an IPtalk undo take back a native caption for good", () => {
    show(native("A", 100, 1_000));
    expect(show(iptalk("", 2_000, "U"))).toEqual(["added-iptalk"]);
    expect(ordering.logs.at(0)!.getFlagOfUndo()).toBe(2);
    expect(show(history("A", 100, 1_000))).toEqual(["found"]);
    expect(ordering.logs.at(0)!.isVisible()).toBe(false);
  });

  it("lets an IPtalk undo take nothing back from a gross block, with the same result", () => {
    show(native("A", 100, 1_000, { contentType: "G" }));
    expect(show(iptalk("", 2_000, "U"))).toEqual(["added-iptalk"]);
    expect(ordering.logs.at(0)!.isVisible()).toBe(true);
  });

  it.each([
    ["an IPtalk last caption, named with i", "i", true, "undoed-iptalk"],
    ["a native last caption, named with i", "i", false, "undoed-iptalk"],
    ["an IPtalk last caption, named with -", "-", true, "ignored"],
  ])("handles a native undo of %s", (_name, mark, lastFromIptalk, result) => {
    show(native("A", 100, 1_000));
    if (lastFromIptalk) show(iptalk("i-line", 2_000));
    const body = `00001234,A,${mark},${IP.I}`;
    expect(show(native("B", 300, 3_000, { contentType: "U", content: body }))).toEqual([result]);
    const takenBack = result === "undoed-iptalk" && lastFromIptalk;
    expect(ordering.logs.at(ordering.logs.length - 1)!.isVisible()).toBe(!takenBack);
  });

  it("reads an 11-character undo body with a comma at index 10 as naming IPtalk", () => {
    show(iptalk("i-line", 2_000));
    expect(show(native("B", 300, 3_000, { contentType: "U", content: "00001234,A,", length: 11 }))).toEqual([
      "undoed-iptalk",
    ]);
  });
});

describe("IPtalk captions and erasures", () => {
  it("appends IPtalk captions in arrival order without comparing them", () => {
    show(native("A", 100, 5_000));
    expect(show(iptalk("x", 1_000), iptalk("x", 1_000), iptalk("x", 1_000, "C"))).toEqual([
      "added-iptalk",
      "added-iptalk",
      "illegal",
    ]);
    expect(contents()).toEqual(["A100", "x", "x"]);
  });

  it("stores an erasure as one line feed more than the pane shows lines, keeping its history text", () => {
    screen.lines = 7;
    const erase = native("A", 100, 1_000, { contentType: "E", content: "\n" });
    const complement = erase.complement;
    show(erase);
    expect(ordering.logs.at(0)!.cloneData().content).toBe("\n".repeat(8));
    expect(ordering.logs.at(0)!.getComplement()).toBe(complement);
  });
});

describe("after each batch", () => {
  it("scrolls always, but feeds the HTTP server only when the display changed", () => {
    show(native("A", 100, 1_000));
    expect(feeds.http).toEqual([[["p"]]]);
    screen.paragraphs = [["q"]];
    show(native("A", 100, 1_000), history("A", 100, 1_000));
    expect(feeds.http).toHaveLength(1);
    expect(screen.scrolls).toBe(2);
    expect(ordering.getLastContent().paragraphs).toEqual([["p"]]);
  });

  it("gives a copy of the last content", () => {
    show(native("A", 100, 1_000));
    ordering.getLastContent().paragraphs[0]!.push("changed");
    ordering.getLastContent().numbers.push(9);
    expect(ordering.getLastContent()).toEqual({ paragraphs: [["p"]], numbers: [0], leftTop: 0, erase: -1 });
  });

  // Each case: the records, and what the Zoom feed is handed for each, "+"
  // in front when it runs on in the paragraph of the one handed before it.
  const n = (content: string, at: number) => native("A", at, at, { content });
  const i = (content: string, at: number) => iptalk(content, at);
  it.each<[string, EstimateData[], boolean, string[]]>([
    ["a native line", [n("a", 1)], false, ['main:"a"']],
    [
      "native continued lines, run on until one ends with a line break, without the mark, with one kind of line break",
      [n("a\u200B", 1), n("b\r\n\u200B", 2), n("c", 3)],
      false,
      ['main:"a"', '+main:"b\\n"', 'main:"c"'],
    ],
    [
      "the continue mark alone, closing a paragraph",
      [n("a\u200B", 1), n("\u200B", 2)],
      false,
      ['main:"a"', '+main:""'],
    ],
    ["a native caption of two lines, with one kind of line break", [n("a\r\nb", 1)], false, ['main:"a\\nb"']],
    [
      "IPtalk lines, run on until one brings its line break",
      [i("a", 1), i("b\n", 2), i("c", 3)],
      false,
      ['main:"a"', '+main:"b\\n"', 'main:"c"'],
    ],
    ["an empty IPtalk line after a paragraph that ended", [i("a\n", 1), i("", 2)], false, ['main:"a\\n"', 'main:""']],
    ["IPtalk lines, every line its own paragraph", [i("a", 1), i("b", 2)], true, ['main:"a"', 'main:"b"']],
    ["a gross block", [native("A", 1, 1, { contentType: "G", content: "a\r\nb" })], false, ['gross:["a","b"]']],
  ])("hands %s to the Zoom feed", (_name, records, allNewline, handed) => {
    feeds.allNewline = allNewline;
    show(...records);
    const joined = feeds.zoomPlaces.map(
      (place, k) => place.joins !== undefined && place.joins === feeds.zoomPlaces[k - 1]?.id,
    );
    expect(feeds.zoom.map((z, k) => (joined[k] ? "+" : "") + z)).toEqual(handed);
    expect(feeds.zoomPlaces.map((p) => p.id)).toEqual(records.map((_, k) => ordering.logs.at(k)!.id));
  });

  it("hands a filled-in caption once, with the captions after it on the display, and no erasure", () => {
    show(native("A", 100, 1_000), native("A", 300, 3_000), native("B", 100, 3_500));
    feeds.zoom = [];
    feeds.zoomPlaces = [];
    expect(show(history("A", 200, 2_000), history("A", 200, 2_000))).toEqual(["inserted", "found"]);
    show(native("A", 400, 4_000, { contentType: "E" }));
    expect(feeds.zoom).toEqual(['main:"A200"']);
    expect(feeds.zoomPlaces[0]!.before).toEqual([ordering.logs.at(2)!.id, ordering.logs.at(3)!.id]);
    expect(contents().slice(0, 4)).toEqual(["A100", "A200", "A300", "B100"]);
  });

  it("shows the first Zoom error in the chat", async () => {
    feeds.zoomAnswer = Promise.resolve({ errorMessages: ["HTTP 400", "later"] });
    show(native("A", 100, 1_000));
    await new Promise((r) => setTimeout(r, 0));
    expect(feeds.errors).toEqual(["HTTP 400"]);
  });

  it("keeps the record it was handed, so later flags reach the caller's copy too", () => {
    const record = native("A", 100, 1_000);
    show(record);
    ordering.undoLastMessage(1);
    expect(record.flag).toBe(1);
    expect(ED.isSame(record, ordering.logs.at(0)!.cloneData())).toBe(true);
  });
});
