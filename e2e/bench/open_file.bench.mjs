// Benchmark (figures, not a test): how the window answers while the PFT
// editor opens a large text file, and what the file costs in memory.
//
// A probe in the page calls the host (app.name) every PROBE_MS and keeps,
// for each call, how late its timer ran (the page's thread held up) and how
// long the host took to answer (the host's window thread held up, and the
// page's between the two). Baseline: the same probe while nothing happens,
// for BASELINE_S seconds of the same run. Then for each size of SIZES_MIB a
// UTF-8 text of that size (lines of 60 characters, a quarter Japanese) is
// opened as an operator does (Ctrl+O in the editor, the path typed into
// GTK's file dialog through XTEST): the time from the dialog's Enter to the
// text in the editor, the probe's figures meanwhile, and the resident size
// of the program and its web processes before, at its peak and after.
//
//   node bench/open_file.bench.mjs          (after scripts/build.sh)
//   SIZES_MIB=0.25,1,4 PROBE_MS=20 BASELINE_S=3 node bench/open_file.bench.mjs

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { percentile, residentBytes } from "../lib/flood.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const SIZES_MIB = (process.env.SIZES_MIB ?? "0.25,1,4").split(",").map(Number);
const PROBE_MS = Number(process.env.PROBE_MS ?? 20);
const BASELINE_S = Number(process.env.BASELINE_S ?? 3);

const MIB = 1 << 20;

// A text of `bytes` bytes of UTF-8, in lines of 60 characters.
function textOf(bytes) {
  const line = "The speaker thanks the audience. 本日はありがとうございました。 Next item.\n";
  const lines = Math.floor(bytes / Buffer.byteLength(line));
  return line.repeat(lines) + "x".repeat(bytes - lines * Buffer.byteLength(line));
}

const PROBE = `
  const probe = (window.__openProbe = { late: [], trip: [], running: true });
  let due = performance.now() + ${PROBE_MS};
  const step = () => {
    if (!probe.running) return;
    const now = performance.now();
    probe.late.push(now - due);
    window.webkit.messageHandlers.tavuro.postMessage({ cmd: "app.name", args: {} }).then(() => {
      probe.trip.push(performance.now() - now);
      due = performance.now() + ${PROBE_MS};
      setTimeout(step, ${PROBE_MS});
    });
  };
  setTimeout(step, ${PROBE_MS});`;

async function probeFor(app, run) {
  await app.run(PROBE);
  await run();
  return app.run(
    "window.__openProbe.running = false; return { late: window.__openProbe.late, trip: window.__openProbe.trip };",
  );
}

const ms = (v) => `${v.toFixed(0)} ms`;
const figures = ({ late, trip }) =>
  `timer late p50 ${ms(percentile(late, 50))}, max ${ms(Math.max(...late))}; host round trip p50 ${ms(percentile(trip, 50))}, ` +
  `max ${ms(Math.max(...trip))} (${trip.length} calls)`;

const app = await Instance.start({ name: "bench-open-file" });
try {
  await waitFor("the page's start-up", () => app.run("return document.body.dataset.started === 'true'"), {
    timeoutMs: 60000,
  });
  await pagesOf(app).login.stayOffline();
  const documents = join(app.home, "Documents");
  await app.click(await app.find("#pft1-text"));

  const baseline = await probeFor(app, () => new Promise((r) => setTimeout(r, BASELINE_S * 1000)));
  console.log(`baseline, ${BASELINE_S} s idle: ${figures(baseline)}`);

  for (const size of SIZES_MIB) {
    const path = join(documents, `text-${size}mib.txt`);
    const text = textOf(size * MIB);
    writeFileSync(path, text);
    const length = text.length;
    const before = residentBytes(app.pid);
    let peak = before;
    const sampler = setInterval(() => (peak = Math.max(peak, residentBytes(app.pid))), 50);
    let took = 0;
    const seen = await probeFor(app, async () => {
      await app.typeKeys(`${Keys.CONTROL}o${Keys.RELEASE_ALL}`);
      await pagesOf(app).fileDialog.answer(path);
      const started = Date.now();
      await waitFor(
        `the ${size} MiB text in the editor`,
        async () => (await app.run("return document.getElementById('pft1-text').value.length")) === length,
        { timeoutMs: 300000, intervalMs: 20 },
      );
      took = Date.now() - started;
    });
    clearInterval(sampler);
    const after = residentBytes(app.pid);
    console.log(
      `${size} MiB: in the editor ${ms(took)} after the dialog; ${figures(seen)}; resident ${(before / MIB).toFixed(0)} MiB before, ` +
        `${(peak / MIB).toFixed(0)} at the peak, ${(after / MIB).toFixed(0)} after`,
    );
  }
} finally {
  await app.stop();
}
