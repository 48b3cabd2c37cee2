// The Debian package as a captioner installs it (scripts/package.sh builds
// it): it names the libraries the program links and the fonts as its
// dependencies, apt accepts it, its desktop entry and AppStream data pass
// their validators, it carries the licences in Debian's machine-readable
// copyright file, and the program unpacked from it into a fresh folder,
// with no build tree in reach, starts with the installed icon and the
// desktop entry's window class, and serves the reader page from the
// resource folder it was unpacked with.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import {
  accessSync,
  constants,
  existsSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readSync,
  closeSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import os from "node:os";
import { join, resolve } from "node:path";
import { E2E_DIR, Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { waitFor } from "../lib/processes.mjs";
import { windowIdentity } from "../lib/x11.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const REPO = resolve(E2E_DIR, "..");
const cmake = readFileSync(join(REPO, "CMakeLists.txt"), "utf8");
const VERSION = /project\(tavuro2 VERSION (\S+)/.exec(cmake)[1];
const APP_ID = /set\(TAVURO_APP_ID (\S+)\)/.exec(cmake)[1];
const ARCH = execFileSync("dpkg", ["--print-architecture"], { encoding: "utf8" }).trim();
const DEB = join(REPO, "build", `tavuro2_${VERSION}_${ARCH}.deb`);
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];

// A command's status and output, stdout and stderr together.
function run(command, args) {
  const done = spawnSync(command, args, { encoding: "utf8" });
  if (done.error) throw done.error;
  return { status: done.status, output: `${done.stdout}${done.stderr}`.trim() };
}

// A PNG file's width and height, from its header chunk.
function pngSize(path) {
  const header = Buffer.alloc(24);
  const fd = openSync(path, "r");
  try {
    readSync(fd, header, 0, 24, 0);
  } finally {
    closeSync(fd);
  }
  return [header.readUInt32BE(16), header.readUInt32BE(20)];
}

// The paragraphs of a Debian control-style file: each a map of field name
// to value, a value's continuation lines joined to it by "\n", the leading
// blank of each dropped and a lone "." standing for an empty line.
function paragraphs(text) {
  return text
    .trim()
    .split(/\n\s*\n/)
    .map((block) => {
      const fields = new Map();
      let last;
      for (const line of block.split("\n")) {
        if (/^\s/.test(line)) {
          const more = line.trim() === "." ? "" : line.replace(/^\s/, "");
          fields.set(last, `${fields.get(last)}\n${more}`);
        } else {
          const colon = line.indexOf(":");
          last = line.slice(0, colon);
          fields.set(last, line.slice(colon + 1).trim());
        }
      }
      return fields;
    });
}

// Whitespace, line breaks included, made single blanks.
const words = (text) => text.replace(/\s+/g, " ").trim();

// Unpacked into a fresh folder, as dpkg installs it under /.
let root;
before(() => {
  if (!existsSync(DEB)) throw new Error(`the package ${DEB} is not built (scripts/package.sh builds it)`);
  root = mkdtempSync(join(os.tmpdir(), "tv2-package-"));
  execFileSync("dpkg", ["-x", DEB, root]);
});
after(() => {
  if (root) rmSync(root, { recursive: true, force: true });
});

describe("the Debian package", () => {
  test("depends on the libraries the program links and on its fonts, and apt accepts it", () => {
    const field = (name) => execFileSync("dpkg-deb", ["--field", DEB, name], { encoding: "utf8" }).trim();
    assert.deepEqual(
      [field("Package"), field("Version"), field("Architecture"), field("Section")],
      ["tavuro2", VERSION, ARCH, "x11"],
    );
    // Name and address, as Debian's tools read them.
    assert.match(field("Maintainer"), /^[^<>@]+ <[^<>@\s]+@[^<>@\s]+\.[a-z]+>$/);
    const depends = field("Depends")
      .split(/,\s*/)
      .map((d) => d.split(" ")[0]);
    for (const needed of [
      "libgtk-3-0",
      "libwebkit2gtk-4.1-0",
      "libcurl4",
      "libicu72",
      "fonts-noto-cjk",
      "fonts-thai-tlwg",
    ]) {
      assert.ok(depends.includes(needed), `Depends names ${needed}: ${depends.join(", ")}`);
    }
    const apt = run("apt-get", ["install", "--simulate", DEB]);
    assert.equal(apt.status, 0, apt.output);
  });

  test("holds the program, its resources, a menu entry, the icon at every size and AppStream data that pass their checks", () => {
    const share = join(root, "usr", "share");
    accessSync(join(root, "usr", "bin", "tavuro2"), constants.X_OK);
    assert.match(readFileSync(join(share, "tavuro2", "rsrc", "index.html"), "utf8"), /<html/);
    for (const size of ICON_SIZES) {
      assert.deepEqual(pngSize(join(share, "icons", "hicolor", `${size}x${size}`, "apps", `${APP_ID}.png`)), [
        size,
        size,
      ]);
    }
    assert.match(readFileSync(join(share, "icons", "hicolor", "scalable", "apps", `${APP_ID}.svg`), "utf8"), /<svg/);

    const desktop = join(share, "applications", `${APP_ID}.desktop`);
    // Its one hint, that Accessibility is a sub-menu of Utility or Settings, is
    // left: the program is an office tool for accessibility, in the Office menu.
    assert.deepEqual(run("desktop-file-validate", ["--no-hints", desktop]), { status: 0, output: "" });
    const entry = readFileSync(desktop, "utf8");
    assert.match(entry, new RegExp(`^Icon=${APP_ID.replaceAll(".", "\\.")}$`, "m"));
    assert.match(entry, /^Exec=tavuro2\b/m);
    assert.match(entry, /^Categories=.*\bAccessibility;/m);

    const metainfo = join(share, "metainfo", `${APP_ID}.metainfo.xml`);
    const checked = run("appstreamcli", ["validate", "--no-net", "--pedantic", metainfo]);
    assert.equal(checked.status, 0, checked.output);
    assert.doesNotMatch(checked.output, /^[EWIP]: /m);
    const data = readFileSync(metainfo, "utf8");
    assert.match(data, new RegExp(`<launchable type="desktop-id">${APP_ID}\\.desktop</launchable>`));
    assert.match(data, new RegExp(`<release version="${VERSION.replaceAll(".", "\\.")}"`));
    assert.match(data, /<project_license>MIT<\/project_license>/);
  });

  test("carries the licences of the program and of what it embeds in Debian's machine-readable copyright file", () => {
    // Debian looks for it uncompressed, a plain file that everyone may read.
    const listing = execFileSync("dpkg-deb", ["--contents", DEB], { encoding: "utf8" });
    assert.match(listing, /^-rw-r--r-- root\/root .* \.\/usr\/share\/doc\/tavuro2\/copyright$/m);
    const [header, ...rest] = paragraphs(
      readFileSync(join(root, "usr", "share", "doc", "tavuro2", "copyright"), "utf8"),
    );
    assert.equal(header.get("Format"), "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
    assert.equal(header.get("Upstream-Name"), "tavuro2");
    assert.equal(
      header.get("Upstream-Contact"),
      execFileSync("dpkg-deb", ["--field", DEB, "Maintainer"], { encoding: "utf8" }).trim(),
    );

    const files = rest.filter((p) => p.has("Files"));
    const texts = new Map(
      rest
        .filter((p) => !p.has("Files"))
        .map((p) => {
          const [name, ...text] = p.get("License").split("\n");
          return [name, text.join("\n")];
        }),
    );
    for (const paragraph of files) {
      const [name, ...ownText] = paragraph.get("License").split("\n");
      assert.ok(paragraph.get("Copyright"), `${paragraph.get("Files")} names its copyright holders`);
      assert.ok(
        ownText.length > 0 || texts.has(name),
        `the licence ${name} of ${paragraph.get("Files")} is written out`,
      );
    }
    const used = new Set(files.map((p) => p.get("License").split("\n")[0]));
    assert.deepEqual(
      [...texts.keys()].filter((name) => !used.has(name)),
      [],
      "every licence written out is used",
    );

    // The project's own paragraph comes first and says what LICENSE says.
    const license = readFileSync(join(REPO, "LICENSE"), "utf8");
    const [, year, holder] = /^Copyright \(c\) (\d{4}) (.+)$/m.exec(license);
    assert.equal(license.split("\n")[0], "MIT License");
    assert.deepEqual(
      [files[0].get("Files"), files[0].get("Copyright"), files[0].get("License")],
      ["*", `${year} ${holder}`, "Expat"],
    );
    assert.equal(words(texts.get("Expat")), words(license.slice(license.indexOf("Permission"))));
  });
});

const needsRoot = namespacesNeedRoot();
if (needsRoot) console.log(`# skipping the unpacked program's run: ${needsRoot}`);

describe("the program unpacked from the package", { skip: needsRoot ?? false, timeout: 240000 }, () => {
  const MARK = "<!-- the unpacked package's page -->";
  let network;
  let app;

  before(async () => {
    // Told apart from the build tree's and any installed copy's page.
    const page = join(root, "usr", "share", "tavuro2", "rsrc", "index.html");
    writeFileSync(page, `${readFileSync(page, "utf8")}${MARK}\n`);
    network = PrivateNetwork.create(1);
    app = await Instance.start({
      name: "package",
      member: network.members[0],
      program: join(root, "usr", "bin", "tavuro2"),
      settings: { comm_name: "Pkg" },
    });
    await app.waitForLogLine("NetManager::tryBind success", { timeoutMs: 30000 });
  });

  after(async () => {
    await app?.stop();
    network?.remove();
  });

  test("starts its page in a window that the desktop matches to the menu entry, with the installed icon", async () => {
    await waitFor("the page's title in the window", async () =>
      (await app.windowTitle())?.startsWith(`tavuro2 ${VERSION} [Pkg]`),
    );
    const { wmClass, iconSizes } = await windowIdentity(app.display, app.pid);
    assert.equal(wmClass[0], APP_ID);
    // The built-in picture is 32 x 32 alone; the theme's icon comes at its sizes.
    assert.ok(iconSizes.length > 1 && iconSizes.some(([w, h]) => w === 48 && h === 48), JSON.stringify(iconSizes));
  });

  test("serves the reader page from the resource folder it was unpacked with", async () => {
    const uris = await pagesOf(app).settings.setWebServer({ on: true, port: 8081 });
    const page = execFileSync(
      "ip",
      ["netns", "exec", network.members[0].netns, "curl", "-sS", "--max-time", "10", `${uris}/`],
      {
        encoding: "utf8",
      },
    );
    assert.ok(page.includes(MARK), "the page served is the unpacked one");
  });
});
