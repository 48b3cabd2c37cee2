// The IPtalk peer's process, started inside a network namespace by
// iptalk_peer.mjs: binds the ten IPtalk ports of a channel on every address
// of its namespace, writes each datagram it receives as one JSON line
// {received: {base, from, text}} to standard output, and sends what each
// JSON line {id, send: {base, to, text}} on standard input asks for, from
// that port to the same port number, answering {id, sent: true} or
// {id, error}. Text travels in Shift_JIS.

import dgram from "node:dgram";
import { createInterface } from "node:readline";
import { decodeShiftJis, encodeShiftJis } from "./shift_jis.mjs";

const BASES = [6711, 6713, 6718, 6721, 6722, 6723, 6724, 6727, 6734, 6735];
const channel = Number(process.argv[2] ?? "0");

const write = (record) => process.stdout.write(JSON.stringify(record) + "\n");

const sockets = new Map();
await Promise.all(
  BASES.map(
    (base) =>
      new Promise((/** @type {(value?: unknown) => void} */ resolve, reject) => {
        const socket = dgram.createSocket("udp4");
        socket.once("error", reject);
        socket.on("message", (bytes, from) =>
          write({ received: { base, from: from.address, text: decodeShiftJis(bytes) } }),
        );
        socket.bind(base + 100 * channel, "0.0.0.0", () => {
          socket.setBroadcast(true);
          sockets.set(base, socket);
          resolve();
        });
      }),
  ),
);
write({ ready: true });

createInterface({ input: process.stdin })
  .on("line", (line) => {
    const { id, send } = JSON.parse(line);
    const socket = sockets.get(send.base);
    if (socket === undefined) {
      write({ id, error: `no port for base ${send.base}` });
      return;
    }
    socket.send(encodeShiftJis(send.text), send.base + 100 * channel, send.to, (err) =>
      write(err ? { id, error: String(err.message ?? err) } : { id, sent: true }),
    );
  })
  .on("close", () => {
    for (const socket of sockets.values()) socket.close();
  });
