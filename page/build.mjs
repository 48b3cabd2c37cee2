// Builds the page into dist/: the five assets the host embeds.
//   dist/src/main.html
//   dist/assets/main.js            (module script bundle)
//   dist/assets/main.css           (page styles and the icon font's classes)
//   dist/assets/phosphor-fill.woff (icon font, Phosphor fill weight)
//   dist/assets/icon.svg           (application icon)
// TAVURO_PAGE_OUT names another output folder (the browser tests build
// into their own folders so that parallel runs do not collide).
import { build } from "esbuild";
import { mkdir, readFile, writeFile, copyFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const dist = process.env.TAVURO_PAGE_OUT ? resolve(process.env.TAVURO_PAGE_OUT) : join(here, "dist");
const phosphor = join(here, "node_modules/@phosphor-icons/web/src/fill");

await mkdir(join(dist, "src"), { recursive: true });
await mkdir(join(dist, "assets"), { recursive: true });

await build({
  entryPoints: [join(here, "src/main.ts")],
  outfile: join(dist, "assets/main.js"),
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: process.env.TAVURO_PAGE_DEBUG !== "1",
  sourcemap: false,
  logLevel: "warning",
});

// Only the WOFF face is embedded; the font's own style sheet names four.
const fontCss = (await readFile(join(phosphor, "style.css"), "utf8")).replace(
  /src:[^;]*;/,
  'src: url("./phosphor-fill.woff") format("woff");',
);
const pageCss = await readFile(join(here, "assets/main.css"), "utf8");
await writeFile(join(dist, "assets/main.css"), fontCss + "\n" + pageCss);
await copyFile(join(phosphor, "Phosphor-Fill.woff"), join(dist, "assets/phosphor-fill.woff"));
await copyFile(join(here, "assets/icon.svg"), join(dist, "assets/icon.svg"));
await copyFile(join(here, "src/main.html"), join(dist, "src/main.html"));
