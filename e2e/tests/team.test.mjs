// A team at work in the real program: three members in three network
// namespaces (one card each, so each logs in at once with its saved name)
// caption at once and chat; an IPtalk member written from IPtalk's protocol
// joins and exchanges everything an IPtalk PC sends and receives; a member
// reads out a prepared Shift_JIS script, opened and saved through the GTK
// file dialogs answered with the keyboard, while the others and the IPtalk
// member follow where it reads; a member killed with SIGKILL goes silent on
// the others' monitors; malformed datagrams and then a flood from a fifth
// namespace leave a logged-in member working, its log short and its replies
// few. The steps share the runs and follow each other in order; the last one
// closes the first member, which writes its display and chat logs.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { GROSS_END, IptalkPeer, IptalkPort } from "../lib/iptalk_peer.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { bytesHex, flood, flooderProgram, roundTrips, utf16Hex } from "../lib/flood.mjs";
import { UdpListener } from "../lib/udp_listener.mjs";
import { encodeShiftJis } from "../lib/shift_jis.mjs";
import { startTogether, waitFor, waitForList } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const NATIVE = 6633; // the native port of channel 1 (settings channel 0)
const FLOOD_SECONDS = 4;
const MALFORMED = 1000;

const needsRoot = namespacesNeedRoot();

const MEMBERS = [
  { tag: "a", name: "あきこ" },
  { tag: "b", name: "ben" },
  { tag: "c", name: "chika" },
];

// A prepared script as the editor holds it: comment lines ("<-"), a block
// ending in the delimiter line, a last line break. On disk in Shift_JIS with
// CR LF line breaks.
const SCRIPT = [
  "<- 第一部 開会のあいさつ",
  "皆さん、こんにちは。",
  "本日の講演を始めます。",
  "<- 次の二行はまとめて送る",
  "一行目のまとめです。",
  "<- この行は送らない",
  "二行目のまとめです。",
  GROSS_END,
  "閉会です。",
  "",
].join("\n");

const same = (x, y) => JSON.stringify(x) === JSON.stringify(y);

// Lines added to the host log since `before` (its text at some earlier moment).
const linesSince = (app, before) => app.readLog().slice(before.length).split("\n").filter(Boolean);

// Whether `lines` are `expected`: strings and patterns, one per line.
const fits = (lines, expected) =>
  lines.length === expected.length &&
  expected.every((e, i) => (typeof e === "string" ? lines[i] === e : e.test(lines[i])));

// Waits until a member's chat log shows `expected` (as for fits).
async function waitForChat(app, expected) {
  await waitForList(
    `${app.name}'s chat log`,
    () => pagesOf(app).chat.lines(),
    (shown) => fits(shown, expected),
    (shown) => `: it shows ${JSON.stringify(shown)}, not ${expected.map(String).join(" | ")}`,
  );
}

// Types a line into the chat input (Ctrl+R) and sends it with Enter, then
// goes back to the input line (Ctrl+I), as a note-taker does between captions.
async function chat(app, text) {
  await app.pressCtrl("r");
  await app.typeKeys(`${text}${Keys.ENTER}`);
  await app.pressCtrl("i");
}

