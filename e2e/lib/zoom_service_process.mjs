// The caption service's process, started inside a member's network
// namespace by zoom_service.mjs: an HTTPS server on 127.0.0.1 with the
// certificate and key named by its arguments. GET of "/closedcaption/seq"
// answers the number given; a POST answers by the next scripted answer, else
// 200 "ok". Every request is written as one JSON line {request: {method,
// path, search, body}} to standard output; each JSON line {id, script:
// [answer...]} on standard input replaces the scripted answers and is
// answered {id, done: true}. An answer is {status, body}, {hang: true},
// which holds the request without an answer until the client gives up, or
// {hold: true}, which holds it until a line {id, release: true} answers it
// 200 "ok".

import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import { createInterface } from "node:readline";

const [certFile, keyFile, seqText] = process.argv.slice(2);
const write = (record) => process.stdout.write(JSON.stringify(record) + "\n");
let script = [];
const held = [];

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
      response.writeHead(200).end(seqText);
      return;
    }
    const answer =
      request.method === "POST" ? (script.shift() ?? { status: 200, body: "ok" }) : { status: 404, body: "" };
    if (answer.hang) return;
    if (answer.hold) {
      held.push(response);
      return;
    }
    response.writeHead(answer.status).end(answer.body ?? "");
  });
});

server.listen(0, "127.0.0.1", () => {
  const { port } = /** @type {import("node:net").AddressInfo} */ (server.address());
  write({ ready: { port } });
});

createInterface({ input: process.stdin })
  .on("line", (line) => {
    const { id, script: next, release } = JSON.parse(line);
    if (release) for (const response of held.splice(0)) response.writeHead(200).end("ok");
    else script = [...next];
    write({ id, done: true });
  })
  .on("close", () => {
    server.closeAllConnections();
    server.close();
  });
