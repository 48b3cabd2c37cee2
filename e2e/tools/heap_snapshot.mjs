// Takes a heap snapshot of a running member's page through WebKit's remote
// inspector and prints what it holds by kind of object: how much of the web
// process is the page's own script data. The member must have been started
// with TAVURO2_AUTOMATION=1 and WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT
// (the program drops the inspector otherwise), and this runs in the
// member's network namespace, where that address is:
//
//   ip netns exec NS node --experimental-websocket tools/heap_snapshot.mjs PORT [OUT.json]
//
// OUT.json gets the snapshot as the inspector gives it, for a second look
// or a comparison of two moments.
import { writeFileSync } from "node:fs";

const [port, out] = process.argv.slice(2);
if (!port) {
  console.error("usage: heap_snapshot.mjs PORT [OUT.json]");
  process.exit(2);
}

// The first page the inspector lists; the protocol reaches the page's own
// target through the socket's Target domain.
const socket = new WebSocket(`ws://127.0.0.1:${port}/socket/1/1/WebPage`);
let lastId = 0;
const waiting = new Map();
let pageTarget;
let pageListed;
const listed = new Promise((resolve) => (pageListed = resolve));

const call = (method, params = {}) =>
  new Promise((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, (answer) => (answer.error ? reject(new Error(answer.error.message)) : resolve(answer.result)));
    const message = JSON.stringify({ id, method, params });
    socket.send(
      JSON.stringify({ id, method: "Target.sendMessageToTarget", params: { targetId: pageTarget, message } }),
    );
  });

socket.onmessage = (event) => {
  const message = JSON.parse(event.data);
  if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
    pageTarget = message.params.targetInfo.targetId;
    pageListed();
  } else if (message.method === "Target.dispatchMessageFromTarget") {
    const answer = JSON.parse(message.params.message);
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  }
};
socket.onerror = () => {
  console.error(`no inspector on 127.0.0.1:${port}`);
  process.exit(1);
};
socket.onopen = async () => {
  await listed;
  await call("Heap.enable");
  await call("Heap.gc");
  const { snapshotData } = await call("Heap.snapshot");
  if (out) writeFileSync(out, snapshotData);
  // Nodes are [id, size, class name index, flags] in turn.
  const snapshot = JSON.parse(snapshotData);
  const byClass = new Map();
  let total = 0;
  for (let i = 0; i < snapshot.nodes.length; i += 4) {
    const name = snapshot.nodeClassNames[snapshot.nodes[i + 2]];
    const size = snapshot.nodes[i + 1];
    const entry = byClass.get(name) ?? { count: 0, bytes: 0 };
    entry.count += 1;
    entry.bytes += size;
    byClass.set(name, entry);
    total += size;
  }
  console.log(`${snapshot.nodes.length / 4} objects, ${(total / 1048576).toFixed(2)} MiB`);
  for (const [name, { count, bytes }] of [...byClass].sort((a, b) => b[1].bytes - a[1].bytes).slice(0, 20)) {
    console.log(`${String(bytes).padStart(10)} bytes ${String(count).padStart(7)}  ${name}`);
  }
  socket.close();
  process.exit(0);
};
