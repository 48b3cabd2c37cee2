// A caption server of the tests' own that answers as the program's built-in
// server does: one request per connection, read once; "GET /" gives the
// reader page with every "%LANG%" replaced by the language code, "GET /j"
// the JSON document {"c": count, "j": [paragraphs]} (with the placement of
// the paragraphs and the erasure after them, when given), any other target the
// 404 answer; no header but the content type, and the closing of the
// connection ends the body. It listens on 127.0.0.1 only.
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer, type AddressInfo, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildPage } from "../../browser/support/browser_fixture";

let built: Promise<string> | undefined;

// The reader page (rsrc/index.html) as the page's build makes it, built once
// for the test file into a folder of its own.
export function readerPage(): Promise<string> {
  built ??= (async () => {
    const out = await mkdtemp(join(tmpdir(), "tavuro-reader-"));
    try {
      buildPage(out);
      return await readFile(join(out, "rsrc/index.html"), "utf8");
    } finally {
      await rm(out, { recursive: true, force: true });
    }
  })();
  return built;
}

const PAGE_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
const JSON_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
const NOT_FOUND = "HTTP/1.1 404 Not Found\r\n\r\nNot found";

// Where the paragraphs of a document stand on the display: how many have
// left its top so far ("s"), each paragraph's number ("p"), and the index of
// the one where the lowest erasure starts ("e", -1: none).
export interface Placement {
  s: number;
  p: number[];
  e?: number;
}

function feedDocument(count: number, paragraphs: string[], placement?: Placement): string {
  return JSON.stringify({ c: count, j: paragraphs, ...placement });
}

export interface FeedServer {
  readonly origin: string;
  // The targets of the requests, in the order they came.
  readonly targets: string[];
  // The document "/j" answers from now on, made as the program makes it.
  publish(count: number, paragraphs: string[], placement?: Placement): void;
  // The next "/j" answer only gives this document; resolves once it is sent.
  publishOnce(count: number, paragraphs: string[]): Promise<void>;
  // Stops listening (connections are refused), and listens again on the same port.
  stop(): Promise<void>;
  start(): Promise<void>;
  // Holds the answers to "/j" until released: a server that has gone silent.
  hold(): void;
  release(): void;
  close(): Promise<void>;
}

// lang: the code put in place of "%LANG%"; null serves the page unreplaced.
export async function startFeedServer(lang: string | null = "en"): Promise<FeedServer> {
  const file = await readerPage();
  const html = lang === null ? file : file.split("%LANG%").join(lang);
  const targets: string[] = [];
  const sockets = new Set<Socket>();
  let current = JSON.stringify({ c: 0, j: [] });
  let once: { body: string; sent: () => void } | undefined;
  let holding = false;
  let held: Socket[] = [];

  const answerFeed = (socket: Socket) => {
    let body = current;
    if (once !== undefined) {
      body = once.body;
      once.sent();
      once = undefined;
    }
    socket.end(JSON_HEAD + body);
  };

  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => socket.destroy());
    socket.once("data", (chunk) => {
      const [method = "", target = ""] = chunk.toString("utf8").split(/\s+/);
      if (method.toUpperCase() !== "GET") {
        socket.destroy();
        return;
      }
      targets.push(target);
      if (target === "/") socket.end(PAGE_HEAD + html);
      else if (target !== "/j") socket.end(NOT_FOUND);
      else if (holding) held.push(socket);
      else answerFeed(socket);
    });
  });

  const listen = (port: number) =>
    new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", () => {
        server.off("error", reject);
        resolve();
      });
    });
  await listen(0);
  const port = (server.address() as AddressInfo).port;

  const stop = () =>
    new Promise<void>((resolve) => {
      server.close(() => resolve());
      for (const socket of sockets) socket.destroy();
      held = [];
    });

  return {
    origin: `http://127.0.0.1:${port}`,
    targets,
    publish(count, paragraphs, placement) {
      current = feedDocument(count, paragraphs, placement);
    },
    publishOnce(count, paragraphs) {
      return new Promise((sent) => {
        once = { body: feedDocument(count, paragraphs), sent };
      });
    },
    stop,
    start: () => listen(port),
    hold() {
      holding = true;
    },
    release() {
      holding = false;
      for (const socket of held) answerFeed(socket);
      held = [];
    },
    close: () => (server.listening ? stop() : Promise.resolve()),
  };
}
