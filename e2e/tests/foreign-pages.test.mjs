// The window shows the program's page and nothing else. Links, files and
// text are dragged onto it from another program on its X display (a GTK
// drag source moved by the X server's pointer, as a person drags from a
// browser or a file manager): only text dropped into an input line does
// anything, and the session goes on as before: a caption goes out, and
// closing the window ends the program and closes its logs. A web page of
// another PC of the network and a file page, which both try the host's
// bridge, are never shown, and whatever the page's script does to go
// elsewhere is refused. The window shown the empty document shows the
// program's page again.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import { join } from "node:path";
import { DragSource } from "../lib/drag_source.mjs";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot, runNodeIn } from "../lib/netns.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { UdpListener } from "../lib/udp_listener.mjs";
import { screenPositionOf } from "../lib/x11/pointer.mjs";
import { mainWindowOf } from "../lib/x11/windows.mjs";

const PAGE = "tavuro://app/src/main.html";
const NATIVE = 6633; // the native port of channel 0
const WEB_PORT = 8080;

// A page that, once shown in the window, asks the host to write a file of
// its choosing, and tells its server what came of it.
const foreignPage = (target) => `<!doctype html>
<title>A page from elsewhere</title>
<p>Not the program's page.</p>
<script>
  const report = (what) => fetch("/report?" + encodeURIComponent(what)).catch(() => {});
  const bridge = window.webkit?.messageHandlers?.tavuro;
  if (!bridge) report("no bridge");
  else
    bridge
      .postMessage({ cmd: "save_text_file", args: { file: { path: ${JSON.stringify(target)}, encoding: "utf-8", text: "written by a page from elsewhere\\n" } } })
      .then((answer) => report("answered " + String(answer)), (e) => report("refused " + String(e)));
</script>
`;

// The web server of the other PC: serves the page at every address and
// prints each request as a line.
const WEB_SERVER = `
const http = require("node:http");
const [port, page] = process.argv.slice(1);
http
  .createServer((req, res) => {
    process.stdout.write(req.method + " " + req.url + "\\n");
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(page);
  })
  .listen(Number(port), "0.0.0.0", () => process.stdout.write("listening\\n"));
`;

const utf16Hex = (text) => Buffer.from(text, "utf16le").toString("hex");

const needsRoot = namespacesNeedRoot();

