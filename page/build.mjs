// Builds the page into dist/: the five assets the host embeds, and the
// reader page that the program's web server serves from its resource folder.
//   dist/src/main.html
//   dist/assets/main.js            (module script bundle)
//   dist/assets/main.css           (page styles and the icon font's classes)
//   dist/assets/phosphor-fill.woff (icon font, Phosphor fill weight)
//   dist/assets/icon.svg           (application icon)
//   dist/rsrc/index.html           (reader page: reader/index.html with its script inlined)
// TAVURO_PAGE_OUT names another output folder (the browser tests build
// into their own folders so that parallel runs do not collide).
// TAVURO_PAGE_INPUTS names a file that gets the files the page takes from
// npm packages (node_modules/...), as a JSON list: whatever ships in the
// program this way needs its licence in the package's copyright file.
import { build } from "esbuild";
import { mkdir, readFile, writeFile, copyFile } from "node:fs/promises";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const dist = process.env.TAVURO_PAGE_OUT ? resolve(process.env.TAVURO_PAGE_OUT) : join(here, "dist");
const phosphor = join(here, "node_modules/@phosphor-icons/web/src/fill");
// What goes into the bundles and the font, as paths under page/ (esbuild
// names its inputs from the working folder).
const taken = new Set();
const takeInputs = (result) =>
  Object.keys(result.metafile.inputs).forEach((input) => taken.add(relative(here, resolve(input))));

await mkdir(join(dist, "src"), { recursive: true });
await mkdir(join(dist, "assets"), { recursive: true });
await mkdir(join(dist, "rsrc"), { recursive: true });

await build({
  entryPoints: [join(here, "src/main.ts")],
  outfile: join(dist, "assets/main.js"),
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: process.env.TAVURO_PAGE_DEBUG !== "1",
  sourcemap: false,
  logLevel: "warning",
  metafile: true,
}).then(takeInputs);

// Only the WOFF face is embedded; the font's own style sheet names four.
const fontCss = (await readFile(join(phosphor, "style.css"), "utf8")).replace(
  /src:[^;]*;/,
  'src: url("./phosphor-fill.woff") format("woff");',
);
const pageCss = await readFile(join(here, "assets/main.css"), "utf8");
await writeFile(join(dist, "assets/main.css"), fontCss + "\n" + pageCss);
await copyFile(join(phosphor, "Phosphor-Fill.woff"), join(dist, "assets/phosphor-fill.woff"));
taken.add(relative(here, join(phosphor, "style.css"))).add(relative(here, join(phosphor, "Phosphor-Fill.woff")));
await copyFile(join(here, "assets/icon.svg"), join(dist, "assets/icon.svg"));
await copyFile(join(here, "src/main.html"), join(dist, "src/main.html"));

// The reader page runs on the readers' own phones, years old some of them: ES2017 is what
// Safari 11 (iOS 11) and Chrome 58 run, and the page's script was ES5 with fetch, Promise and
// URLSearchParams, which already asked for iOS 10.3. It stays unminified: one file of some
// 40 kB, read once per reader, whose script a reader's browser shows as written.
const reader = await build({
  entryPoints: [join(here, "reader/main.ts")],
  bundle: true,
  write: false,
  format: "iife",
  target: "es2017",
  charset: "utf8",
  logLevel: "warning",
  metafile: true,
});
takeInputs(reader);
const readerScript = reader.outputFiles[0].text;
// The script goes inside the page's <script> element, which the first "</script" would close.
if (/<\/script/i.test(readerScript)) throw new Error("The reader page's script holds </script");
const readerHtml = await readFile(join(here, "reader/index.html"), "utf8");
const READER_MARK = /<!-- READER_SCRIPT:[^>]*-->/;
if (!READER_MARK.test(readerHtml)) throw new Error("reader/index.html has no READER_SCRIPT mark");
await writeFile(
  join(dist, "rsrc/index.html"),
  readerHtml.replace(READER_MARK, () => `<script>\n${readerScript}</script>`),
);

if (process.env.TAVURO_PAGE_INPUTS) {
  const fromPackages = [...taken].filter((path) => path.startsWith("node_modules/")).sort();
  await writeFile(process.env.TAVURO_PAGE_INPUTS, JSON.stringify(fromPackages));
}
