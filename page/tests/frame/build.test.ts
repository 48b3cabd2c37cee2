import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

const PAGE_DIR = join(__dirname, "../..");
const REPO = join(PAGE_DIR, "..");
const out = join(mkdtempSync(join(tmpdir(), "tavuro-build-")), "dist");
const inputs = join(out, "..", "inputs.json");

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
    execFileSync(process.execPath, [join(PAGE_DIR, "build.mjs")], {
      env: { ...process.env, TAVURO_PAGE_OUT: out, TAVURO_PAGE_INPUTS: inputs },
    });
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

  // The build above wrote what it took from npm packages.
  it("takes nothing from an npm package whose licence the Debian package's copyright file does not carry", () => {
    const taken = JSON.parse(readFileSync(inputs, "utf8")) as string[];
    const packages = [...new Set(taken.map((path) => /^node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(path)![1]!))];
    expect(packages).toContain("@phosphor-icons/web");
    const copyright = readFileSync(join(REPO, "host/packaging/copyright"), "utf8");
    for (const name of packages) {
      const paragraph = copyright.split(/\n\n/).find((p) => p.startsWith(`Files: page/node_modules/${name}/`));
      expect(paragraph, name).toBeDefined();
      // The holders as the package's own licence names them.
      const license = readFileSync(join(PAGE_DIR, "node_modules", name, "LICENSE"), "utf8");
      const holders = /^Copyright (?:\(c\) )?(.+)$/m.exec(license)![1]!;
      expect(paragraph, name).toContain(`\nCopyright: ${holders}\n`);
    }
  });
});

describe("the version", () => {
  // The program's version is project()'s in the top CMakeLists.txt, which the host is built with.
  const version = /^project\(tavuro2 VERSION (\S+)/m.exec(readFileSync(join(REPO, "CMakeLists.txt"), "utf8"))![1];

  it.each(["page", "e2e"])("of the %s package and its lock file is the program's", (dir) => {
    const read = (file: string) =>
      JSON.parse(readFileSync(join(REPO, dir, file), "utf8")) as {
        version: string;
        packages?: Record<string, { version?: string }>;
      };
    const lock = read("package-lock.json");
    expect([read("package.json").version, lock.version, lock.packages![""]!.version]).toEqual([
      version,
      version,
      version,
    ]);
  });
});
