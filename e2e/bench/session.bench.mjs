// Benchmark (figures, not a test): the memory of a captioning session.
//
// typing: three logged-in members in network namespaces of their own. The
//   operator and a team-mate caption at a typist's pace, each through real X
//   key events (XTEST) in the program's own window, a key every KEY_MS and
//   Enter after each caption; the third member only receives. For
//   SESSION_MINUTES (30 for the figures) the resident size of each member's
//   program and web processes (and under automation its page's elements)
//   are taken every minute; then, for the operator and the receiving
//   member, what each caption on the display added after the first minute
//   (the baseline, once the page has warmed up), and a three-hour session
//   at that rate; the same of the anonymous memory by the line through the
//   readings, and three hours at 1.5 captions a second. Goals: at most
//   4 KiB a caption and 50 MB for three hours.
// stream: one PC of the network sends unique caption and chat lines to a
//   logged-in member at STREAM_RATE a second (just under the thousand a
//   second that the program takes from one sender) for STREAM_SECONDS; the
//   member's resident size and page elements every ten seconds and after,
//   beside the figures before the stream. Goal: at most 50 MB more, and an
//   element count that stays bounded.
//
// parts: what each part of a session costs a member, four members at once
//   for SESSION_MINUTES (10 unless set): one typing alone through X key
//   events as in typing (on a channel of its own), one fed only the live
//   input (M) of a typist at that pace, one fed only the captions (D) at
//   that pace, and beside them the baseline, one logged in alone that does
//   nothing; for each, what its program and its web process grow by a
//   minute after the first.
//
// The members run as a note-taker runs the program, without the WebDriver
// session; AUTOMATION=1 starts them through it, for the page's element
// counts. Under automation the web process grows by some 10 KB with each
// call of the host into the page that asks for an animation frame (as the
// main display does for each datagram); without the driver it does not.
//
//   node bench/session.bench.mjs [typing|stream|parts]   (as root; after scripts/build.sh)
//   SESSION_MINUTES=3 KEY_MS=150 STREAM_SECONDS=60 STREAM_RATE=900 AUTOMATION=1 node bench/session.bench.mjs

import os from "node:os";
import { programProcesses, slope } from "../lib/flood.mjs";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, benchmarkNeedsNamespaces, runNodeIn } from "../lib/netns.mjs";
import { waitFor } from "../lib/processes.mjs";
import { captionText, typist as typistOf } from "../lib/typist.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const which = process.argv[2] ?? "all";
const SESSION_MINUTES = Number(process.env.SESSION_MINUTES ?? (which === "parts" ? 10 : 30));
// A key every KEY_MS: 150 ms is 400 characters a minute, a quick typist's
// pace; with captions of about 40 characters each member sends some ten a
// minute.
const KEY_MS = Number(process.env.KEY_MS ?? 150);
const STREAM_SECONDS = Number(process.env.STREAM_SECONDS ?? 60);
const STREAM_RATE = Number(process.env.STREAM_RATE ?? 900);
const AUTOMATION = process.env.AUTOMATION === "1";
const THREE_HOURS_MIN = 180;
// A busy team's captions a second on a member's display.
const BUSY_RATE = 1.5;

benchmarkNeedsNamespaces("session benchmark");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mib = (bytes) => (bytes / 1048576).toFixed(1);
const kib = (bytes) => (bytes / 1024).toFixed(1);
const loadAverage = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");

// The page's elements, and the paragraphs of its main display and lines of
// its chat pane.
const PAGE_COUNTS = `
  return {
    elements: document.getElementsByTagName("*").length,
    paragraphs: document.getElementById("main-scrollview").children.length,
    chat: document.querySelectorAll("#chat-log .chat-line").length,
  };`;

// A note-taker typing captions into `app` at KEY_MS a key.
const typist = (app, member) => typistOf(app, member, { keyMs: KEY_MS });

// The resident size of an instance's processes: {all, anon, byName}.
function sizes(app) {
  const processes = programProcesses(app.pid);
  const byName = {};
  for (const p of processes) byName[p.name] = (byName[p.name] ?? 0) + p.rss;
  return {
    all: processes.reduce((t, p) => t + p.rss, 0),
    anon: processes.reduce((t, p) => t + p.anon, 0),
    byName,
  };
}

