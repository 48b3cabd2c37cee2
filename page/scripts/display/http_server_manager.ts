// The HTTP feed: what the built-in web server serves and when it changes.
// "/" is the resource folder's reader page with "%LANG%" replaced by the
// language code given at the start; "/j" is the JSON document
// {"c":count,"j":[paragraph texts],"s":left top,"p":[paragraph numbers],
// "e":erased from} of the newest paragraphs on the main display, sent again
// with the next count after every change of what the display holds. "c" and
// "j" come first, as any reader of the feed knows them; "s" (how many
// paragraphs have left the top of "j" so far) and "p" (each paragraph's
// number, given once in the page's run) let a reader place paragraphs whose
// texts repeat; "e" (the index in "j" of the first paragraph of the lowest
// erasure, -1 when "j" holds none) lets a screen taller than the operator's
// show nothing from above it.
// The count never goes back while the page lives, across restarts of the
// server, and the host keeps only a document with a higher count than the
// one it holds, so a restarted server serves the newest document at once.
import { ExApi, type HttpContent, type HttpServerStart, type NicRecord, type ServerHtml } from "../frame/ex_api";
import { Log } from "../frame/log";
import { forward, seam } from "../frame/seam";
import type { FeedContent } from "./main_ordering";

// What the feed asks of the host (ExApi in the program). Only the update
// rejects; the others give the failure as their text.
export interface HttpServerHost {
  readHTMLForServer(): Promise<ServerHtml>;
  tryStartHttpServer(start: HttpServerStart): Promise<string>;
  tryStopHttpServer(): Promise<string>;
  tryUpdateHttpContent(content: HttpContent): Promise<string>;
}

// What the feed reads from the panes: the main display's paragraphs and the
// log-in's card list, whose addresses the server is reached at.
export interface HttpServerPeers {
  getLastContent(): FeedContent;
  getNics(): Promise<NicRecord[]>;
}

export interface HttpServerStartResult {
  uris: string;
  error: string;
}

export interface HttpServerState {
  c: number;
  j: string;
}

const LANG_MARK = "%LANG%";

function serverAddress(nic: NicRecord, port: number): string {
  return port === 80 ? `http://${nic.ip}` : `http://${nic.ip}:${port}`;
}

export class HttpServerManager {
  private static instance: HttpServerManager | undefined;
  // The panes the program's feed reads, handed over by the page.
  static readonly peers = seam<HttpServerPeers>("HttpServerManager.peers");

  private _isRunning = false;
  private _count = 0;

  constructor(
    private readonly host: HttpServerHost = ExApi,
    private readonly peers: HttpServerPeers = forward(HttpServerManager.peers),
  ) {}

  static obj(): HttpServerManager {
    HttpServerManager.instance ??= new HttpServerManager();
    return HttpServerManager.instance;
  }

  // The main display's hand-over after a change of what it holds. Nothing
  // is made before the server has been started once.
  static update(content: FeedContent): void {
    HttpServerManager.instance?.update(content);
  }

  // The shut-down's step: stops the server when it runs; never rejects, and
  // gives "" or the host's refusal.
  static async stopServer(): Promise<string> {
    return (await HttpServerManager.instance?.stopServer()) ?? "";
  }

  static makeLines(paragraphs: readonly (readonly string[])[]): string[] {
    return paragraphs.map((lines) => lines.join(""));
  }

  isRunning(): boolean {
    return this._isRunning;
  }

  // Makes the next document from what the display shows now.
  getState(): HttpServerState {
    return this.nextDocument(this.peers.getLastContent());
  }

  // Starts the server on the port with the page in the language; while it
  // runs already, starts nothing and gives the addresses again. Every call
  // uses up one count, also one that fails.
  async startServer(port: number, language: string): Promise<HttpServerStartResult> {
    const state = this.getState();
    let error = "";
    if (!this._isRunning) {
      const page = await this.host.readHTMLForServer();
      if (page.err !== "") {
        error = page.err;
      } else {
        const html = page.html.replaceAll(LANG_MARK, language);
        error = await this.host.tryStartHttpServer({ html, port, count: state.c, json: state.j });
      }
    }
    if (error !== "") return { uris: "", error };
    this._isRunning = true;
    return { uris: (await this.listCards()).map((nic) => serverAddress(nic, port)).join("\n"), error: "" };
  }

  // "" when stopped (also when it was not running), else the host's text;
  // the server then still runs.
  async stopServer(): Promise<string> {
    if (!this._isRunning) return "";
    const text = await this.host.tryStopHttpServer();
    if (text === "") this._isRunning = false;
    return text;
  }

  // Sends the next document while the server runs, without waiting for it.
  update(content: FeedContent): void {
    if (!this._isRunning) return;
    const { c, j } = this.nextDocument(content);
    this.host.tryUpdateHttpContent({ count: c, json: j }).catch((e: unknown) => {
      Log.w(`[HttpServerManager] update failed : ${String(e)}`);
    });
  }

  private nextDocument({ paragraphs, numbers, leftTop, erase }: FeedContent): HttpServerState {
    this._count += 1;
    const document = { c: this._count, j: HttpServerManager.makeLines(paragraphs), s: leftTop, p: numbers, e: erase };
    return { c: this._count, j: JSON.stringify(document) };
  }

  // A server that runs is reachable whatever the card listing says: a
  // refused listing only leaves the addresses out.
  private async listCards(): Promise<NicRecord[]> {
    try {
      return await this.peers.getNics();
    } catch (e) {
      Log.w(`[HttpServerManager] network cards not listed : ${String(e)}`);
      return [];
    }
  }
}
