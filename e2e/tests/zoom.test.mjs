// The Zoom feed of a team of two against a caption service of the test's own
// (HTTPS with an authority made for the run, trusted only inside member A's
// network namespace). Both members log in at once from their settings files;
// A sets the caption address through the settings dialog, and the captions
// that both type in their input lines go from A's main display to the
// service. Then posts through the bridge to a service that fails in passing,
// the "Zoom error" lines in A's chat for a refusal, a failure that stays and a
// hang, with the captions after each still posted, answers of 1 GiB to Set
// and to a post refused at 64 KiB with A's memory as it was (the figures
// printed), and the meeting's token neither on A's screen nor in any file
// either program wrote. The steps share the two runs and follow each other
// in order.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";
import { ZoomService, makeCertificates } from "../lib/zoom_service.mjs";
import { programProcesses } from "../lib/flood.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const TOKEN = "e2eS3cretT0ken";
const QUERY = `id=4711&signature=${TOKEN}`;
const { CONTROL, ENTER } = Keys;
// The client's own limit for one exchange: a hung post fails after it.
const CLIENT_TIMEOUT_MS = 30000;

const needsRoot = namespacesNeedRoot();

// Every regular file under dir (not the sockets of the desktop's services), with its path.
function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    const stat = statSync(path);
    return stat.isDirectory() ? filesUnder(path) : stat.isFile() ? [path] : [];
  });
}

const seqOf = (post) => Number(new URLSearchParams(post.search).get("seq"));
const post = (seq, body) => ({ method: "POST", path: "/closedcaption", search: `?${QUERY}&seq=${seq}`, body });