function startMember(name, member, channel = 0) {
  return Instance.start({
    name,
    member,
    automation: AUTOMATION,
    settings: { comm_name: name, comm_nic: "another card", comm_channel: channel, comm_group: "A" },
  });
}

const loggedIn = (app, channel = 0) =>
  waitFor(
    `${app.name}'s log-in`,
    async () => (await app.windowTitle())?.includes(`Channel [${channel + 1}], Group [A]`),
    {
      timeoutMs: 90000,
    },
  );

async function waitForTeam(apps) {
  for (const app of apps) await loggedIn(app);
  if (!AUTOMATION) return; // the first minute, the baseline, gives the members time to hear of each other
  await waitFor(
    "each member to list the others",
    async () =>
      (await Promise.all(apps.map((a) => pagesOf(a).monitor.rows()))).every((rows) => rows.length === apps.length - 1),
    { timeoutMs: 60000 },
  );
}

async function typingSession(network) {
  const [mo, mt, mr] = network.members;
  const apps = await Promise.all([
    startMember("session-operator", mo),
    startMember("session-mate", mt),
    startMember("session-receiver", mr),
  ]);
  try {
    const [operator, mate, receiver] = apps;
    await waitForTeam(apps);
    await sleep(5000);
    console.log(
      `typing session (${AUTOMATION ? "under WebDriver automation" : "without automation"}): load average at the start ${loadAverage()}`,
    );
    const typists = [await typist(operator, 0), await typist(mate, 1)];
    const started = Date.now();
    const samples = [];
    const sample = async (minute) => {
      const captions = typists.reduce((t, x) => t + x.sent, 0);
      const entry = { minute, captions, typed: typists[0].sent };
      /** @type {[string, Instance][]} */
      const apps = [
        ["operator", operator],
        ["mate", mate],
        ["receiver", receiver],
      ];
      for (const [key, app] of apps) {
        entry[key] = { ...sizes(app), page: AUTOMATION ? await app.run(PAGE_COUNTS) : { elements: "-" } };
      }
      samples.push(entry);
      const cells = ["operator", "mate", "receiver"].map(
        (k) => `${mib(entry[k].all)} (${mib(entry[k].anon)}) ${entry[k].page.elements}`,
      );
      console.log(`| ${minute} | ${captions} | ${cells.join(" | ")} |`);
    };
    console.log("| minute | captions sent | operator MiB (anonymous) elements | team-mate | receiver |");
    console.log("|---|---|---|---|---|");
    await sample(0);
    for (let minute = 1; minute <= SESSION_MINUTES; minute += 1) {
      await sleep(started + minute * 60000 - Date.now());
      await sample(minute);
    }
    await Promise.all(typists.map((t) => t.stop()));
    const last = samples[samples.length - 1];
    // The last caption of each typist reached the receiving member's display.
    const lastOnes = typists.map((t, i) => captionText(i, t.sent));
    const shown = async () =>
      AUTOMATION
        ? await receiver.run(
            "return Array.from(document.querySelectorAll('#main-scrollview span'), (s) => s.textContent)",
          )
        : receiver.displayLogText().split(/\r?\n/);
    await waitFor(
      "the last captions on the receiver's display",
      async () => {
        const lines = await shown();
        return lastOnes.every((c) => lines.includes(c));
      },
      { timeoutMs: 30000 },
    ).catch(async () =>
      console.log(
        `note: the receiver's last lines ${JSON.stringify((await shown()).slice(-4))}, not ${JSON.stringify(lastOnes)}`,
      ),
    );

    const base = samples.find((s) => s.minute === 1) ?? samples[0];
    const minutes = last.minute - base.minute;
    const captions = last.captions - base.captions;
    console.log(
      `\nafter the first minute (the baseline: ${base.captions} captions), ${captions} captions in ${minutes} minutes:`,
    );
    for (const [key, label] of [
      ["operator", "operator (typing, and showing the team-mate's)"],
      ["mate", "team-mate"],
      ["receiver", "receiving member"],
    ]) {
      const grown = last[key].all - base[key].all;
      const perCaption = captions > 0 ? grown / captions : Number.NaN;
      const threeHours = minutes > 0 ? (grown / minutes) * THREE_HOURS_MIN : Number.NaN;
      // The anonymous memory read each minute from the baseline on, by the
      // least-squares line through the readings: less swayed than two
      // readings by the page's collections, and blind to the pages of files
      // that the machine takes back when it runs short.
      const since = samples.filter((s) => s.minute >= base.minute);
      const anonymousPerCaption = slope(
        since.map((s) => s.captions),
        since.map((s) => s[key].anon),
      );
      const anonymousPerMinute = slope(
        since.map((s) => s.minute),
        since.map((s) => s[key].anon),
      );
      const names = Object.keys(last[key].byName)
        .map((n) => `${n} ${mib(last[key].byName[n] - (base[key].byName[n] ?? 0))}`)
        .join(", ");
      console.log(
        `- ${label}: ${mib(base[key].all)} → ${mib(last[key].all)} MiB (${names}); ${kib(perCaption)} KiB a caption (goal: at most 4); ` +
          `three hours at this rate: ${mib(threeHours)} MiB (goal: at most ${mib(50e6)}); ` +
          `anonymous memory by its line: ${kib(anonymousPerCaption)} KiB a caption, ` +
          `${mib(anonymousPerMinute * THREE_HOURS_MIN)} MiB in three hours, ` +
          `${mib(anonymousPerCaption * BUSY_RATE * THREE_HOURS_MIN * 60)} MiB in three hours at ${BUSY_RATE} captions a second` +
          (AUTOMATION ? `; elements ${base[key].page.elements} → ${last[key].page.elements}` : ""),
      );
    }
    console.log(`load average at the end: ${loadAverage()}`);
  } finally {
    await Promise.all(apps.map((app) => app.stop()));
  }
}

