// The web server's controls in the real window, on a PC set to no language
// (LANG=C.UTF-8) where another program already holds port 8080: the
// language field starts empty, ticking "Enable Web Server" shows why the
// start failed in a message box and leaves the box unticked and the fields
// editable, and another port then serves the reader page without a
// language of its own.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { ARTIFACTS_DIR, Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { Child, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const needsRoot = namespacesNeedRoot();

const HELD_PORT = 8080;
const HOLDER = `require("node:net").createServer().listen(${HELD_PORT}, "0.0.0.0", () => console.log("holding"));`;

describe("the web server's controls on a PC without a language", { skip: needsRoot ?? false, timeout: 240000 }, () => {
  let network;
  let holder;
  let app;
  const dir = join(ARTIFACTS_DIR, "web-server");

  before(async () => {
    mkdirSync(dir, { recursive: true });
    network = PrivateNetwork.create(1);
    const [member] = network.members;
    const holderLog = join(dir, "holder.log");
    holder = Child.start("port-holder", [process.execPath, "-e", HOLDER], { netns: member.netns, logFile: holderLog });
    await waitFor(`port ${HELD_PORT} to be held`, () => readFileSync(holderLog, "utf8").includes("holding"));
    app = await Instance.start({
      name: "web-server",
      member,
      settings: { comm_name: "Web" },
      extraEnv: { LANG: "C.UTF-8", LC_ALL: "C.UTF-8", LANGUAGE: "" },
    });
    await app.waitForLogLine("NetManager::tryBind success", { timeoutMs: 30000 });
  });

  after(async () => {
    await app?.stop();
    await holder?.stop();
    network?.remove();
  });

  const controls = () => pagesOf(app).settings.webServerControls();
  // The box unticked with the fields editable, before the start and after its failure.
  const unticked = { checked: false, enabled: true, lang: "", port: String(HELD_PORT), editable: true, uris: "" };

  test("the language field starts empty, and a held port is told in a message box with the box unticked", async () => {
    await pagesOf(app).settings.open();
    await pagesOf(app).settings.openAdvanced();
    assert.deepEqual(await controls(), unticked);

    await app.click(await app.find("label[for=config-misc-http-server]"));
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), {
      kind: "error",
      title: "Error",
      message:
        "The web server could not be started.\nThe port is used by another program: choose another port number.\n\nAddress already in use (os error 98)",
      buttons: ["OK"],
    });
    await pagesOf(app).messageBoxes.close();
    assert.deepEqual(await controls(), unticked);
    await pagesOf(app).settings.closeWithEscape();
  });

  test("another port starts the server, whose page leaves the language to each reader's browser", async () => {
    const uris = await pagesOf(app).settings.setWebServer({ on: true, port: 8081 });
    assert.equal(uris, `http://${network.members[0].ip}:8081`);
    const page = execFileSync(
      "ip",
      ["netns", "exec", network.members[0].netns, "curl", "-sS", "--max-time", "10", `${uris}/`],
      {
        encoding: "utf8",
      },
    );
    assert.match(page, /<html lang="">/);
  });
});
