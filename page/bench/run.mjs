// Bundles one benchmark written in TypeScript and runs it in this Node.
//   node bench/run.mjs [name]   (default: caption)
import { build } from "esbuild";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const name = process.argv[2] ?? "caption";
const work = await mkdtemp(join(tmpdir(), "tavuro-bench-"));
const outfile = join(work, `${name}_bench.mjs`);
try {
  await build({
    entryPoints: [join(here, `${name}_bench.ts`)],
    outfile,
    bundle: true,
    format: "esm",
    platform: "node",
    target: "node18",
    logLevel: "warning",
  });
  await import(pathToFileURL(outfile).href);
} finally {
  await rm(work, { recursive: true, force: true });
}
