import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ZoomPlace } from "../../scripts/display/main_ordering";
import { ZoomManager, type ZoomHost, type ZoomItem } from "../../scripts/display/zoom_manager";
import type { OpResult } from "../../scripts/frame/result";

const ADDRESS = "https://zoom.example/closedcaption?id=4711&signature=SECRET-token";

// A caption service behind the host: records each post and answers it at
// once, or holds the answers until the test lets them go.
class FakeZoomHost implements ZoomHost {
  posts: string[] = [];
  sets: string[] = [];
  setAnswer: OpResult<number> = { value: 42 };
  // Per post, in turn: the answer (a value, an error text) or a rejection.
  answers: (OpResult<string> | "reject")[] = [];
  private held: (() => void)[] | undefined;

  setZoomAPI(uri: string): Promise<OpResult<number>> {
    this.sets.push(uri);
    return Promise.resolve(this.setAnswer);
  }

  sendZoomCaption(message: string): Promise<OpResult<string>> {
    this.posts.push(message);
    const answer = this.answers.shift() ?? { value: `answer ${this.posts.length}` };
    const settle = (): Promise<OpResult<string>> =>
      answer === "reject" ? Promise.reject(new Error("host gone")) : Promise.resolve(answer);
    if (this.held === undefined) return settle();
    return new Promise((resolve) => this.held!.push(() => resolve(settle())));
  }

  hold(): void {
    this.held = [];
  }

  // Answers the oldest post held; the later ones are still held.
  answerOldest(): void {
    this.held!.shift()!();
  }

  // Answers the posts held so far and every later one at once.
  release(): void {
    const held = this.held ?? [];
    this.held = undefined;
    for (const answer of held) answer();
  }
}

// A display line; a number runs it on from the line of that number (its
// own number is one more).
const main = (message: string, id = 0, joins?: number): ZoomItem => ({ main: { message }, place: { id, joins } });
const gross = (...lines: string[]): ZoomItem => ({ gross: { lines }, place: {} });

let host: FakeZoomHost;
let zoom: ZoomManager;
let logged: string[];

beforeEach(async () => {
  host = new FakeZoomHost();
  zoom = new ZoomManager(host);
  logged = [];
  vi.spyOn(console, "info").mockImplementation((line: string) => void logged.push(line));
  expect((await zoom.setUri(ADDRESS)).value).toBe(42);
});

afterEach(() => {
  vi.restoreAllMocks();
});

function hand(item: ZoomItem) {
  return "main" in item ? zoom.addMain(item.main.message, item.place) : zoom.addGross(item.gross.lines, item.place);
}

// Hands the items over while a first post is under way, so that they are
// composed together into the post after it; gives that post, if any.
async function composedTogether(items: ZoomItem[]): Promise<string | undefined> {
  host.hold();
  const loop = hand(main("first"));
  for (const item of items) await hand(item);
  host.release();
  await loop;
  expect(host.posts[0]).toBe("first");
  return host.posts[1];
}

describe("composing the items that arrived during a post", () => {
  it.each<[string, ZoomItem[], string | undefined]>([
    ["two lines of paragraphs of their own, one line each", [main("B", 1), main("C", 2)], "B\nC"],
    ["lines that run on in one paragraph, together", [main("A", 1), main("B", 2, 1), main("C", 3)], "AB\nC"],
    ["a line runs on only from the line before it in the post", [main("A", 1), main("B", 3, 2)], "A\nB"],
    ["the lines of one caption, each on a line of its own", [main("A", 1), main("x\ny", 2, 1)], "Ax\ny"],
    ["an empty line at the end of a paragraph adds nothing", [main("A", 1), main("", 2, 1), main("B", 3)], "A\nB"],
    ["an empty paragraph between two: one blank line", [main("A", 1), main("", 2), main("B", 3)], "A\n\nB"],
    ["empty paragraphs at the start and the end are left out", [main("", 1), main("\nA", 2), main("", 3)], "A"],
    [
      "a block without its blank lines (U+3000 is blank, U+200B is not)",
      [gross("x", "", " \t", "\u3000", "y", "\u200b")],
      "x\ny\n\u200b",
    ],
    ["a block after an open paragraph on a line of its own", [main("A", 1), gross("x")], "A\nx"],
    ["a block of blank lines only: nothing is posted", [gross("", "  ", "\u3000")], undefined],
    ["empty captions alone: nothing is posted", [main("", 1), main("", 2, 1), main("", 3)], undefined],
  ])("%s", async (_name, items, post) => {
    expect(await composedTogether(items)).toBe(post);
    expect(host.posts).toHaveLength(post === undefined ? 1 : 2);
  });

  it("starts afresh after each post: a line already posted is not posted again", async () => {
    await hand(main("A", 1));
    await hand(main("B", 2, 1));
    await hand(main("C", 3, 2));
    expect(host.posts).toEqual(["A", "B", "C"]);
  });

  // A caption filled in from a later datagram stands before captions that
  // came earlier; those still waiting for a post go after it.
  it.each<[string, ZoomPlace, string]>([
    ["before the waiting captions that follow it on the display", { id: 3, before: [4, 6] }, "B\nC\nD"],
    ["between two waiting captions", { id: 5, joins: 4, before: [6] }, "CB\nD"],
    ["after the waiting ones when none of them follows it", { id: 7, before: [9] }, "C\nD\nB"],
  ])("places a filled-in caption %s", async (_name, place, post) => {
    host.hold();
    const loop = hand(main("first", 1));
    await hand(main("C", 4));
    await hand(main("D", 6));
    await zoom.addMain("B", place);
    host.release();
    await loop;
    expect(host.posts).toEqual(["first", post]);
  });
});

