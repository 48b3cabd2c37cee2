import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

const PAGE_DIR = join(__dirname, "../..");
const out = join(mkdtempSync(join(tmpdir(), "tavuro-build-")), "dist");

afterAll(() => {
  rmSync(join(out, ".."), { recursive: true, force: true });
});

function listFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [relative(out, path)];
  });
}

describe("the page build", () => {
  it("produces exactly the five assets the host embeds, linked by the paths it serves, and the reader page", () => {
    execFileSync(process.execPath, [join(PAGE_DIR, "build.mjs")], { env: { ...process.env, TAVURO_PAGE_OUT: out } });
    expect(listFiles(out).sort()).toEqual([
      "assets/icon.svg",
      "assets/main.css",
      "assets/main.js",
      "assets/phosphor-fill.woff",
      "rsrc/index.html",
      "src/main.html",
    ]);
    const html = readFileSync(join(out, "src/main.html"), "utf8");
    expect(html).toContain('<script type="module" src="/assets/main.js"></script>');
    expect(html).toContain('href="/assets/main.css"');
    const css = readFileSync(join(out, "assets/main.css"), "utf8");
    expect(css).toContain('src: url("./phosphor-fill.woff") format("woff");');
    expect(css).toContain(".titlebar-in-focus");
    expect(readFileSync(join(out, "assets/main.js"), "utf8")).toContain("__tavuroHost");
  });
});