// Native datagrams from one PC: a log-in, then caption (D) and chat (C)
// lines in turn, each one unique, at `rate` a second for `seconds`.
// What the senders below share: a socket, the time of day, a native
// message's first part, and sending one to the member.
const SENDER_PRELUDE = `
const socket = require("node:dgram").createSocket("udp4");
const midnight = new Date(); midnight.setUTCHours(0, 0, 0, 0);
const first = (type, time, body) =>
  "A" + String(time).padStart(8, "0") + type + String(body.length * 2).padStart(4, "0") + body;
let time = Date.now() - midnight.getTime();
let i = 0;
const send = (text, done) => socket.send(Buffer.from(text, "utf16le"), port, to, done);
`;

const STREAM_SENDER = `
const [to, port, seconds, rate] = process.argv.slice(1).map((v, i) => (i === 0 ? v : Number(v)));
${SENDER_PRELUDE}
send(first("L", time, "streamer"), () => {
  const start = Date.now();
  const next = () => {
    if (Date.now() - start >= seconds * 1000) { process.stdout.write("sent " + i + "\\n"); return socket.close(); }
    i += 1;
    time = Math.max(time + 1, Date.now() - midnight.getTime());
    const text = i % 2 === 0 ? "streamer : chat line " + i + " of the stream" : "caption line " + i + " of the stream";
    send(first(i % 2 === 0 ? "C" : "D", time, text), () => {
      setTimeout(next, Math.max(0, start + (i * 1000) / rate - Date.now()));
    });
  };
  next();
});
`;

async function stream(network) {
  const [, , mr, ms] = network.members;
  const receiver = await startMember("session-stream", mr);
  try {
    await loggedIn(receiver);
    await sleep(5000);
    console.log(
      `\nstream of ${STREAM_RATE} unique caption and chat lines a second from one PC for ${STREAM_SECONDS} s ` +
        `(${AUTOMATION ? "under WebDriver automation" : "without automation"}; load average ${loadAverage()}):`,
    );
    console.log("| moment | resident MiB (anonymous) | page elements | display paragraphs | chat lines |");
    console.log("|---|---|---|---|---|");
    const rows = [];
    const row = async (moment) => {
      const s = sizes(receiver);
      const page = AUTOMATION ? await receiver.run(PAGE_COUNTS) : { elements: "-", paragraphs: "-", chat: "-" };
      rows.push({ moment, ...s, page });
      console.log(
        `| ${moment} | ${mib(s.all)} (${mib(s.anon)}) | ${page.elements} | ${page.paragraphs} | ${page.chat} |`,
      );
    };
    await row("before");
    const sender = runNodeIn(ms, STREAM_SENDER, [mr.ip, 6633, STREAM_SECONDS, STREAM_RATE]);
    const started = Date.now();
    for (let s = 10; s <= STREAM_SECONDS; s += 10) {
      await sleep(started + s * 1000 - Date.now());
      await row(`${s} s`);
    }
    await sender.ended;
    await sleep(10000);
    await row("10 s after");
    const peak = Math.max(...rows.map((r) => r.all));
    console.log(
      `${sender.lines.join(" ")}; the most: ${mib(peak - rows[0].all)} MiB above the figure before (goal: at most ${mib(50e6)}); ` +
        (AUTOMATION
          ? `elements at most ${Math.max(...rows.map((r) => r.page.elements))} (${rows[0].page.elements} before)`
          : "elements: run with AUTOMATION=1"),
    );
  } finally {
    await receiver.stop();
  }
}