describe("a team of three members and an IPtalk member", { skip: needsRoot ?? false, timeout: 900000 }, () => {
  let network;
  let members = [];
  let a;
  let b;
  let c;
  let peer;
  let flooder;

  const rowOf = async (viewer, ip) => (await pagesOf(viewer).monitor.rows()).find((r) => r.ip === ip);

  before(async () => {
    flooderProgram(); // compiled before the clock of any step runs
    network = PrivateNetwork.create(5);
    members = await startTogether(
      MEMBERS.map(({ tag, name }, i) =>
        Instance.start({
          name: `team-${tag}`,
          member: network.members[i],
          // A small font, so that the display holds the lines of several steps.
          settings: {
            comm_name: name,
            comm_nic: "a card of another PC",
            comm_channel: 0,
            comm_group: "A",
            main_font_size: 10,
          },
        }),
      ),
    );
    [a, b, c] = members;
    members.forEach((m, i) => (m.memberName = MEMBERS[i].name));
    flooder = network.members[4];
    await Promise.all(
      members.map((m) =>
        waitFor(
          `${m.name}'s log-in`,
          async () => (await m.windowTitle())?.endsWith(`[${m.memberName}] Channel [1], Group [A]`),
          {
            timeoutMs: 90000,
          },
        ),
      ),
    );
    // Each lists the two others (the log-in of one, the answers of the others).
    for (const m of members) {
      await pagesOf(m).monitor.waitToList(members.filter((o) => o !== m));
      await pagesOf(m).input.focus(1);
    }
  });

  after(async () => {
    await peer?.stop();
    await Promise.all(members.map((m) => m.stop()));
    network?.remove();
  });

  test("three members taking turns line by line end with the same lines in the same order", async () => {
    const sent = [];
    for (let round = 1; round <= 3; round += 1) {
      for (const m of members) {
        const line = `${m.memberName} turn ${round}`;
        await pagesOf(m).input.send(line);
        sent.push(line);
        // The next member speaks once the line is on its display.
        const next = members[(members.indexOf(m) + 1) % members.length];
        await pagesOf(next).display.waitForLines(`"${line}"`, (lines) => lines.includes(line));
      }
    }
    for (const m of members) {
      await pagesOf(m).display.waitForLines("every turn", (lines) => sent.every((l) => lines.includes(l)));
    }
    const turns = async (m) => (await pagesOf(m).display.lines()).filter((l) => l.includes(" turn "));
    const shown = await Promise.all(members.map(turns));
    for (const lines of shown) assert.deepEqual(lines, sent);
  });

  test("three members pressing Enter at once: every line once on every display, each member's in its own order", async () => {
    const rounds = 3;
    for (let round = 1; round <= rounds; round += 1) {
      await Promise.all(members.map((m) => pagesOf(m).input.send(`${m.memberName} at once ${round}`)));
    }
    const all = members.flatMap((m) => Array.from({ length: rounds }, (_, i) => `${m.memberName} at once ${i + 1}`));
    const shown = [];
    for (const m of members) {
      const lines = await pagesOf(m).display.waitForLines(
        "every line sent at once",
        (ls) => all.every((l) => ls.includes(l)),
        { timeoutMs: 60000 },
      );
      shown.push(lines.filter((l) => l.includes(" at once ")));
    }
    for (const [i, lines] of shown.entries()) {
      assert.equal(lines.length, all.length, `${members[i].name} shows each line once: ${JSON.stringify(lines)}`);
      for (const m of members) {
        const own = lines.filter((l) => l.startsWith(`${m.memberName} `));
        assert.deepEqual(
          own,
          [1, 2, 3].map((r) => `${m.memberName} at once ${r}`),
          `${members[i].name} keeps ${m.name}'s order`,
        );
      }
    }
    // Where the members differ, it is because each shows its own line when it
    // is typed and the others' when they arrive.
    console.log(
      `# lines sent at once, as each member shows them:\n${shown.map((l, i) => `#   ${members[i].name}: ${l.join(" | ")}`).join("\n")}`,
    );
  });

  // What every member's chat log shows from here on, line by line.
  const chatted = [];

  test("a chat line typed into a member's chat input reaches every member's chat log once, as text; the turn timer's announcements too", async () => {
    chatted.push("あきこ : 休憩します <b>5分</b> & <img src=x>");
    await chat(a, "休憩します <b>5分</b> & <img src=x>");
    for (const m of members) await waitForChat(m, chatted);
    assert.deepEqual(await pagesOf(b).chat.markupCount(), 0, "markup in the chat log");
    assert.equal(await pagesOf(a).chat.inputValue(), "");

    chatted.push("ben : 了解、交代します");
    await chat(b, "了解、交代します");
    for (const m of members) await waitForChat(m, chatted);

    await a.click(await a.find("#chat-timer-start"));
    chatted.push(/^あきこ : Timer started\. Next 5:00 \(\d\d:\d\d:\d\d\)$/);
    await waitForChat(c, chatted);
    await a.click(await a.find("#chat-timer-pause"));
    chatted.push(/^あきこ : Timer halted\. \(\d\d:\d\d:\d\d\)$/);
    for (const m of members) await waitForChat(m, chatted);
    await a.pressCtrl("i");
  });

  test("an IPtalk member logs in, and its caption, undo, gross item, erase and current input reach a member", async () => {
    peer = await IptalkPeer.start({ member: network.members[3], channel: 0, name: "いぷと", group: "A" });
    await peer.requestLogin();
    for (const m of members) {
      const answer = await peer.waitForReceived(IptalkPort.RESPONSE, (r) => r.from === m.member.ip, 30000);
      assert.equal(answer.text, `${m.member.ip},${peer.ip},${m.memberName},Ans`);
    }
    const listed = await waitFor("the IPtalk member on the monitor", () => rowOf(a, peer.ip));
    assert.deepEqual(listed, { name: "いぷと", input: "", state: "", ip: peer.ip });

    await peer.caption(a.member.ip, "IPtalkからの字幕です");
    await pagesOf(a).display.waitForLines("the IPtalk caption", (lines) => lines.at(-1) === "IPtalkからの字幕です");
    await peer.caption(a.member.ip, "取り消す字幕");
    await pagesOf(a).display.waitForLines("the caption to take back", (lines) => lines.at(-1) === "取り消す字幕");
    await peer.undo(a.member.ip);
    await pagesOf(a).display.waitForLines(
      "the caption taken back",
      (lines) => !lines.includes("取り消す字幕") && lines.at(-1) === "IPtalkからの字幕です",
    );

    await peer.gross(a.member.ip, ["一行目", "", "三行目"]);
    const withGross = await pagesOf(a).display.waitForLines("the gross item", (lines) => lines.includes("三行目"));
    assert.ok(withGross.indexOf("一行目") < withGross.indexOf("三行目"), JSON.stringify(withGross.slice(-5)));
    await peer.erase(a.member.ip);
    await pagesOf(a).display.waitForLines(
      "the erase",
      (lines) => lines.length > 0 && lines.slice(-3).every((l) => l.trim() === ""),
    );

    await peer.input(a.member.ip, "いま入力中\nです");
    await waitFor(
      "the IPtalk member's input on the monitor",
      async () => (await rowOf(a, peer.ip))?.input === "いま入力中■です",
    );
  });

  test("an IPtalk member receives a member's caption and current input in Shift_JIS, the JIS-form characters as IPtalk PCs type them", async () => {
    const typed = "日本語の字幕〜‖—¢£¬¦";
    await a.typeKeys("入力中");
    const input = await peer.waitForReceived(
      IptalkPort.MONITOR,
      (r) => r.from === a.member.ip && r.text.endsWith("入力中"),
    );
    assert.equal(input.text, `${a.member.ip},入力中`);
    await a.typeKeys(Keys.BACKSPACE.repeat(3));
    await pagesOf(a).input.send(typed);
    const caption = await peer.waitForReceived(
      IptalkPort.DISPLAY,
      (r) => r.from === a.member.ip && r.text.startsWith("日本語"),
    );
    assert.equal(caption.text, "日本語の字幕～∥―￠￡￢￤");
    // The native members keep the text as typed.
    await pagesOf(a).display.waitForLines("the caption as typed", (lines) => lines.includes(typed));
    await pagesOf(b).display.waitForLines("the caption as typed", (lines) => lines.includes(typed));
  });

  test("an IPtalk member's chat line in Shift_JIS shows in a member's chat log, and a member's chat line reaches it in Shift_JIS", async () => {
    const fromPeer = "いぷと／交代をお願いします～";
    await peer.chat(a.member.ip, fromPeer);
    await waitForChat(a, [...chatted, fromPeer]);
    chatted.push(fromPeer);

    await chat(a, "はい、交代します〜");
    const received = await peer.waitForReceived(IptalkPort.CHAT, (r) => r.from === a.member.ip);
    assert.equal(received.text, "あきこ : はい、交代します～");
    chatted.push("あきこ : はい、交代します〜");
    await waitForChat(a, chatted);
    // The native members keep the text as typed; the IPtalk line went to A alone.
    await waitForChat(
      b,
      chatted.filter((l) => l !== fromPeer),
    );
  });

  // --- a prepared text, read out by A ---

  const editorText = () => pagesOf(a).pft.text(1);
  // Waits until m's PFT monitor shows `view` ({above, text}: the lines above the rule, the whole text) and a status line that `state` accepts.
  const waitForPftMonitor = async (m, what, view, state) => {
    let seen;
    try {
      await waitFor(`${m.name}'s PFT monitor at ${what}`, async () => {
        seen = await pagesOf(m).pftMonitor.view();
        return seen.above === view.above && seen.text === view.text && state(seen.state);
      });
    } catch (err) {
      throw new Error(`${err.message}; it shows ${JSON.stringify(seen)}`, { cause: err });
    }
    return seen;
  };
  let scriptPath;

  test("a Shift_JIS script opened through the toolbar's Open and the file dialog: F1 sends a line, Shift+F1 a block without its comment, to every display and the IPtalk member", async () => {
    scriptPath = join(a.home, "Documents", "script.txt");
    writeFileSync(scriptPath, encodeShiftJis(SCRIPT.replace(/\n/g, "\r\n")));
    const heardBefore = peer.received.length;
    await a.pressCtrl("n"); // the PFT pane, its first editor
    await pagesOf(a).page.waitForFocus("pft1-text", "the first editor");
    await a.click(await a.find("#pft-open-file"));
    await pagesOf(a).fileDialog.answer(scriptPath);
    await waitFor("the script in the first editor, with LF line breaks", async () => (await editorText()) === SCRIPT);
    assert.equal(await pagesOf(a).pft.fileName(1), "script.txt");
    await a.waitForLogLine(`PanePFT.tryLoadPFTFile : file [${scriptPath}] opened. Encoding[shift_jis]`);
    assert.equal(await pagesOf(a).page.focusedId(), "pft1-text", "the editor keeps the keyboard focus");

    // The caret on the first line, a comment: F1 only moves on, the next F1
    // sends. (pressKeys leaves the caret where it stands.)
    await a.pressKeys(Keys.F1);
    await a.pressKeys(Keys.F1);
    // Ctrl+Down: the next comment, the block's first line.
    await a.pressKeys(`${Keys.CONTROL}${Keys.ARROW_DOWN}`);
    await a.pressKeys(`${Keys.SHIFT}${Keys.F1}`);
    const line = "皆さん、こんにちは。";
    const block = ["一行目のまとめです。", "二行目のまとめです。"];
    for (const m of members) {
      const lines = await pagesOf(m).display.waitForLines("the line and the block", (shown) =>
        shown.includes(block[1]),
      );
      assert.deepEqual(
        lines.filter((l) => l !== "").slice(-3),
        [line, ...block],
        `${m.name} shows the line, then the block`,
      );
      assert.ok(!lines.some((l) => l.startsWith("<-")), `${m.name} shows no comment line`);
    }

    const gross = () => peer.received.slice(heardBefore).filter((r) => r.base === IptalkPort.GROSS);
    await waitFor("the block's gross lines at the IPtalk member", () => gross().length >= block.length + 1);
    assert.deepEqual(
      gross().map((r) => [r.from, r.text]),
      [...block, GROSS_END].map((t) => [a.member.ip, t]),
    );
    const captions = peer.received.slice(heardBefore).filter((r) => r.base === IptalkPort.DISPLAY);
    assert.deepEqual(
      captions.map((r) => [r.from, r.text]),
      [[a.member.ip, line]],
      "the caption, and no comment line",
    );
  });

  test("the members' PFT monitors and the IPtalk member follow where A reads, and the IPtalk member's own view shows in A's", async () => {
    // The caret stands on the line after the delimiter.
    const above = ["一行目のまとめです。", "<- この行は送らない", "二行目のまとめです。", GROSS_END];
    const below = ["閉会です。", ""];
    const view = { above: above.join("\n"), text: [...above, ...below].join("\n") };
    const fromA = (state) => state.startsWith("あきこ");
    const { state } = await waitForPftMonitor(a, "its own caret", view, fromA);
    // The lines below that a native member sends end with a line end of their own.
    for (const m of [b, c]) await waitForPftMonitor(m, "A's caret", { ...view, text: `${view.text}\n` }, fromA);
    await waitFor(
      "A's view at the IPtalk member",
      () =>
        same(peer.pftLines(IptalkPort.PFT_ABOVE, a.member.ip), above) &&
        same(peer.pftLines(IptalkPort.PFT_BELOW, a.member.ip), below),
    );

    await peer.pft(a.member.ip, ["前の行です。"], ["いま読む行です。", "次の行です。"]);
    const peersView = { above: "前の行です。", text: "前の行です。\nいま読む行です。\n次の行です。" };
    await waitForPftMonitor(
      a,
      "the IPtalk member's view",
      peersView,
      (shown) => shown === state.replace(/^あきこ/, "いぷと"),
    );
  });

  test("Save As through the file dialog writes the script in Shift_JIS with LF line breaks; a cancelled Open keeps the text", async () => {
    try {
      const savedPath = join(a.home, "Documents", "script-saved.txt");
      await a.click(await a.find("#pft-save-file"));
      await pagesOf(a).fileDialog.answer(savedPath);
      await a.waitForLogLine(`PanePFT.trySavePFTFile : [${savedPath}] (encoding:shift_jis) saved`);
      assert.deepEqual(readFileSync(savedPath), encodeShiftJis(SCRIPT));
      assert.deepEqual(
        readFileSync(scriptPath),
        encodeShiftJis(SCRIPT.replace(/\n/g, "\r\n")),
        "the opened file is left as it was",
      );

      await a.click(await a.find("#pft-open-file"));
      await pagesOf(a).fileDialog.cancel();
      assert.equal(await editorText(), SCRIPT);
    } finally {
      await pagesOf(a).input.focus(1); // back to captioning, for the steps that follow
    }
  });

  test("a member killed with SIGKILL shows as 10, then 20, on the other's monitor, in the lost colour", async () => {
    const row = () => rowOf(a, c.member.ip);
    assert.equal((await row()).state, "OK");
    assert.equal(await pagesOf(a).monitor.background(), "rgb(0, 0, 0)");
    process.kill(c.pid, "SIGKILL");
    assert.equal(await c.waitForExit(), 128 + 9);
    await waitFor("the killed member at 10", async () => (await row()).state === "10", {
      timeoutMs: 30000,
      intervalMs: 250,
    });
    assert.equal(await pagesOf(a).monitor.background(), "rgb(0, 128, 128)", "the lost colour");
    await waitFor("the killed member at 20", async () => (await row()).state === "20", {
      timeoutMs: 30000,
      intervalMs: 250,
    });
    assert.equal((await rowOf(a, b.member.ip)).state, "OK", "the other member is still heard from");
    assert.equal(await pagesOf(a).monitor.background(), "rgb(0, 128, 128)");
  });

  test(`${MALFORMED} malformed datagrams at the native and IPtalk ports: no page error, the warnings logged and counted, and captions still go both ways`, async () => {
    const logBefore = a.readLog();
    const random = seededBytes(20251216);
    const native = (hex) => ({ ip: a.member.ip, port: NATIVE, hex });
    const iptalk = (base, bytes) => ({ ip: a.member.ip, port: base, hex: bytesHex(bytes) });
    const targets = [
      native(bytesHex(random(7))), // random bytes, odd: not UTF-16
      native(bytesHex(random(40))), // random bytes, even
      native(utf16Hex("A0000")), // a truncated header
      native(utf16Hex("A00001000D0099ab")), // a body shorter than its length
      native(utf16Hex("A00001000D0002ab\n0a0000zz")), // a bad history header
      native(bytesHex([0x41, 0x00, 0x00, 0xd8, 0x42, 0x00])), // a lone surrogate
      native(bytesHex(random(9000))), // oversized
      iptalk(IptalkPort.LOGIN, [0x81, 0x20, 0xa0, 0xfd]), // invalid Shift_JIS
      iptalk(IptalkPort.LOGIN, encodeShiftJis("10.213.0.5,Req")), // no group number
      iptalk(IptalkPort.LOGIN, encodeShiftJis("10.213.0.5,名前,Req,99")), // no such group
      iptalk(IptalkPort.RESPONSE, encodeShiftJis("ひとつだけ")),
      iptalk(IptalkPort.MONITOR, encodeShiftJis("カンマなし")),
      iptalk(IptalkPort.LOGIN, random(6000)), // oversized
    ];
    const sent = await flood(flooder, { seconds: 2, rate: MALFORMED / 2, targets });
    assert.ok(sent >= MALFORMED * 0.9, `${sent} sent`);

    await pagesOf(a).input.send("after the junk from あきこ");
    await pagesOf(b).display.waitForLines("A's caption after the junk", (lines) =>
      lines.includes("after the junk from あきこ"),
    );
    await pagesOf(b).input.send("after the junk from ben");
    await pagesOf(a).display.waitForLines("B's caption after the junk", (lines) =>
      lines.includes("after the junk from ben"),
    );

    // The summaries of the last second come a second after it.
    const summary = (l) => l.includes(` … and `) && l.includes(` more like it from ${flooder.ip} `);
    await waitFor("the summaries", () => linesSince(a, logBefore).some(summary));
    const lines = linesSince(a, logBefore);
    assert.deepEqual(
      lines.filter((l) => l.includes("Unspecified Error")),
      [],
      "no page error",
    );
    for (const warning of [
      `origin:TavuroManager.get1st, category:InvalidInput, message:invalid format : 1st header`,
      `origin:TavuroManager.get1st, category:InvalidInput, message:invalid format : 1st body too short`,
      `origin:IptalkLogin.receive, category:InvalidData, message:illegal format`,
      `origin:IptalkLogin.receive, category:InvalidData, message:illegal group number`,
      `origin:IptalkResponse.receive, category:InvalidData, message:illegal format`,
      `origin:IptalkResponse.monitor, category:InvalidData, message:illegal format`,
      `decode|CannotDecodeText|connect-id:${NATIVE} from:${flooder.ip} `,
    ]) {
      assert.ok(
        lines.some((l) => l.includes(warning)),
        `logged: ${warning}`,
      );
    }
    assert.ok(
      lines.length <= 120,
      `${lines.length} lines added to the host log for ${sent} datagrams:\n${lines.join("\n")}`,
    );
  });

  test("a flood at a logged-in member: the team-mate's captions all arrive in order, the window answers, the log stays short, the replies few", async () => {
    // A line of the team-mate's before the flood: a lost line fills in after
    // it (a line older than everything on the display would be too old).
    await pagesOf(b).input.send("before the flood");
    await pagesOf(a).display.waitForLines("B's line before the flood", (lines) => lines.includes("before the flood"));
    // The host forgets a kind of warning a period after the summary of its
    // last ones; until then more of it are only counted. Those of the junk
    // above are forgotten first, so that the flood's are written in full.
    await new Promise((resolve) => setTimeout(resolve, 2500));
    const logBefore = a.readLog();
    const replies = await UdpListener.start(flooder, [NATIVE, IptalkPort.RESPONSE]);
    let counted;
    try {
      let flooding = true;
      const flooded = flood(flooder, {
        seconds: FLOOD_SECONDS,
        targets: [
          { ip: a.member.ip, port: NATIVE, hex: utf16Hex("flood") }, // a warning on the page
          { ip: a.member.ip, port: NATIVE, hex: bytesHex([0x41, 0x00, 0x42]) }, // a warning in the host
          { ip: a.member.ip, port: NATIVE, hex: utf16Hex("A00001000L0010flood") }, // a log-in to answer
          { ip: a.member.ip, port: IptalkPort.LOGIN, hex: bytesHex(encodeShiftJis(`${flooder.ip},flood,Req,1`)) }, // an IPtalk log-in to answer
          { ip: a.member.ip, port: IptalkPort.LOGIN, hex: bytesHex(encodeShiftJis("flood")) }, // an IPtalk warning
        ],
      }).finally(() => (flooding = false));

      const trips = roundTrips(a, () => !flooding);
      // The team-mate captions at 5 a second while the flood lasts.
      const captions = [];
      while (flooding) {
        const start = Date.now();
        const line = `fl${captions.length + 1}`; // short, so that typing keeps up with the rate
        await pagesOf(b).input.send(line);
        captions.push(line);
        await new Promise((resolve) => setTimeout(resolve, Math.max(0, 200 - (Date.now() - start))));
      }
      const sent = await flooded;
      const answered = await trips;
      // Far above what a team sends (hundreds a second), even on a loaded machine.
      console.log(`# the flooder sent ${sent} datagrams in ${FLOOD_SECONDS} s; ${captions.length} captions meanwhile`);
      assert.ok(sent >= 2000 * FLOOD_SECONDS, `a flood: the flooder sent ${sent} datagrams in ${FLOOD_SECONDS} s`);
      assert.ok(answered.length >= 3, `${answered.length} page-script round trips while the flood lasted`);
      assert.ok(captions.length >= 2, `${captions.length} captions during the flood`);

      // What the flood made the host drop, the history items fill in.
      const shown = await pagesOf(a).display.waitForLines(
        "every caption of the flood",
        (lines) => captions.every((l) => lines.includes(l)),
        { timeoutMs: 90000 },
      );
      assert.deepEqual(
        shown.filter((l) => /^fl\d+$/.test(l)),
        captions,
      );
      // Still typing and showing at once.
      await pagesOf(a).input.send("after the flood");
      await pagesOf(b).display.waitForLines("A's caption after the flood", (lines) =>
        lines.includes("after the flood"),
      );

      await waitFor("the summaries of the flood", () =>
        linesSince(a, logBefore).some((l) => l.includes(` more like it from ${flooder.ip} `)),
      );
      counted = await replies.stop();
      const lines = linesSince(a, logBefore);
      assert.ok(
        lines.length <= 15 * FLOOD_SECONDS + 40,
        `${lines.length} lines added to the host log:\n${lines.join("\n")}`,
      );
      assert.ok(
        lines.some((l) => l.includes("received|RateLimited|") && l.includes(`from ${flooder.ip}, `)),
        "the flooder's drops are logged",
      );
      for (const kind of [
        `decode|CannotDecodeText|connect-id:${NATIVE} from:${flooder.ip} `,
        "origin:TavuroManager.get1st, category:InvalidInput, message:invalid format : 1st header\n",
      ]) {
        // In full once, and again only after a second without one.
        const full = lines.filter((l) => (l + "\n").includes(kind)).length;
        assert.ok(full >= 1 && full <= FLOOD_SECONDS, `${full} lines in full: ${kind}`);
      }
      // One answer at once and then at most one a second, per kind, not one
      // per datagram: a loaded machine may take longer than the flood to
      // work through what it let in, answering once a second meanwhile.
      const answers = {
        native: counted.filter((d) => d.port === NATIVE && d.from === a.member.ip && utf16At(d, 9) === "R"),
        IPtalk: counted.filter((d) => d.port === IptalkPort.RESPONSE && d.from === a.member.ip),
      };
      const heard = {};
      for (const d of counted)
        heard[`${d.port} ${d.from} ${utf16At(d, 9)}`] = (heard[`${d.port} ${d.from} ${utf16At(d, 9)}`] ?? 0) + 1;
      for (const [kind, list] of Object.entries(answers)) {
        const seconds = list.length === 0 ? 0 : (list[list.length - 1].at - list[0].at) / 1000;
        assert.ok(
          list.length >= 1 && list.length <= Math.max(FLOOD_SECONDS, seconds) + 3,
          `${list.length} ${kind} answers over ${seconds} s; heard ${JSON.stringify(heard)}`,
        );
      }
    } finally {
      if (counted === undefined) await replies.stop();
    }
  });

  test("closing a member logs it off, so the IPtalk member and the other member hear it, and writes its display and chat logs into Documents/tavuro2", async () => {
    await a.requestClose();
    assert.equal(await a.waitForExit(), 0);
    const logoff = await peer.waitForReceived(IptalkPort.LOGOFF, (r) => r.from === a.member.ip, 30000);
    assert.equal(logoff.text, `${a.member.ip},あきこ,離脱`);
    await waitFor("B's monitor without A", async () => !(await rowOf(b, a.member.ip)), { timeoutMs: 30000 });

    const folder = join(a.home, "Documents", "tavuro2");
    const files = readdirSync(folder).sort();
    const stamp = /^log_(\d{8}_\d{6})_chat\.log$/.exec(files[0] ?? "")?.[1];
    assert.deepEqual(files, [`log_${stamp}_chat.log`, `log_${stamp}_display.log`]);
    const version = /tavuro2 version (\S+) launches/.exec(a.readLog())[1];
    const [chatLog, displayLog] = files.map((f) => readFileSync(join(folder, f), "utf8").split("\n"));
    for (const log of [chatLog, displayLog]) {
      assert.ok(log[0].startsWith(`# tavuro2 ${version} starts (`) && log[1] === "", log.slice(0, 2).join("\n"));
      assert.ok(
        log.at(-3) === "" && log.at(-2).startsWith(`# tavuro2 ${version} finishes (`) && log.at(-1) === "",
        log.slice(-3).join("\n"),
      );
    }
    // One line per chat line, in the order shown, after its local time of day as HHMMSS.mmm.
    const chatBody = chatLog.slice(2, -3);
    assert.ok(
      chatBody.every((l) => /^\d{6}\.\d{3} /.test(l)),
      chatBody.join("\n"),
    );
    assert.ok(
      fits(
        chatBody.map((l) => l.slice(11)),
        chatted,
      ),
      chatBody.join("\n"),
    );
    // The display log holds the captions of every step, also those the display has long scrolled away, in order.
    const captions = [
      "あきこ turn 1\nben turn 1\nchika turn 1",
      "IPtalkからの字幕です",
      "一行目\n\n三行目",
      "日本語の字幕〜‖—¢£¬¦",
      "after the flood",
    ];
    const at = captions.map((l) => displayLog.join("\n").indexOf(`\n${l}\n`));
    assert.ok(
      at.every((n, i) => n > 0 && (i === 0 || n > at[i - 1])),
      `the captions at ${at} of the display log`,
    );
  });
});

// The character at `index` of a datagram's UTF-16LE text.
function utf16At(datagram, index) {
  const bytes = Buffer.from(datagram.hex, "hex");
  return bytes.length >= 2 * index + 2 ? String.fromCharCode(bytes.readUInt16LE(2 * index)) : "";
}

// Random bytes from a fixed seed, so that every run sends the same junk.
function seededBytes(seed) {
  let x = seed >>> 0;
  return (n) => {
    const out = Buffer.alloc(n);
    for (let i = 0; i < n; i += 1) {
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      out[i] = x & 0xff;
    }
    return out;
  };
}
