// Records the native datagrams of long captions as they travel between two
// members of the real program: members A and B in network namespaces of
// their own, and a plain listener in a third that keeps every datagram on
// the native port of channel 1, whole, with the moment it arrived. A sends a
// long caption alone, then A and B send one each at the same moment (from
// their F1 texts, as prepared answers are sent); a few seconds after each,
// for the heartbeats and input-monitor messages that follow. The page's
// tests replay the result into a receiving page.
//
//   node tools/capture_long_captions.mjs OUT.json    (as root, after scripts/build.sh)
//
// OUT.json: {captions: the paragraphs every display shows at the end,
// datagrams: [{from, at (ms after the first), message (the text, decoded
// from UTF-16LE)}]}.
import { writeFileSync } from "node:fs";
import { Instance, Keys } from "../lib/instance.mjs";
import { PrivateNetwork, runNodeIn } from "../lib/netns.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: capture_long_captions.mjs OUT.json");
  process.exit(2);
}

const NATIVE = 6633;
const AFTER_MS = 5000;

// Numbered words, so that a piece out of place shows.
const speech = (who, length) => {
  let text = "";
  for (let i = 0; text.length < length; i += 1) text += `${who}${i.toString(16)} words of the speaker and 字幕、`;
  return text.slice(0, length);
};
const TEXTS = { a: speech("A", 1600), b: speech("B", 1300) };

const LISTENER = `
const dgram = require("node:dgram");
const kept = [];
const socket = dgram.createSocket({ type: "udp4", reuseAddr: true });
socket.on("message", (bytes, from) => kept.push({ from: from.address, at: Date.now(), message: bytes.toString("utf16le") }));
socket.bind(Number(process.argv[1]), "0.0.0.0", () => process.stdout.write("ready\\n"));
process.stdin.resume();
process.stdin.on("end", () => {
  socket.close();
  process.stdout.write(JSON.stringify(kept) + "\\n");
});
`;

const network = PrivateNetwork.create(3);
const members = [];
let listener;
try {
  for (const tag of ["a", "b"]) {
    members.push(
      await Instance.start({
        name: `capture-${tag}`,
        member: network.members[members.length],
        settings: {
          comm_name: `taker-${tag}`,
          comm_channel: 0,
          comm_group: "A",
          fkey_texts: [TEXTS[tag], "", "", "", "", "", "", "", ""],
        },
      }),
    );
  }
  const [a, b] = members;
  for (const m of members) await m.waitForLogLine("NetManager::tryBind success");
  for (const m of members) {
    await pagesOf(m).monitor.waitToList(members.filter((o) => o !== m));
    await pagesOf(m).input.focus(1);
  }
  listener = runNodeIn(network.members[2], LISTENER, [NATIVE]);
  await waitFor("the listener", () => listener.lines.includes("ready"));

  await a.typeKeys(`one ${Keys.F1}${Keys.ENTER}`);
  await new Promise((resolve) => setTimeout(resolve, AFTER_MS));
  await Promise.all([a.typeKeys(`two ${Keys.F1}${Keys.ENTER}`), b.typeKeys(`two ${Keys.F1}${Keys.ENTER}`)]);
  await new Promise((resolve) => setTimeout(resolve, AFTER_MS));

  const captions = [`one ${TEXTS.a}`, `two ${TEXTS.a}`, `two ${TEXTS.b}`];
  for (const m of members) {
    await waitFor(`${m.name}'s display`, async () => {
      const shown = (await pagesOf(m).display.paragraphs()).map((p) => p.join("")).filter((t) => t !== "");
      return captions.every((c) => shown.includes(c));
    });
  }
  listener.proc.stdin.end();
  const line = await waitFor("the datagrams", () => listener.lines.find((l) => l.startsWith("[")));
  const kept = JSON.parse(line);
  const start = kept[0]?.at ?? 0;
  const datagrams = kept.map((d) => ({ from: d.from, at: d.at - start, message: d.message }));
  writeFileSync(out, JSON.stringify({ captions, datagrams }, null, 1) + "\n");
  console.log(`${datagrams.length} datagrams written to ${out}`);
} finally {
  listener?.proc.kill();
  await Promise.all(members.map((m) => m.stop()));
  network.remove();
}
