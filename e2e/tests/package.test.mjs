// The Debian package as a captioner installs it (scripts/package.sh builds
// it): it names the libraries the program links and the fonts as its
// dependencies, apt and lintian accept it, its desktop entry and AppStream
// data pass their validators, it carries the licences in Debian's
// machine-readable copyright file, a changelog and a manual page, and the
// desktop takes its settings files (*.tv2) for a type of their own that it
// opens with the program. The program unpacked from it into a fresh folder,
// with no build tree in reach, started as the file manager starts it on two
// settings files, applies the one that passes its checks, shows the
// installed icon and the desktop entry's window class, and serves the
// reader page from the resource folder it was unpacked with.

import { after, before, describe, test } from "../lib/suites.mjs";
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
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import os from "node:os";
import { dirname, join, resolve } from "node:path";
import { gunzipSync } from "node:zlib";
import { E2E_DIR, Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { waitFor } from "../lib/processes.mjs";
import { windowIdentity } from "../lib/x11/windows.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const REPO = resolve(E2E_DIR, "..");
const cmake = readFileSync(join(REPO, "CMakeLists.txt"), "utf8");
const VERSION = /project\(tavuro2 VERSION (\S+)/.exec(cmake)[1];
const APP_ID = /set\(TAVURO_APP_ID (\S+)\)/.exec(cmake)[1];
const ARCH = execFileSync("dpkg", ["--print-architecture"], { encoding: "utf8" }).trim();
const DEB = join(REPO, "build", `tavuro2_${VERSION}_${ARCH}.deb`);
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];

// A command's status and output, stdout and stderr together.
function run(command, args, env = process.env) {
  const done = spawnSync(command, args, { encoding: "utf8", env });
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

// The environment in which the desktop sees the unpacked package as
// installed: its share folder first among the data folders, its programs
// (or `bin`) first on the path, and no user's own associations.
function desktopEnv(bin = join(root, "usr", "bin")) {
  return {
    ...process.env,
    PATH: `${bin}:${process.env.PATH}`,
    XDG_DATA_DIRS: `${join(root, "usr", "share")}:/usr/share`,
    XDG_DATA_HOME: join(root, "no-user-data"),
    XDG_CONFIG_HOME: join(root, "no-user-config"),
  };
}

// What the program is handed when the file manager opens `files` with the
// menu entry: its arguments, as `gio launch` expands the entry's Exec line,
// recorded by a stand-in for the program.
async function launchedWith(files) {
  const bin = mkdtempSync(join(os.tmpdir(), "tv2-launched-"));
  const record = join(bin, "argv");
  try {
    writeFileSync(
      join(bin, "tavuro2"),
      `#!/bin/sh\nfor a in "$@"; do printf '%s\\0' "$a"; done > "${record}.part" && mv "${record}.part" "${record}"\n`,
      { mode: 0o755 },
    );
    const desktop = join(root, "usr", "share", "applications", `${APP_ID}.desktop`);
    const launched = run("gio", ["launch", desktop, ...files], desktopEnv(bin));
    assert.equal(launched.status, 0, launched.output);
    await waitFor("the launched program's arguments", () => existsSync(record));
    return readFileSync(record, "utf8").split("\0").slice(0, -1);
  } finally {
    rmSync(bin, { recursive: true, force: true });
  }
}

// Two settings files in a folder whose name has a blank, as a file manager
// hands them over: the first fails the checks (a window 20 pixels wide),
// the second names the member.
function settingsFiles() {
  const folder = mkdtempSync(join(os.tmpdir(), "tv2 opened "));
  const refused = join(folder, "too narrow.tv2");
  const used = join(folder, "Pkg team.tv2");
  writeFileSync(refused, JSON.stringify({ window_rect: { w: 20 } }));
  writeFileSync(used, JSON.stringify({ comm_name: "Pkg" }));
  return { folder, refused, used };
}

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

  test("passes lintian's pedantic checks, built with Debian's hardening and stripped as Debian strips", () => {
    const checked = run("lintian", ["--pedantic", DEB]);
    const tags = checked.output.split("\n").filter((line) => /^[EWIPX]: /.test(line));
    assert.deepEqual(
      tags.filter((line) => /^[EW]: /.test(line)),
      [],
      checked.output,
    );
    // What the program once lacked, though lintian tells it as information.
    for (const tag of [
      "hardening-no-bindnow",
      "hardening-no-fortify-functions",
      "hardening-no-relro",
      "hardening-no-pie",
      "binary-has-unneeded-section",
    ]) {
      assert.ok(!tags.some((line) => line.includes(`: ${tag} `)), `${tag}:\n${tags.join("\n")}`);
    }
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
    // Not even a hint (Accessibility stands in the Utility menu).
    assert.deepEqual(run("desktop-file-validate", [desktop]), { status: 0, output: "" });
    const entry = readFileSync(desktop, "utf8");
    assert.match(entry, new RegExp(`^Icon=${APP_ID.replaceAll(".", "\\.")}$`, "m"));
    assert.match(entry, /^Exec=tavuro2 %F$/m);
    assert.match(entry, /^Categories=Utility;Accessibility;$/m);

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

    // Each paragraph names files of the source tree (the npm packages
    // installed into it among them) by where they are there.
    for (const paragraph of files.slice(1)) {
      for (const pattern of paragraph.get("Files").split(/\s+/)) {
        assert.match(pattern, /^[^*]+\/\*$/, "a folder's files");
        const folder = join(REPO, dirname(pattern));
        assert.ok(existsSync(folder) && readdirSync(folder).length > 0, `${pattern} names files of the source tree`);
      }
    }
  });

  test("carries the changelog of this version and the manual page, compressed as Debian keeps them", () => {
    const doc = join(root, "usr", "share", "doc", "tavuro2");
    const changelog = gunzipSync(readFileSync(join(doc, "changelog.gz"))).toString("utf8");
    // Debian's form: the newest entry first, of this version, signed by the maintainer.
    const maintainer = execFileSync("dpkg-deb", ["--field", DEB, "Maintainer"], { encoding: "utf8" }).trim();
    assert.match(
      changelog.split("\n")[0],
      new RegExp(`^tavuro2 \\(${VERSION.replaceAll(".", "\\.")}\\) \\w+; urgency=\\w+$`),
    );
    const fields = spawnSync("dpkg-parsechangelog", ["-l", "-"], { input: changelog, encoding: "utf8" });
    assert.equal(fields.status, 0, fields.stderr);
    const entry = paragraphs(fields.stdout)[0];
    assert.deepEqual([entry.get("Version"), entry.get("Maintainer")], [VERSION, maintainer]);

    const page = join(root, "usr", "share", "man", "man1", "tavuro2.1.gz");
    const shown = spawnSync("man", ["--warnings", "-l", page], {
      encoding: "utf8",
      env: { ...process.env, MANWIDTH: "80", LC_ALL: "C.UTF-8" },
    });
    assert.equal(shown.status, 0, shown.stderr);
    assert.equal(shown.stderr, "", "man and groff warn of nothing");
    const text = shown.stdout;
    for (const section of ["NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "ENVIRONMENT", "PORTS", "SEE ALSO"]) {
      assert.match(text, new RegExp(`^${section}$`, "m"));
    }
    assert.match(text, /^ +tavuro2 \[settings\.tv2 \.\.\.\]$/m);
    // What the desktop and the firewall need to know agree with the program.
    for (const named of [
      "tavuro2_0.log",
      "tavuro2.tv2",
      "XDG_CONFIG_HOME",
      "XDG_DOCUMENTS_DIR",
      "6633",
      "6711",
      "7835",
    ]) {
      assert.ok(text.includes(named), `the manual page names ${named}`);
    }
  });

  test("makes *.tv2 files a type of their own, a kind of JSON, which the desktop opens with the program", async () => {
    const mime = readFileSync(join(root, "usr", "share", "mime", "packages", `${APP_ID}.xml`), "utf8");
    assert.match(mime, /<mime-type type="application\/x-tavuro2-settings">/);
    assert.match(mime, /<sub-class-of type="application\/json"\/>/);
    assert.match(mime, /<glob pattern="\*\.tv2"\/>/);
    // What dpkg's triggers do at the install, done in the unpacked tree.
    for (const [command, folder] of [
      ["update-mime-database", "mime"],
      ["update-desktop-database", "applications"],
    ]) {
      const updated = run(command, [join(root, "usr", "share", folder)]);
      assert.equal(updated.status, 0, updated.output);
    }
    const { folder, used } = settingsFiles();
    try {
      const env = desktopEnv();
      const info = run("gio", ["info", "--attributes", "standard::content-type", used], env);
      assert.match(info.output, /standard::content-type: application\/x-tavuro2-settings$/m);
      const handler = run("gio", ["mime", "application/x-tavuro2-settings"], env);
      assert.match(
        handler.output,
        new RegExp(`^Default application for .*: ${APP_ID.replaceAll(".", "\\.")}\\.desktop$`, "m"),
      );
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  test("hands the program every file opened with it, in order, each as one argument", async () => {
    const { folder, refused, used } = settingsFiles();
    try {
      assert.deepEqual(await launchedWith([refused, used]), [refused, used]);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

const needsRoot = namespacesNeedRoot();

describe("the program unpacked from the package", { skip: needsRoot ?? false, timeout: 240000 }, () => {
  const MARK = "<!-- the unpacked package's page -->";
  let network;
  let app;
  let files;

  before(async () => {
    // Told apart from the build tree's and any installed copy's page.
    const page = join(root, "usr", "share", "tavuro2", "rsrc", "index.html");
    writeFileSync(page, `${readFileSync(page, "utf8")}${MARK}\n`);
    files = settingsFiles();
    network = PrivateNetwork.create(1);
    app = await Instance.start({
      name: "package",
      member: network.members[0],
      program: join(root, "usr", "bin", "tavuro2"),
      // As the file manager starts it on the two files.
      args: await launchedWith([files.refused, files.used]),
    });
    await app.waitForLogLine("NetManager::tryBind success", { timeoutMs: 30000 });
  });

  after(async () => {
    await app?.stop();
    network?.remove();
    if (files) rmSync(files.folder, { recursive: true, force: true });
  });

  test("opened on two settings files, skips the one that fails its checks and applies the next", async () => {
    await app.waitForLogLine(`config file ${files.refused} is invalid : `);
    await app.waitForLogLine(`config file ${files.used} is used as startup configuration.`);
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
