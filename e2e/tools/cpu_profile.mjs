// Samples a running member's page script through WebKit's remote inspector
// for a while and prints where its time went: the functions most often on
// top of the sampled stacks (self), their callers, and the functions most
// often anywhere on them (total). The member must have been started with
// TAVURO2_AUTOMATION=1 and WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT, and
// this runs in the member's network namespace (lib/page_inspector.mjs); a
// page built with TAVURO_PAGE_DEBUG=1 (unminified) gives the functions their
// names:
//
//   ip netns exec NS node --experimental-websocket tools/cpu_profile.mjs PORT [SECONDS]
import { connectPage } from "../lib/page_inspector.mjs";

const [port, seconds = "30"] = process.argv.slice(2);
if (!port) {
  console.error("usage: cpu_profile.mjs PORT [SECONDS]");
  process.exit(2);
}

let completed;
const complete = new Promise((resolve) => (completed = resolve));
const { call, close } = await connectPage(port, (event) => {
  if (event.method === "ScriptProfiler.trackingComplete") completed(event.params);
});
await call("ScriptProfiler.startTracking", { includeSamples: true });
await new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
await call("ScriptProfiler.stopTracking");
const { samples } = await complete;
const traces = samples?.stackTraces ?? [];
const frameName = (f) => `${f.name || "(anonymous)"} ${f.line}:${f.column}`;
const self = new Map();
const total = new Map();
const callers = new Map(); // top function → (its caller → samples)
for (const trace of traces) {
  const frames = trace.stackFrames ?? [];
  if (frames.length === 0) continue;
  const top = frameName(frames[0]);
  self.set(top, (self.get(top) ?? 0) + 1);
  const caller = frames[1] === undefined ? "-" : frameName(frames[1]);
  const of = callers.get(top) ?? new Map();
  of.set(caller, (of.get(caller) ?? 0) + 1);
  callers.set(top, of);
  for (const name of new Set(frames.map(frameName))) total.set(name, (total.get(name) ?? 0) + 1);
}
console.log(`${traces.length} samples in ${seconds} s`);
const show = (title, counts) => {
  console.log(title);
  for (const [name, n] of [...counts].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
    console.log(`${String(n).padStart(7)} ${((100 * n) / traces.length).toFixed(1).padStart(5)} %  ${name}`);
  }
};
show("self:", self);
console.log("callers of the first ten (self):");
for (const [name] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 10)) {
  const of = [...callers.get(name)].sort((a, b) => b[1] - a[1]).slice(0, 3);
  console.log(`  ${name} ← ${of.map(([c, n]) => `${c} (${n})`).join(", ")}`);
}
show("total:", total);
close();
process.exit(0);
