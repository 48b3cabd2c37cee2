// The Zoom feed of one tavuro2 against a caption service of the test's own
// (HTTPS with an authority made for the run, trusted only inside the
// member's network namespace): the address set through the settings dialog
// and captions typed in the input line as the operator does, then posts
// through the bridge to a service that fails in passing, refuses or hangs, a
// refused caption told in the chat, and the meeting's token in no file the
// program wrote.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { waitFor } from "../lib/processes.mjs";
import { ZoomService, makeCertificates } from "../lib/zoom_service.mjs";

const TOKEN = "e2eS3cretT0ken";
const QUERY = `id=4711&signature=${TOKEN}`;
const CONTROL = "\uE009";
const RELEASE_ALL = "\uE000";

const needsRoot = namespacesNeedRoot();
if (needsRoot) console.log(`# skipping the Zoom tests: ${needsRoot}`);

// Every regular file under dir (not the sockets of the desktop's services), with its path.
function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    const stat = statSync(path);
    return stat.isDirectory() ? filesUnder(path) : stat.isFile() ? [path] : [];
  });
}

describe("the Zoom feed", { skip: needsRoot ?? false, timeout: 240000 }, () => {
  let network;
  let certificates;
  let service;
  let app;

  before(async () => {
    network = PrivateNetwork.create(1);
    const [member] = network.members;
    certificates = makeCertificates();
    network.trustOnly(member, certificates.caPem);
    service = await ZoomService.start({ member, certificates, seq: 41 });
    app = await Instance.start({ name: "zoom", member });
    await waitFor("the page's start-up to finish", () => app.run("return document.body.dataset.started === 'true'"), { timeoutMs: 30000 });
    await app.stayOffline();
  });

  after(async () => {
    await app?.stop();
    await service?.stop();
    network?.remove();
    certificates?.remove();
  });

  const controls = () =>
    app.run(`const enabled = (id) => !document.getElementById(id).disabled;
             return { field: enabled("config-misc-zoom-api"), set: enabled("config-misc-zoom-api-set"),
                      halt: enabled("config-misc-zoom-api-halt"),
                      result: document.getElementById("config-misc-zoom-api-set-result").textContent };`);

  test("Set in the settings dialog reads the number from the sequence address and shows OK", async () => {
    await app.typeKeys(`${CONTROL}y${RELEASE_ALL}`);
    await waitFor("the settings dialog to open", () => app.run("return document.getElementById('config').open"));
    await app.click(await app.find("#config-misc-advanced"));
    await app.click(await app.find("#config-misc-zoom-api"));
    await app.typeKeys(service.address(QUERY));
    assert.deepEqual(await controls(), { field: true, set: true, halt: false, result: "" });
    // The pasted address is masked: a shared screen shows no token.
    assert.equal(await app.run("return getComputedStyle(document.getElementById('config-misc-zoom-api')).webkitTextSecurity"), "disc");
    await app.click(await app.find("#config-misc-zoom-api-set"));
    await waitFor("OK after Set", async () => (await controls()).result === "OK", { timeoutMs: 30000 });
    assert.deepEqual(await controls(), { field: false, set: false, halt: true, result: "OK" });
    assert.deepEqual(service.requests, [{ method: "GET", path: "/closedcaption/seq", search: `?${QUERY}`, body: "" }]);
  });

  test("captions typed in the input line go out one post at a time, those typed during a post together in the next", async () => {
    await app.click(await app.find("#config-close-button"));
    await waitFor("the settings dialog to close", async () => !(await app.run("return document.getElementById('config').open")));
    await app.typeKeys(`${CONTROL}i${RELEASE_ALL}`);
    const ENTER = "\uE007";
    const waitForPosts = (n) => waitFor(`${n} posts`, () => service.posts().length >= n, { timeoutMs: 30000 });
    await service.script([{ hold: true }]);
    await app.typeKeys(`first line${ENTER}`);
    await waitForPosts(1);
    // Typed while the first post is under way: they wait for it, then go out as one.
    await app.typeKeys(`second${ENTER}`);
    await app.typeKeys(`third 字幕${ENTER}`);
    await waitFor("both lines on the main display", async () =>
      (await app.run("return document.getElementById('main-scrollview-container').textContent")).includes("third 字幕"),
    );
    assert.equal(service.posts().length, 1);
    await service.release();
    await waitForPosts(2);
    await app.typeKeys(`fourth${ENTER}`);
    await waitForPosts(3);
    const post = (seq, body) => ({ method: "POST", path: "/closedcaption", search: `?${QUERY}&seq=${seq}`, body });
    assert.deepEqual(service.posts(), [post(42, "first line"), post(43, "second\nthird 字幕"), post(44, "fourth")]);
  });

  test("captions go out with the numbers after the one read, once each, also when the service fails in passing", async () => {
    const send = (message) => app.invoke("send_zoom_caption", { message });
    const cases = [
      { name: "answered at once", script: [], message: "字幕 one\r\ntwo", answer: { ok: "ok" }, seq: 45, attempts: 1 },
      { name: "two server errors, then answered", script: [{ status: 503 }, { status: 502 }], message: "three", answer: { ok: "ok" }, seq: 46, attempts: 3 },
      { name: "too many requests, then answered", script: [{ status: 429 }, { status: 200, body: "done" }], message: "four", answer: { ok: "done" }, seq: 47, attempts: 2 },
      { name: "refused", script: [{ status: 400, body: "bad" }], message: "five", answer: { err: "400 Bad Request" }, seq: 48, attempts: 1 },
      { name: "after a refusal", script: [], message: "six", answer: { ok: "ok" }, seq: 49, attempts: 1 },
    ];
    for (const c of cases) {
      const before = service.posts().length;
      await service.script(c.script);
      assert.deepEqual(await send(c.message), c.answer, c.name);
      const posts = service.posts().slice(before);
      assert.equal(posts.length, c.attempts, c.name);
      for (const post of posts) assert.deepEqual(post, { method: "POST", path: "/closedcaption", search: `?${QUERY}&seq=${c.seq}`, body: c.message }, c.name);
    }
    await app.waitForLogLine("(send_message) POST failed, sending it again in ");
    await app.waitForLogLine("(send_message) failed in POST : 400 Bad Request");
  });

  test("a service that hangs gives a time-out, and the next caption goes out with the next number", async () => {
    const before = service.posts().length;
    await service.script([{ hang: true }]);
    const hung = await app.invoke("send_zoom_caption", { message: "lost" });
    assert.match(hung.err ?? "", /Timeout/, JSON.stringify(hung));
    assert.deepEqual(await app.invoke("send_zoom_caption", { message: "after" }), { ok: "ok" });
    const posts = service.posts().slice(before);
    assert.equal(posts[0].search, `?${QUERY}&seq=50`);
    assert.deepEqual(posts.at(-1), { method: "POST", path: "/closedcaption", search: `?${QUERY}&seq=51`, body: "after" });
  });

  test("a caption the service refuses puts a Zoom error line into the chat, without the token", async () => {
    const before = service.posts().length;
    await service.script([{ status: 403, body: "no" }]);
    await app.typeKeys(`${CONTROL}i${RELEASE_ALL}`);
    await app.typeKeys("refused line\uE007");
    const chat = () => app.run(`return Array.from(document.querySelectorAll("#chat-log .chat-line"), (line) => line.textContent)`);
    await waitFor("the Zoom error in the chat", async () => (await chat()).length > 0, { timeoutMs: 30000 });
    assert.deepEqual(await chat(), ["Zoom error 403 Forbidden"]);
    assert.deepEqual(service.posts().slice(before).map((p) => p.body), ["refused line"]);
  });

  test("Halt gives the field back and ends the posts, and the token is in no file the program wrote", async () => {
    await app.typeKeys(`${CONTROL}y${RELEASE_ALL}`);
    await waitFor("the settings dialog to open", () => app.run("return document.getElementById('config').open"));
    await app.click(await app.find("#config-misc-zoom-api-halt"));
    assert.deepEqual(await controls(), { field: true, set: true, halt: false, result: "" });
    await app.waitForLogLine("[DialogConfig.setEventHandlers] Zoom API halt button pressed.");
    await app.click(await app.find("#config-close-button"));
    await waitFor("the settings dialog to close", async () => !(await app.run("return document.getElementById('config').open")));
    const before = service.posts().length;
    await app.typeKeys(`${CONTROL}i${RELEASE_ALL}`);
    await app.typeKeys("after halt\uE007");
    await waitFor("the line on the main display", async () =>
      (await app.run("return document.getElementById('main-scrollview-container').textContent")).includes("after halt"),
    );
    assert.equal(service.posts().length, before, "no post after Halt");
    const logged = await app.waitForLogLine("set_uri uri=");
    assert.match(logged, new RegExp(`set_uri uri=https://127\\.0\\.0\\.1:${service.port}/closedcaption$`));
    const files = filesUnder(app.dir).filter((f) => !f.endsWith(".png"));
    assert.ok(files.some((f) => f.endsWith("tavuro2_0.log")), files.join("\n"));
    for (const file of files) assert.ok(!readFileSync(file, "latin1").includes(TOKEN), `the token in ${file}`);
  });
});
