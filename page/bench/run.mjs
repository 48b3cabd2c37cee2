// Bundles one benchmark written in TypeScript and runs it in this Node; the
// npm packages it uses are loaded from node_modules as they are.
//   node bench/run.mjs [name]   (default: caption)
import { build } from "esbuild";
import { mkdir, rm } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const name = process.argv[2] ?? "caption";
// Under node_modules, so that the bundle's imports of packages resolve.
const work = join(here, "../node_modules/.cache/tavuro-bench");
const outfile = join(work, `${name}_bench.${process.pid}.mjs`);
await mkdir(work, { recursive: true });
try {
  await build({
    entryPoints: [join(here, `${name}_bench.ts`)],
    outfile,
    bundle: true,
    format: "esm",
    platform: "node",
    packages: "external",
    target: "node20",
    logLevel: "warning",
  });
  await import(pathToFileURL(outfile).href);
} finally {
  await rm(outfile, { force: true });
}