describe("the Zoom feed of a team of two", { skip: needsRoot ?? false, timeout: 300000 }, () => {
  let network;
  let certificates;
  let service;
  let a;
  let b;

  before(async () => {
    network = PrivateNetwork.create(2);
    certificates = makeCertificates();
    network.trustOnly(network.members[0], certificates.caPem);
    service = await ZoomService.start({ member: network.members[0], certificates, seq: 41 });
    [a, b] = await startTogether(
      ["zoom-a", "zoom-b"].map((name, i) =>
        Instance.start({
          name,
          member: network.members[i],
          settings: { comm_name: name, comm_channel: 0, comm_group: "A" },
        }),
      ),
    );
    for (const m of [a, b]) await m.waitForLogLine("NetManager::tryBind success", { timeoutMs: 60000 });
    // Each lists the other: both are logged in and hear each other.
    await waitFor(
      "B in A's input monitor",
      async () => (await pagesOf(a).monitor.rows()).some((r) => r.name === "zoom-b"),
      { timeoutMs: 60000 },
    );
    await waitFor(
      "A in B's input monitor",
      async () => (await pagesOf(b).monitor.rows()).some((r) => r.name === "zoom-a"),
      { timeoutMs: 60000 },
    );
    await pagesOf(b).input.focus(1);
  });

  after(async () => {
    await Promise.all([a, b].map((m) => m?.stop()));
    await service?.stop();
    network?.remove();
    certificates?.remove();
  });

  const controls = () => pagesOf(a).settings.zoomControls();
  const openDialog = () => pagesOf(a).settings.open();
  const closeDialog = () => pagesOf(a).settings.close();
  const waitForPosts = (n, timeoutMs = 30000) =>
    waitFor(`${n} posts`, () => service.posts().length >= n, { timeoutMs });
  // Sends a caption from member m and waits until it stands on A's display, so that A hands it to the feed.
  const caption = async (m, text) => {
    await pagesOf(m).input.send(text);
    await pagesOf(a).display.waitForLines(`"${text}"`, (lines) => lines.includes(text));
  };

  test("Set in the settings dialog reads the number from the sequence address and shows OK", async () => {
    await openDialog();
    await pagesOf(a).settings.openAdvanced();
    await a.click(await a.find("#config-misc-zoom-api"));
    await a.typeKeys(service.address(QUERY));
    assert.deepEqual(await controls(), { field: true, set: true, halt: false, result: "" });
    // The pasted address is masked: a shared screen shows no token.
    assert.equal(await pagesOf(a).settings.zoomAddressMasking(), "disc");
    await a.click(await a.find("#config-misc-zoom-api-set"));
    await waitFor("OK after Set", async () => (await controls()).result === "OK", { timeoutMs: 30000 });
    assert.deepEqual(await controls(), { field: false, set: false, halt: true, result: "OK" });
    assert.deepEqual(service.requests, [{ method: "GET", path: "/closedcaption/seq", search: `?${QUERY}`, body: "" }]);
    await closeDialog();
    await pagesOf(a).input.focus(1);
  });

  test("the captions of both members go out in the order of A's display, one post at a time, those typed during a post together in the next", async () => {
    await service.script([{ hold: true }]);
    await caption(a, "A first");
    await waitForPosts(1);
    // Typed while the first post is under way: they wait for it, then go out
    // as one. Ctrl+Enter breaks a line (Ctrl stays held to the end of one
    // typeKeys).
    await caption(b, "B during");
    await a.typeKeys(`A two${CONTROL}${ENTER}`);
    await caption(a, "lines 字幕");
    await b.typeKeys(`B two${CONTROL}${ENTER}`);
    await caption(b, "lines");
    assert.equal(service.posts().length, 1);
    await service.release();
    await waitForPosts(2);
    await caption(b, "B after");
    await waitForPosts(3);
    // A line feed after each caption but the last, and between the lines of
    // a caption: the posts have one kind of line break, whatever the input
    // line or the datagram carried.
    assert.deepEqual(service.posts(), [
      post(42, "A first"),
      post(43, "B during\nA two\nlines 字幕\nB two\nlines"),
      post(44, "B after"),
    ]);
  });

  test("captions go out with the numbers after the one read, once each, also when the service fails in passing", async () => {
    const send = (message) => a.invoke("send_zoom_caption", { message });
    const cases = [
      { name: "answered at once", script: [], message: "字幕 one\r\ntwo", answer: { ok: "ok" }, seq: 45, attempts: 1 },
      {
        name: "two server errors, then answered",
        script: [{ status: 503 }, { status: 502 }],
        message: "three",
        answer: { ok: "ok" },
        seq: 46,
        attempts: 3,
      },
      {
        name: "too many requests, then answered",
        script: [{ status: 429 }, { status: 200, body: "done" }],
        message: "four",
        answer: { ok: "done" },
        seq: 47,
        attempts: 2,
      },
      {
        name: "refused",
        script: [{ status: 400, body: "bad" }],
        message: "five",
        answer: { err: "400 Bad Request" },
        seq: 48,
        attempts: 1,
      },
      { name: "after a refusal", script: [], message: "six", answer: { ok: "ok" }, seq: 49, attempts: 1 },
    ];
    for (const c of cases) {
      const before = service.posts().length;
      await service.script(c.script);
      assert.deepEqual(await send(c.message), c.answer, c.name);
      const posts = service.posts().slice(before);
      assert.equal(posts.length, c.attempts, c.name);
      for (const p of posts) assert.deepEqual(p, post(c.seq, c.message), c.name);
    }
    await a.waitForLogLine("(send_message) POST failed, sending it again in ");
    await a.waitForLogLine("(send_message) failed in POST : 400 Bad Request");
  });

  // What the next post is numbered, and A's chat lines so far.
  const mark = async () => ({
    posts: service.posts().length,
    n: seqOf(service.posts().at(-1)) + 1,
    chat: (await pagesOf(a).chat.lines()).length,
  });
  // The "Zoom error" line that the failed loop put into A's chat after `seen` lines: only one; gives its error text.
  const zoomError = async (seen, timeoutMs) => {
    await pagesOf(a).chat.waitForLine('"Zoom error"', (l) => l.startsWith("Zoom error "), { seen, timeoutMs });
    const lines = (await pagesOf(a).chat.lines()).slice(seen).filter((l) => l.startsWith("Zoom error"));
    assert.equal(lines.length, 1, JSON.stringify(lines));
    return lines[0].slice("Zoom error ".length);
  };

  test('a refusal and a server error that stays each put a "Zoom error" line into A\'s chat, and the next caption is posted with the next number', async () => {
    const cases = [
      {
        name: "refused",
        script: [{ status: 403, body: "no" }],
        from: a,
        error: "403 Forbidden",
        attempts: (k) => k === 1,
        next: b,
      },
      {
        name: "server error that stays",
        // More answers than the client tries within its retry window.
        script: Array.from({ length: 30 }, () => ({ status: 503 })),
        from: b,
        error: "503 Service Unavailable",
        attempts: (k) => k > 1,
        next: a,
      },
    ];
    for (const c of cases) {
      const before = await mark();
      await service.script(c.script);
      const failing = `${c.name}: this one fails`;
      await caption(c.from, failing);
      assert.equal(await zoomError(before.chat), c.error, c.name);
      await service.script([]);
      const next = `${c.name}: the next one`;
      await caption(c.next, next);
      await waitFor(`the post after the ${c.name}`, () =>
        service
          .posts()
          .slice(before.posts)
          .some((p) => seqOf(p) === before.n + 1),
      );
      const posts = service.posts().slice(before.posts);
      assert.ok(c.attempts(posts.length - 1), `${c.name}: ${posts.length - 1} attempts`);
      assert.deepEqual(
        posts,
        [...posts.slice(0, -1).map(() => post(before.n, failing)), post(before.n + 1, next)],
        c.name,
      );
    }
  });

  // The client gives up on a hung post after its own time-out; the test does
  // the rest of its work meanwhile.
  test('a hung post gives a "Zoom error" line after the client\'s time-out, at once, while the loop goes on with what was queued before Halt, pressed meanwhile', async () => {
    const before = await mark();
    await service.script([{ hang: true }, { hold: true }]);
    await caption(a, "hang: this one fails");
    await waitForPosts(before.posts + 1);
    await caption(b, "B while it hangs");
    await caption(a, "A while it hangs 字幕");
    await openDialog();
    await a.click(await a.find("#config-misc-zoom-api-halt"));
    assert.deepEqual(await controls(), { field: true, set: true, halt: false, result: "" });
    await a.waitForLogLine("[DialogConfig.setEventHandlers] Zoom API halt button pressed.");
    assert.ok(!(await pagesOf(a).page.bodyText()).includes(TOKEN), "the token on the screen with the dialog open");
    await closeDialog();
    await pagesOf(a).input.focus(1);
    await caption(a, "A after halt");
    await caption(b, "B after halt");
    assert.equal(service.posts().length, before.posts + 1, "nothing posted while the first post hangs");
    // Told as the loop goes on to the next post, which the service holds: a
    // loop does not keep its failures until it ends.
    const error = await zoomError(before.chat, CLIENT_TIMEOUT_MS + 30000);
    assert.match(
      error,
      /^error sending request for url \(https:\/\/127\.0\.0\.1:\d+\/closedcaption\): Timeout was reached/,
    );
    await waitForPosts(before.posts + 2);
    assert.deepEqual(service.posts().slice(before.posts), [
      post(before.n, "hang: this one fails"),
      post(before.n + 1, "B while it hangs\nA while it hangs 字幕"),
    ]);
    await service.release();
    assert.ok(
      !(await pagesOf(b).chat.lines()).some((l) => l.includes("Zoom error")),
      "B's chat shows none of A's Zoom errors",
    );
    await a.screenshot("zoom-errors-in-chat");
  });

  // A mistyped address, a broken or hostile server: the service answers 1 GiB,
  // made piece by piece as it is sent. The program stops reading at 64 KiB
  // and shows the operator why where Set and the posts show their errors.
  test("an answer of 1 GiB to Set and to a post fails with its reason shown at once, and A's memory stays where it was", async () => {
    const GIB = 1 << 30;
    const tooLarge = (path) =>
      `error reading the answer for url (https://127.0.0.1:${service.port}${path}): larger than 64 KiB`;
    const memory = () => programProcesses(a.pid);
    const before = memory();
    await openDialog();
    await pagesOf(a).settings.openAdvanced();
    for (const chunked of [false, true]) {
      await service.scriptSeq([{ status: 200, bytes: GIB, chunked }]);
      await a.click(await a.find("#config-misc-zoom-api-set"));
      assert.deepEqual(await pagesOf(a).messageBoxes.next({ timeoutMs: 30000 }), {
        kind: "error",
        title: "Error",
        message: `Setting Zoom API failed\n\n[setZoomAPI] failed : ${tooLarge("/closedcaption/seq")}`,
        buttons: ["OK"],
      });
      assert.equal((await controls()).result, "Error");
      await pagesOf(a).messageBoxes.close();
    }
    // Set with the number again: the next post is answered with 1 GiB.
    await a.click(await a.find("#config-misc-zoom-api-set"));
    await waitFor("OK after Set", async () => (await controls()).result === "OK", { timeoutMs: 30000 });
    await closeDialog();
    await pagesOf(a).input.focus(1);
    const seen = await mark();
    await service.script([{ status: 200, bytes: GIB, chunked: true }]);
    await caption(a, "answered with 1 GiB");
    assert.equal(await zoomError(seen.chat, 30000), tooLarge("/closedcaption"));
    await a.waitForLogLine(`(send_message) failed in POST : ${tooLarge("/closedcaption")}`);
    await waitFor("the three answers to end", () => service.sent.length >= 3);
    const after = memory();
    const mib = (bytes) => (bytes / (1 << 20)).toFixed(1);
    for (const p of before) {
      const now = after.find((q) => q.pid === p.pid);
      const shown = (q) => (q ? `${mib(q.rss)} MiB (${mib(q.anon)} MiB anonymous)` : "gone");
      console.log(`${p.name} (${p.pid}): ${shown(p)} before, ${shown(now)} after`);
    }
    for (const { bytes, of } of service.sent) console.log(`the service sent ${bytes} of its ${of} bytes`);
    // The program stopped taking the answers: their bytes got no further
    // than the connection's buffers.
    for (const { bytes } of service.sent) assert.ok(bytes < 64 << 20, `${bytes} bytes of an answer sent`);
    // Read whole, one answer alone would have grown the host by over 1 GiB.
    // Its anonymous memory is what an answer would take: the resident size
    // also counts the library and font pages that a loaded machine takes
    // away and the next dialog brings back.
    const host = (list) => list.find((p) => p.pid === a.pid)?.anon ?? 0;
    const grown = host(after) - host(before);
    assert.ok(grown < 16 << 20, `the host's anonymous memory grew by ${mib(grown)} MiB`);
  });

  test("the token is neither on A's screen nor in any file the programs wrote", async () => {
    assert.ok(!(await pagesOf(a).page.shownText()).includes(TOKEN), "the token on the screen");
    assert.ok(!(await a.windowTitle()).includes(TOKEN), "the token in the window title");
    const logged = await a.waitForLogLine("set_uri uri=");
    assert.match(logged, new RegExp(`set_uri uri=https://127\\.0\\.0\\.1:${service.port}/closedcaption$`));
    const files = [a, b].flatMap((m) => filesUnder(m.dir)).filter((f) => !f.endsWith(".png"));
    for (const m of [a, b]) assert.ok(files.includes(join(m.logDirectory, "tavuro2_0.log")), files.join("\n"));
    for (const file of files) assert.ok(!readFileSync(file, "latin1").includes(TOKEN), `the token in ${file}`);
  });
});
