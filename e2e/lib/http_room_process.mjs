// Runs inside a reader namespace: one room of clients of a caption server,
// as plain TCP connections that speak HTTP/1.1 as a phone's browser does (a
// new connection for each request, closed after the answer), and writes
// what they saw to STATS_FILE when the room's time is over.
// Usage: node http_room_process.mjs ROOM_JSON STATS_FILE
// ROOM_JSON: {kind, host, port, path, addresses, seconds, ...}; kinds:
//   "phones": `count` phones, phone i from addresses[i % addresses.length],
//     each asking every `intervalMs`, its request sent `delayMs` [min, max]
//     after its connection is made;
//   "slow-heads": `count` connections from the addresses, each sending its
//     request head a byte every `byteMs`, made again when the server closes it;
//   "burst": `count` connections from the addresses at once (after
//     `afterMs`), each asking once.
import net from "node:net";
import { writeFileSync } from "node:fs";

const [roomJson, statsFile] = process.argv.slice(2);
const room = JSON.parse(roomJson);
// What the reader page gives a request before it counts it lost.
const REQUEST_TIMEOUT_MS = 6000;

const head = [
  `GET ${room.path} HTTP/1.1`,
  `Host: ${room.host}:${room.port}`,
  "User-Agent: Mozilla/5.0 (Linux; Android 14) room-bench",
  "Accept: */*",
  "Accept-Language: ja,en;q=0.8",
  "Accept-Encoding: gzip, deflate",
  "Cache-Control: no-store",
  "Connection: close",
  "",
  "",
].join("\r\n");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Why requests failed, by cause (an error code, "timeout", "unanswered").
const causes = {};

/**
 * One request on a connection of its own from `localAddress`: resolves with
 * the time to the whole answer in ms, or null when it failed (no
 * connection, reset, closed unanswered, not a 200, or no answer within the
 * reader page's bound).
 */
function ask(localAddress, delayMs = 0) {
  return new Promise((resolve) => {
    const start = performance.now();
    const socket = net.connect({ host: room.host, port: room.port, localAddress });
    let answer = "";
    let done = false;
    const finish = (ok, cause = "unanswered") => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      socket.destroy();
      if (!ok) causes[cause] = (causes[cause] ?? 0) + 1;
      resolve(ok ? performance.now() - start : null);
    };
    const timer = setTimeout(() => finish(false, "timeout"), REQUEST_TIMEOUT_MS);
    socket.setEncoding("latin1");
    socket.on("connect", () => {
      if (delayMs > 0) setTimeout(() => socket.write(head), delayMs);
      else socket.write(head);
    });
    socket.on("data", (d) => {
      answer += d;
    });
    socket.on("end", () => finish(answer.startsWith("HTTP/1.1 200 ")));
    socket.on("error", (err) => finish(false, /** @type {NodeJS.ErrnoException} */ (err).code ?? "error"));
    socket.on("close", () => finish(answer.startsWith("HTTP/1.1 200 ") && answer.includes("\r\n\r\n")));
  });
}

// What one poller saw: its answers' times, its failures, and its longest run of failures.
function newRecord() {
  return { polls: 0, failed: 0, times: [], run: 0, longestRun: 0 };
}

function note(record, time) {
  record.polls += 1;
  if (time === null) {
    record.failed += 1;
    record.run += 1;
    record.longestRun = Math.max(record.longestRun, record.run);
  } else {
    record.times.push(time);
    record.run = 0;
  }
}

// A phone: one request at a time, started every `intervalMs`, until `end`.
async function phone(address, offsetMs, end) {
  const record = newRecord();
  await sleep(offsetMs);
  const [min, max] = room.delayMs ?? [0, 0];
  while (performance.now() < end) {
    const started = performance.now();
    note(record, await ask(address, min + Math.random() * (max - min)));
    await sleep(Math.max(0, room.intervalMs - (performance.now() - started)));
  }
  return record;
}

async function phones() {
  const end = performance.now() + room.seconds * 1000;
  const all = await Promise.all(
    Array.from({ length: room.count }, (_, i) =>
      phone(room.addresses[i % room.addresses.length], (i * room.intervalMs) / room.count, end),
    ),
  );
  return {
    polls: all.reduce((n, r) => n + r.polls, 0),
    failed: all.reduce((n, r) => n + r.failed, 0),
    phonesHit: all.filter((r) => r.failed > 0).length,
    longestRun: Math.max(0, ...all.map((r) => r.longestRun)),
    times: all.flatMap((r) => r.times),
  };
}

// A connection that sends its head a byte at a time, again whenever the server closes it.
async function slowHead(address, end, counts) {
  while (performance.now() < end) {
    await new Promise((/** @type {(value?: unknown) => void} */ resolve) => {
      const socket = net.connect({ host: room.host, port: room.port, localAddress: address });
      let sent = 0;
      let timer;
      const done = () => {
        clearInterval(timer);
        socket.destroy();
        resolve();
      };
      socket.on("connect", () => {
        counts.made += 1;
        timer = setInterval(() => {
          if (performance.now() >= end) return done();
          if (sent < head.length) socket.write(head[sent++]);
        }, room.byteMs);
      });
      socket.on("data", () => {
        counts.answered += 1;
        done();
      });
      socket.on("end", () => {
        counts.closed += 1;
        done();
      });
      socket.on("error", done);
    });
    await sleep(10);
  }
}

async function slowHeads() {
  const end = performance.now() + room.seconds * 1000;
  const counts = { made: 0, closed: 0, answered: 0 };
  await Promise.all(
    Array.from({ length: room.count }, (_, i) => slowHead(room.addresses[i % room.addresses.length], end, counts)),
  );
  return counts;
}

// Made a few hundred at a time, each asking as soon as it is made, as so many devices would:
// made all in one go, most would wait for this process before they ask.
async function burst() {
  await sleep(room.afterMs ?? 0);
  const start = performance.now();
  let last = 0;
  const asks = [];
  for (let i = 0; i < room.count; i += 1) {
    asks.push(
      ask(room.addresses[i % room.addresses.length]).then((t) => {
        if (t !== null) last = performance.now() - start;
        return t;
      }),
    );
    if (i % 256 === 255) await new Promise((r) => setImmediate(r));
  }
  const times = await Promise.all(asks);
  const answered = times.filter((t) => t !== null);
  return {
    count: room.count,
    answered: answered.length,
    failed: room.count - answered.length,
    lastMs: last,
    times: answered,
  };
}

const save = (stats) => writeFileSync(statsFile, JSON.stringify(stats));
const kinds = { phones, "slow-heads": slowHeads, burst };
save({ running: true });
save({ ...(await kinds[room.kind]()), causes });
process.exit(0);
