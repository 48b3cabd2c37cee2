import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HttpServerManager, type HttpServerHost } from "../../scripts/display/http_server_manager";
import type { FeedContent } from "../../scripts/display/main_ordering";
import type { HttpContent, HttpServerStart, NicRecord, ServerHtml } from "../../scripts/frame/ex_api";

const card = (nic_name: string, ip: string): NicRecord => ({ nic_name, ip, netmask: "255.255.255.0", broadcast: "" });
const TWO_CARDS = [card("eth0", "192.168.1.5"), card("wlan0", "10.0.0.7")];

// The display's paragraphs, numbered from the count of those that left the
// top, and where the lowest erasure among them starts.
const content = (paragraphs: string[][], leftTop = 0, erase = -1): FeedContent => ({
  paragraphs,
  numbers: paragraphs.map((_, i) => leftTop + i),
  leftTop,
  erase,
});

// The host's server as far as the page sees it: the page file, the start
// and stop answers, and every document sent, with the host's count rule.
class FakeServerHost implements HttpServerHost {
  page: ServerHtml = { html: '<html lang="%LANG%">', err: "" };
  startAnswer = "";
  stopAnswer = "";
  updateRefusal: string | undefined;
  starts: HttpServerStart[] = [];
  stops = 0;
  updates: HttpContent[] = [];
  // What "/j" serves: the document with the highest count given.
  served = { count: -1, json: "" };

  readHTMLForServer(): Promise<ServerHtml> {
    return Promise.resolve(this.page);
  }

  tryStartHttpServer(start: HttpServerStart): Promise<string> {
    this.starts.push(start);
    if (this.startAnswer === "") this.keep(start);
    return Promise.resolve(this.startAnswer);
  }

  tryStopHttpServer(): Promise<string> {
    this.stops += 1;
    return Promise.resolve(this.stopAnswer);
  }

  tryUpdateHttpContent(content: HttpContent): Promise<string> {
    this.updates.push(content);
    if (this.updateRefusal !== undefined) return Promise.reject(this.updateRefusal);
    this.keep(content);
    return Promise.resolve("");
  }

  private keep({ count, json }: HttpContent): void {
    if (count > this.served.count) this.served = { count, json };
  }
}

let host: FakeServerHost;
let shown: FeedContent;
let cards: () => Promise<NicRecord[]>;
let feed: HttpServerManager;
let warnings: string[];

beforeEach(() => {
  host = new FakeServerHost();
  shown = content([]);
  cards = () => Promise.resolve(TWO_CARDS);
  feed = new HttpServerManager(host, { getLastContent: () => shown, getNics: () => cards() });
  warnings = [];
  vi.spyOn(console, "warn").mockImplementation((line: string) => void warnings.push(line));
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the feed's documents", () => {
  it("make the first document with count 1, then one more for each, each paragraph's lines joined, their placement and erasure after them", () => {
    shown = content([["字幕の", "一行目"], [], ["<b>bold</b>", ' "quoted" \\ ']], 7);
    expect(feed.getState()).toEqual({
      c: 1,
      j: '{"c":1,"j":["字幕の一行目","","<b>bold</b> \\"quoted\\" \\\\ "],"s":7,"p":[7,8,9],"e":-1}',
    });
    shown = content([["before"], [], [], ["after"]], 2, 1);
    expect(feed.getState()).toEqual({ c: 2, j: '{"c":2,"j":["before","","","after"],"s":2,"p":[2,3,4,5],"e":1}' });
    shown = content([]);
    expect(feed.getState()).toEqual({ c: 3, j: '{"c":3,"j":[],"s":0,"p":[],"e":-1}' });
  });

  it("join lines with nothing between them", () => {
    expect(HttpServerManager.makeLines([["a", "b", "c"], [""], []])).toEqual(["abc", "", ""]);
  });
});