describe("the send loop", () => {
  it("posts closing lines handed over while nothing is sent one by one", async () => {
    await zoom.addMain("A");
    await zoom.addMain("B");
    expect(host.posts).toEqual(["A", "B"]);
  });

  it("answers a hand-over during a post at once, and gives the loop's results to the one that ran it", async () => {
    host.hold();
    const running = zoom.addMain("A");
    const during = await zoom.addMain("B");
    expect(during).toEqual({ results: [], errorMessages: [] });
    host.release();
    expect(await running).toEqual({ results: ["answer 1", "answer 2"], errorMessages: [] });
  });

  it("records a failed post and goes on with what arrived meanwhile, without sending the failed text again", async () => {
    host.hold();
    host.answers = [{ error: { origin: "", category: "", message: "503 Service Unavailable" } }];
    const running = zoom.addMain("A");
    await zoom.addMain("B");
    host.release();
    expect(await running).toEqual({ results: ["answer 2"], errorMessages: ["503 Service Unavailable"] });
    await zoom.addMain("C");
    expect(host.posts).toEqual(["A", "B", "C"]);
  });

  it("with a failure notice, tells at once the first failure of each run of failed posts that the loop goes on after", async () => {
    const notices: string[] = [];
    zoom = new ZoomManager(host, (message) => notices.push(message));
    await zoom.setUri(ADDRESS);
    const failed = (message: string): OpResult<string> => ({ error: { origin: "", category: "", message } });
    host.answers = [
      failed("503 A"),
      failed("503 B"),
      { value: "ok C" },
      failed("403 D"),
      { value: "ok E" },
      failed("500 F"),
    ];
    host.hold();
    const running = zoom.addMain("A");
    // Each caption arrives while the one before is posted, so one loop posts them all.
    for (const [i, next] of ["B", "C", "D", "E", "F"].entries()) {
      await zoom.addMain(next);
      host.answerOldest();
      await vi.waitFor(() => expect(host.posts).toHaveLength(i + 2));
      expect(notices).toEqual([["503 A"], ["503 A"], ["503 A"], ["503 A", "403 D"], ["503 A", "403 D"]][i]);
    }
    host.release();
    // The failure the loop ends with is the main display's to tell.
    expect(await running).toEqual({ results: ["ok C", "ok E"], errorMessages: ["500 F"] });
    expect(host.posts).toEqual(["A", "B", "C", "D", "E", "F"]);
  });

  it("ends a loop whose host rejects, so that the next caption runs a loop of its own", async () => {
    host.answers = ["reject"];
    await expect(zoom.addMain("A")).rejects.toThrow("host gone");
    expect(await zoom.addMain("B")).toEqual({ results: ["answer 2"], errorMessages: [] });
  });
});

describe("switching the feed", () => {
  it("takes nothing while off: a caption handed over then is not sent after a later Set", async () => {
    const off = new ZoomManager(host);
    expect(off.addMain("lost")).toBeUndefined();
    expect(off.addGross(["lost"])).toBeUndefined();
    await off.setUri(ADDRESS);
    await off.addMain("kept");
    expect(host.posts).toEqual(["kept"]);
  });

  it("halts on the page alone: a running loop still posts what was queued, later captions are not taken", async () => {
    host.hold();
    const running = zoom.addMain("A");
    void zoom.addMain("B");
    expect(await zoom.setUri("")).toEqual({ value: 0 });
    expect(zoom.addMain("C")).toBeUndefined();
    host.release();
    await running;
    expect(host.posts).toEqual(["A", "B"]);
    expect(host.sets).toEqual([ADDRESS]);
  });

  it.each([
    ["on", true],
    ["off", false],
  ])("leaves the feed %s when a Set fails", async (_name, on) => {
    if (!on) await zoom.setUri("");
    host.setAnswer = { error: { origin: "", category: "", message: "[setZoomAPI] failed : 404 Not Found" } };
    const r = await zoom.setUri(`${ADDRESS}&again`);
    expect(r.error?.message).toBe("[setZoomAPI] failed : 404 Not Found");
    expect(zoom.enabled).toBe(on);
  });

  it("logs the outcome of a Set, never the address", async () => {
    host.setAnswer = { error: { origin: "", category: "", message: "[setZoomAPI] failed : 404 Not Found" } };
    await zoom.setUri(ADDRESS);
    await zoom.setUri("");
    const lines = logged.map((l) => l.replace(/^.*?\] /, ""));
    expect(lines).toEqual([
      "[ZoomManager.setUri] success. response=42",
      "[ZoomManager.setUri] failed. response=[setZoomAPI] failed : 404 Not Found",
      "[ZoomManager.setUri] disabled",
    ]);
    expect(logged.join("\n")).not.toContain("SECRET");
  });
});
