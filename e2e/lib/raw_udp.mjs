// The floor of every caption latency: the one-way time of a raw UDP
// datagram between two members' namespaces. Both ends read one clock (the
// machine's monotonic clock, which no time adjustment moves between the
// two processes' starts): the receiver writes the clock at each arrival
// minus the clock the sender wrote into the datagram.

import { runNodeIn } from "./netns.mjs";
import { waitFor } from "./processes.mjs";

const RAW_PORT = 47001; // no port of the program's

const RAW_RECEIVER = `
const socket = require("node:dgram").createSocket("udp4");
socket.on("message", (b) => process.stdout.write(String(Number(process.hrtime.bigint()) / 1e6 - b.readDoubleLE(0)) + "\\n"));
socket.bind(Number(process.argv[1]), () => process.stdout.write("ready\\n"));
process.stdin.resume();
process.stdin.on("end", () => socket.close());
`;
const RAW_SENDER = `
const [to, port, n] = process.argv.slice(1);
const socket = require("node:dgram").createSocket("udp4");
let i = 0;
const next = () => {
  if (i++ >= Number(n)) return socket.close();
  const b = Buffer.alloc(64);
  b.writeDoubleLE(Number(process.hrtime.bigint()) / 1e6, 0);
  socket.send(b, Number(port), to, () => setTimeout(next, 5));
};
next();
`;

/**
 * Sends `n` datagrams, one every 5 ms, from the namespace of member `from`
 * to that of member `to`; gives each one's one-way time in ms.
 */
export async function rawOneWay(from, to, n) {
  const receiver = runNodeIn(to, RAW_RECEIVER, [RAW_PORT]);
  await waitFor("the raw receiver", () => receiver.lines.includes("ready"));
  await runNodeIn(from, RAW_SENDER, [to.ip, RAW_PORT, n]).ended;
  await waitFor("the raw datagrams", () => receiver.lines.length > n * 0.95, { timeoutMs: 10000 }).catch(
    () => undefined,
  );
  receiver.proc.stdin.end();
  await receiver.ended;
  return receiver.lines.filter((l) => l !== "ready").map(Number);
}