describe("starting the server", () => {
  it.each([
    [8080, TWO_CARDS, "http://192.168.1.5:8080\nhttp://10.0.0.7:8080"],
    [80, TWO_CARDS, "http://192.168.1.5\nhttp://10.0.0.7"],
    [1, [card("lo", "127.0.0.1")], "http://127.0.0.1:1"],
    [8080, [], ""],
  ])("on port %i lists one address per card in their order", async (port, nics, uris) => {
    cards = () => Promise.resolve(nics);
    expect(await feed.startServer(port, "en")).toEqual({ uris, error: "" });
    expect(feed.isRunning()).toBe(true);
  });

  it("serves the page with every %LANG% replaced and the display's paragraphs as the first document", async () => {
    host.page = { html: "<html lang=%LANG%><p>%LANG%</p>%LANG%%", err: "" };
    shown = content([["one"], ["two"]]);
    await feed.startServer(8080, "ja");
    expect(host.starts).toEqual([
      {
        html: "<html lang=ja><p>ja</p>ja%",
        port: 8080,
        count: 1,
        json: '{"c":1,"j":["one","two"],"s":0,"p":[0,1],"e":-1}',
      },
    ]);
  });

  it.each([
    ["the page cannot be read", { html: "", err: "File::open|NotFound|No such file or directory (os error 2)" }, "", 0],
    ["the host refuses", { html: "<p>", err: "" }, "SimpleHttpServer.start|AddrInUse|Address in use", 1],
  ])("fails when %s: no addresses, the reason, not running", async (_case, page, refusal, asked) => {
    host.page = page;
    host.startAnswer = refusal;
    const expected = page.err !== "" ? page.err : refusal;
    expect(await feed.startServer(8080, "en")).toEqual({ uris: "", error: expected });
    expect(host.starts).toHaveLength(asked);
    expect(feed.isRunning()).toBe(false);
    // Stopped: the display's batches make no document.
    feed.update(content([["dropped"]]));
    expect(host.updates).toEqual([]);
  });

  it("uses up a count on every call, also one that fails, and starts nothing while running", async () => {
    host.startAnswer = "SimpleHttpServer.start|IllegalArgument|port 6633 is not allowed";
    await feed.startServer(6633, "en");
    host.startAnswer = "";
    await feed.startServer(8080, "en");
    expect(await feed.startServer(9090, "en")).toEqual({
      uris: "http://192.168.1.5:9090\nhttp://10.0.0.7:9090",
      error: "",
    });
    expect(host.starts.map((s) => [s.port, s.count])).toEqual([
      [6633, 1],
      [8080, 2],
    ]);
    expect(feed.getState().c).toBe(4);
  });

  it("runs with no addresses shown when the cards cannot be listed", async () => {
    cards = () => Promise.reject("enumerate_nics|Other|no interfaces");
    expect(await feed.startServer(8080, "en")).toEqual({ uris: "", error: "" });
    expect(feed.isRunning()).toBe(true);
    expect(warnings.some((w) => w.includes("enumerate_nics|Other|no interfaces"))).toBe(true);
  });
});

describe("while the server runs", () => {
  beforeEach(async () => {
    await feed.startServer(8080, "en");
  });

  it("sends each batch's paragraphs as the next document without waiting", () => {
    feed.update(content([["a", "b"]]));
    feed.update(content([["a", "b"], ["c"]]));
    expect(host.updates).toEqual([
      { count: 2, json: '{"c":2,"j":["ab"],"s":0,"p":[0],"e":-1}' },
      { count: 3, json: '{"c":3,"j":["ab","c"],"s":0,"p":[0,1],"e":-1}' },
    ]);
    expect(host.served).toEqual({ count: 3, json: '{"c":3,"j":["ab","c"],"s":0,"p":[0,1],"e":-1}' });
  });

  it("logs a refused update, and the next one goes with a higher count", async () => {
    host.updateRefusal = "SimpleHttpServer.update|Other|gone";
    feed.update(content([["lost"]]));
    await settled();
    expect(warnings).toEqual([
      expect.stringContaining("[Warning] [HttpServerManager] update failed : SimpleHttpServer.update|Other|gone"),
    ]);
    host.updateRefusal = undefined;
    feed.update(content([["kept"]]));
    expect(host.served).toEqual({ count: 3, json: '{"c":3,"j":["kept"],"s":0,"p":[0],"e":-1}' });
  });

  it("keeps running when the host refuses the stop", async () => {
    host.stopAnswer = "State.write(stop_http_server)|PoisonError|poisoned lock: another task failed inside";
    expect(await feed.stopServer()).toBe(host.stopAnswer);
    expect(feed.isRunning()).toBe(true);
    feed.update(content([["still fed"]]));
    expect(host.updates).toHaveLength(1);
  });

  it("stops, drops the display's batches without a count, and a restart's first document is newer than any before", async () => {
    feed.update(content([["before the stop"]]));
    expect(await feed.stopServer()).toBe("");
    expect(feed.isRunning()).toBe(false);
    feed.update(content([["while stopped"]]));
    expect(host.updates).toHaveLength(1);
    shown = content([["after the restart"]]);
    await feed.startServer(8081, "en");
    expect(host.starts[1]).toMatchObject({ port: 8081, count: 3 });
    expect(host.served).toEqual({ count: 3, json: '{"c":3,"j":["after the restart"],"s":0,"p":[0],"e":-1}' });
  });
});

describe("stopping a server that does not run", () => {
  it("succeeds without asking the host", async () => {
    expect(await feed.stopServer()).toBe("");
    expect(host.stops).toBe(0);
  });
});
