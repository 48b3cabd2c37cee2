// Takes a heap snapshot of a running member's page through WebKit's remote
// inspector and prints what it holds by kind of object: how much of the web
// process is the page's own script data. The member must have been started
// with TAVURO2_AUTOMATION=1 and WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT,
// and this runs in the member's network namespace (lib/page_inspector.mjs):
//
//   ip netns exec NS node --experimental-websocket tools/heap_snapshot.mjs PORT [OUT.json]
//
// OUT.json gets the snapshot as the inspector gives it, for a second look
// or a comparison of two moments.
import { writeFileSync } from "node:fs";
import { connectPage } from "../lib/page_inspector.mjs";

const [port, out] = process.argv.slice(2);
if (!port) {
  console.error("usage: heap_snapshot.mjs PORT [OUT.json]");
  process.exit(2);
}

const { call, close } = await connectPage(port);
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
close();
process.exit(0);
