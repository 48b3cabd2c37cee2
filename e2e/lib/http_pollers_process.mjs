// Runs inside a reader namespace: N clients, each asking for URL every
// INTERVAL ms (a new connection each time, as a browser's fetch of a server
// that closes after each answer), and writes what they saw to STATS_FILE
// about once a second and when ended.
// Usage: node http_pollers_process.mjs URL N INTERVAL STATS_FILE
import http from "node:http";
import { writeFileSync } from "node:fs";

const [url, n, interval, statsFile] = process.argv.slice(2);
const count = Number(n);
const intervalMs = Number(interval);
const stats = { clients: count, answered: 0, failed: 0, times: [] };
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });

function ask() {
  return new Promise((/** @type {(value?: unknown) => void} */ resolve) => {
    const start = performance.now();
    const request = http.get(url, { agent, timeout: 10000 }, (response) => {
      response.resume();
      response.on("end", () => {
        if (response.statusCode === 200) {
          stats.answered += 1;
          if (stats.times.length < 100000) stats.times.push(performance.now() - start);
        } else stats.failed += 1;
        resolve();
      });
    });
    request.on("timeout", () => request.destroy(new Error("timeout")));
    request.on("error", () => {
      stats.failed += 1;
      resolve();
    });
  });
}

async function client(offset) {
  await new Promise((r) => setTimeout(r, offset));
  for (;;) {
    const started = performance.now();
    await ask();
    await new Promise((r) => setTimeout(r, Math.max(0, intervalMs - (performance.now() - started))));
  }
}

const save = () => writeFileSync(statsFile, JSON.stringify(stats));
for (let i = 0; i < count; i += 1) void client((i * intervalMs) / count);
setInterval(save, 1000);
for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, () => {
    save();
    process.exit(0);
  });
}