describe("the window keeps the program's page", { skip: needsRoot ?? false, timeout: 240000 }, () => {
  let network;
  let app;
  let server;
  let listener;
  let source;
  let scratch;
  let pageUrl;
  let fileTarget;
  let linkTarget;
  let droppedFile;

  // Where the middle of the element `css` lies on the screen; fails when
  // something else covers it there.
  async function screenPointOf(css) {
    const inPage = await app.run(
      `const element = document.querySelector(arguments[0]);
       const r = element.getBoundingClientRect();
       const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
       return { x, y, shown: element.contains(document.elementFromPoint(x, y)) };`,
      css,
    );
    assert.ok(inPage.shown, `${css} is covered at its middle`);
    const window = await mainWindowOf(app.display, app.pid);
    assert.notEqual(window, null, "the program shows its window");
    const origin = await screenPositionOf(app.display, window);
    return { x: origin.x + inPage.x, y: origin.y + inPage.y };
  }

  // How many drags have reached the page: each one enters it.
  const dragsSeen = () => app.run("return window.__e2eDragsSeen");

  // What the note-taker sees: the page's address, the input line, the display.
  const shown = async () => ({
    address: await app.run("return location.href"),
    input: await pagesOf(app).input.value(1),
    display: await pagesOf(app).display.paragraphTexts(),
  });

  before(async () => {
    scratch = mkdtempSync(join(os.tmpdir(), "tv2e-foreign-"));
    linkTarget = join(scratch, "written-by-the-linked-page.txt");
    fileTarget = join(scratch, "written-by-the-dropped-file.txt");
    droppedFile = join(scratch, "dropped.html");
    writeFileSync(droppedFile, foreignPage(fileTarget));

    network = PrivateNetwork.create(2);
    const [member, otherPc] = network.members;
    pageUrl = `http://${otherPc.ip}:${WEB_PORT}/page.html`;
    server = runNodeIn(otherPc, WEB_SERVER, [WEB_PORT, foreignPage(linkTarget)]);
    await waitFor("the other PC's web server", () => server.lines.includes("listening"));
    listener = await UdpListener.start(otherPc, [NATIVE]);
    app = await Instance.start({
      name: "foreign-pages",
      member,
      settings: { comm_name: "Drop", comm_channel: 0, comm_group: "A", main_line_scroll: 2000 },
    });
    await pagesOf(app).page.waitForStartUp();
    await app.waitForLogLine("NetManager::tryBind success", { timeoutMs: 30000 });
    await app.run(
      `window.__e2eDragsSeen = 0;
       window.addEventListener("dragenter", () => (window.__e2eDragsSeen += 1), true);`,
    );
    source = await DragSource.start(app.display);
  });

  after(async () => {
    await source?.stop();
    await app?.stop();
    await listener?.stop().catch(() => {});
    server?.proc.kill("SIGKILL");
    network?.remove();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test("links, files and text dropped anywhere but into a text field change nothing", async () => {
    const before = await shown();
    assert.equal(before.address, PAGE);
    const drops = [
      { what: "a web link onto the main display", offer: { link: pageUrl }, onto: "#main-scrollview-container" },
      { what: "a file onto the main display", offer: { files: [droppedFile] }, onto: "#main-scrollview-container" },
      { what: "text onto the main display", offer: { text: "dropped text" }, onto: "#main-scrollview-container" },
      { what: "a web link onto the chat pane", offer: { link: pageUrl }, onto: "#chat-log" },
      { what: "text onto the input monitor", offer: { text: "dropped text" }, onto: "#monitor-container" },
      { what: "a file onto the input line", offer: { files: [droppedFile] }, onto: "#input-1" },
    ];
    for (const { what, offer, onto } of drops) {
      const seen = await dragsSeen();
      const outcome = await source.drop(offer, await screenPointOf(onto), app.display);
      await pagesOf(app).page.painted();
      assert.equal(await app.run("return location.href"), PAGE, `${what}: the window left the program's page`);
      assert.ok((await dragsSeen()) > seen, `${what}: the drag reached the page`);
      assert.equal(outcome.failed, true, `${what}: the window took the drop`);
      assert.deepEqual(await shown(), before, what);
    }
    assert.deepEqual(server.lines, ["listening"], "the window asked the other PC for its page");
    assert.equal(existsSync(linkTarget) || existsSync(fileTarget), false, "a foreign page wrote its file");
  });

  test("text dropped into the input line lands there and goes out with what is typed after it", async () => {
    await source.drop({ text: "dropped" }, await screenPointOf("#input-1"), app.display);
    await waitFor("the dropped text in the input line", async () => (await pagesOf(app).input.value(1)) === "dropped");
    await pagesOf(app).input.focus(1);
    await pagesOf(app).input.send(" ok");
    await pagesOf(app).input.waitForEmpty(1);
    await pagesOf(app).display.waitForLines("the caption", (lines) => lines.includes("dropped ok"));
    assert.equal(await app.run("return location.href"), PAGE);
  });

  test("the page's script cannot take the window elsewhere, in place or in a frame", async () => {
    const attempts = [
      ["location.href", "location.href = arguments[0]"],
      ["location.replace", "location.replace(arguments[0])"],
      [
        "a link's click",
        "const a = document.createElement('a'); a.href = arguments[0]; document.body.append(a); a.click(); a.remove();",
      ],
      [
        "a form's submission",
        "const f = document.createElement('form'); f.action = arguments[0]; f.method = 'post'; document.body.append(f); f.submit(); f.remove();",
      ],
      [
        "a frame of the page",
        "const i = document.createElement('iframe'); i.src = arguments[0]; document.body.append(i);",
      ],
    ];
    const logged = app.countLogLines(`showing another is refused (${pageUrl})`);
    for (const [how, script] of attempts) {
      await app.run(script, `${pageUrl}?how=${encodeURIComponent(how)}`);
      await pagesOf(app).page.painted();
      assert.equal(await app.run("return location.href"), PAGE, how);
    }
    await waitFor(
      "the refusals in the host log",
      () => app.countLogLines(`showing another is refused (${pageUrl})`) > logged,
    );
    assert.deepEqual(server.lines, ["listening"], "the window asked the other PC for its page");
    assert.equal(await app.run("return document.body.dataset.started"), "true", "the page still runs");
  });

  test("afterwards the caption has gone out, and closing the window ends the program and closes the logs", async () => {
    await pagesOf(app).input.typeCaption("last one");
    await pagesOf(app).display.waitForLines("the last caption", (lines) => lines.includes("last one"));
    await app.requestClose();
    assert.equal(await app.waitForExit({ timeoutMs: 60000 }), 0);

    const datagrams = await listener.stop();
    listener = undefined;
    for (const caption of ["dropped ok", "last one"]) {
      assert.ok(
        datagrams.some((d) => d.hex.includes(utf16Hex(caption))),
        `"${caption}" reached the other PC (${datagrams.length} datagrams)`,
      );
    }
    const folder = join(app.home, "Documents", "tavuro2");
    const logs = readdirSync(folder).sort();
    assert.ok(
      logs.some((n) => n.endsWith("_display.log")),
      `logs: ${logs}`,
    );
    for (const name of logs) {
      assert.match(readFileSync(join(folder, name), "utf8"), /\n# tavuro2 \S+ finishes \(.+\)\n$/, name);
    }
    assert.match(
      readFileSync(
        join(
          folder,
          logs.find((n) => n.endsWith("_display.log")),
        ),
        "utf8",
      ),
      /\ndropped ok\nlast one\n/,
    );
    assert.equal(existsSync(linkTarget) || existsSync(fileTarget), false, "a foreign page wrote its file");
  });
});

describe("the window shown the empty document", { timeout: 120000 }, () => {
  let app;
  after(async () => app?.stop());

  test("shows the program's page again, which then closes as ever", async () => {
    app = await Instance.start({ name: "foreign-pages-blank" });
    await pagesOf(app).page.waitForStartUp();
    await app.run("location.href = 'about:blank'");
    await app.waitForLogLine("the program's page is loaded again (about:blank)");
    await waitFor("the program's page again", async () => (await app.run("return location.href")) === PAGE);
    await pagesOf(app).page.waitForStartUp();
    await pagesOf(app).login.stayOffline();
    await app.requestClose();
    assert.equal(await app.waitForExit({ timeoutMs: 60000 }), 0);
  });
});
