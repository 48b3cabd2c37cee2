// The caption service's process, started inside a member's network
// namespace by zoom_service.mjs: an HTTPS server on 127.0.0.1 with the
// certificate and key named by its arguments. GET of "/closedcaption/seq"
// answers by the next scripted sequence answer, else the number given; a
// POST answers by the next scripted answer, else 200 "ok". Every request is
// written as one JSON line {request: {method, path, search, body}} to
// standard output; each JSON line {id, script: [answer...]} (or {id,
// seqScript: [answer...]}) on standard input replaces the scripted answers
// of the posts (of the sequence requests) and is answered {id, done: true}.
// An answer is {status, body}; {hang: true}, which holds the request without
// an answer until the client gives up; {hold: true}, which holds it until a
// line {id, release: true} answers it 200 "ok"; or {status, bytes, chunked},
// a body of that many bytes made piece by piece as the client takes them
// (with its Content-Length, or in chunks without one), after which a line
// {sent: {bytes, of}} tells how many of them went out before the client
// stopped taking them.

import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import { createInterface } from "node:readline";

const [certFile, keyFile, seqText] = process.argv.slice(2);
const write = (record) => process.stdout.write(JSON.stringify(record) + "\n");
let script = [];
let seqScript = [];
const held = [];

const PIECE = Buffer.alloc(64 * 1024, "7");

/**
 * The pieces of a body of `bytes` bytes, made one at a time.
 * @param {number} bytes
 * @returns {Generator<Buffer, void, void>}
 */
function* pieces(bytes) {
  for (let left = bytes; left > 0; left -= PIECE.length) yield left >= PIECE.length ? PIECE : PIECE.subarray(0, left);
}

function sendMade(response, { status, bytes, chunked }) {
  response.writeHead(status, chunked ? {} : { "Content-Length": bytes });
  const body = pieces(bytes);
  let sent = 0;
  response.once("close", () => write({ sent: { bytes: sent, of: bytes } }));
  // Pulled by hand: a for-of that stops at a full buffer would close the generator.
  const pump = () => {
    for (;;) {
      const next = body.next();
      if (next.done) return void response.end();
      const piece = /** @type {Buffer} */ (next.value);
      sent += piece.length;
      if (!response.write(piece)) return void response.once("drain", pump);
    }
  };
  pump();
}

function answerWith(response, answer) {
  if (answer.hang) return;
  if (answer.hold) {
    held.push(response);
    return;
  }
  if (answer.bytes !== undefined) sendMade(response, answer);
  else response.writeHead(answer.status).end(answer.body ?? "");
}

const server = createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) }, (request, response) => {
  const chunks = [];
  request.on("data", (c) => chunks.push(c));
  request.on("end", () => {
    const url = new URL(request.url ?? "/", "https://127.0.0.1");
    write({
      request: {
        method: request.method,
        path: url.pathname,
        search: url.search,
        body: Buffer.concat(chunks).toString("utf8"),
      },
    });
    if (request.method === "GET" && url.pathname === "/closedcaption/seq") {
      answerWith(response, seqScript.shift() ?? { status: 200, body: seqText });
      return;
    }
    const answer =
      request.method === "POST" ? (script.shift() ?? { status: 200, body: "ok" }) : { status: 404, body: "" };
    answerWith(response, answer);
  });
});

server.listen(0, "127.0.0.1", () => {
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
  write({ ready: { port } });
});

createInterface({ input: process.stdin })
  .on("line", (line) => {
    const { id, script: next, seqScript: nextSeq, release } = JSON.parse(line);
    if (release) for (const response of held.splice(0)) response.writeHead(200).end("ok");
    else if (nextSeq) seqScript = [...nextSeq];
    else script = [...next];
    write({ id, done: true });
  })
  .on("close", () => {
    server.closeAllConnections();
    server.close();
  });