// One typist's datagrams, from another PC: its live input (M), a key every
// KEY_MS, or its captions (D), one each time a caption of some 40
// characters would be typed.
const TYPIST_SENDER = `
const [to, port, seconds, kind, keyMs] = process.argv.slice(1).map((v, i) => (i === 0 || i === 3 ? v : Number(v)));
${SENDER_PRELUDE}
const words = "the lecturer turns to the next slide and explains how the values were taken ";
send(first("L", time, "typist"), () => {
  const start = Date.now();
  const next = () => {
    if (Date.now() - start >= seconds * 1000) return socket.close();
    i += 1;
    time = Math.max(time + 1, Date.now() - midnight.getTime());
    const typing = kind === "input";
    const text = typing ? words.slice(0, i % 40) : words.slice(0, 36) + i;
    send(first(typing ? "M" : "D", time, text), () => setTimeout(next, typing ? keyMs : keyMs * 44));
  };
  next();
});
`;

async function parts(network) {
  const [ma, mi, mc, ms, mb] = network.members;
  // Each hears nobody, and nobody hears it.
  const ALONE_CHANNEL = 1;
  const IDLE_CHANNEL = 2;
  const apps = await Promise.all([
    startMember("parts-typing", ma, ALONE_CHANNEL),
    startMember("parts-input", mi),
    startMember("parts-captions", mc),
    startMember("parts-idle", mb, IDLE_CHANNEL),
  ]);
  try {
    const [alone, input, captions, idle] = apps;
    await loggedIn(alone, ALONE_CHANNEL);
    await loggedIn(idle, IDLE_CHANNEL);
    for (const app of [input, captions]) await loggedIn(app);
    await sleep(5000);
    console.log(`\nparts of a session, each member alone with one of them (load average ${loadAverage()}):`);
    const typist1 = await typist(alone, 0);
    const senders = [
      runNodeIn(ms, TYPIST_SENDER, [mi.ip, 6633, SESSION_MINUTES * 60, "input", KEY_MS]),
      runNodeIn(ms, TYPIST_SENDER, [mc.ip, 6633, SESSION_MINUTES * 60, "captions", KEY_MS]),
    ];
    const started = Date.now();
    const samples = [];
    for (let minute = 0; minute <= SESSION_MINUTES; minute += 1) {
      await sleep(started + minute * 60000 - Date.now());
      samples.push(apps.map(sizes));
    }
    await typist1.stop();
    await Promise.all(senders.map((s) => s.ended));
    const minutes = SESSION_MINUTES - 1;
    const growth = (i, name) => ((samples.at(-1)[i].byName[name] ?? 0) - (samples[1][i].byName[name] ?? 0)) / minutes;
    for (const [i, label] of [
      [0, `typing alone (${typist1.sent} captions)`],
      [1, "fed a typist's live input"],
      [2, "fed a typist's captions"],
      [3, "idle (the baseline)"],
    ]) {
      console.log(
        `- ${label}: program ${kib(growth(i, "tavuro2"))} KiB a minute, web process ${kib(growth(i, "WebKitWebProces"))} KiB a minute`,
      );
    }
  } finally {
    await Promise.all(apps.map((app) => app.stop()));
  }
}

const network = PrivateNetwork.create(5);
try {
  if (which === "parts") await parts(network);
  if (which === "all" || which === "typing") await typingSession(network);
  if (which === "all" || which === "stream") await stream(network);
} finally {
  network.remove();
}
