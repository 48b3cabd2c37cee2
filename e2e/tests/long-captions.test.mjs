// Long captions in the real program, as note-takers send prepared answers:
// three members and an IPtalk member in four network namespaces. Each
// member keeps a paragraph of 3,000 characters under F1 and a long line under F3 (its settings
// function-key texts); a few letters typed before it make each caption
// its own. Two and then three members send theirs at the same moment, a
// long single line goes out, the IPtalk member reads what reaches it, and
// captions are taken back with F9, also while one member loses every undo
// datagram on the way. Every display must show each caption whole and
// once, nothing of one inside another. The steps share the runs and follow
// each other in order.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { Instance, Keys } from "../lib/instance.mjs";
import { IptalkPeer, IptalkPort } from "../lib/iptalk_peer.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { encodeShiftJis } from "../lib/shift_jis.mjs";
import { waitFor, waitForList } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const { ENTER, ESCAPE, F1, F3, F9 } = Keys;
const NATIVE = 6633; // the native port of channel 1

const needsRoot = namespacesNeedRoot();

// A pasted paragraph of numbered words, so that a piece of one caption
// inside another shows.
const speech = (who, length = 3000) => {
  let text = "";
  for (let i = 0; text.length < length; i += 1) text += `${who}${i.toString(16)} words of the speaker and 字幕、`;
  return text.slice(0, length);
};
const LONG_LINE = "長い一行の字幕です。".repeat(150);

const MEMBERS = ["a", "b", "c"];

describe(
  "long captions among three members and an IPtalk member",
  { skip: needsRoot ?? false, timeout: 900000 },
  () => {
    let network;
    let peer;
    // The three members, also as a, b and c.
    let members = [];
    let [a, b, c] = members;
    // Every caption on the displays, in no order: each display shows each once.
    const shown = [];

    const texts = async (m) => (await pagesOf(m).display.paragraphs()).map((p) => p.join("")).filter((t) => t !== "");
    const sorted = (list) => [...list].sort();
    // Waits until every member's display shows exactly the captions sent.
    async function waitForAll(what) {
      for (const m of members) {
        await waitForList(
          `${m.name}'s display to show ${what}`,
          () => texts(m),
          (seen) => JSON.stringify(sorted(seen)) === JSON.stringify(sorted(shown)),
          (seen) => {
            const strays = seen.filter((t) => !shown.includes(t)).map((t) => `${t.slice(0, 40)}… (${t.length})`);
            return `: paragraphs not sent as such: ${JSON.stringify(strays)}`;
          },
          { timeoutMs: 60000 },
        );
      }
    }
    const inputLine = (m) => pagesOf(m).input.value(1);

    before(async () => {
      network = PrivateNetwork.create(4);
      members = await Promise.all(
        MEMBERS.map((tag, i) =>
          Instance.start({
            name: `long-${tag}`,
            member: network.members[i],
            settings: {
              comm_name: `taker-${tag}`,
              comm_channel: 0,
              comm_group: "A",
              // Small type, and the slowest scroll a settings file may ask for: the paragraphs stay to be read.
              main_font_size: 10,
              main_line_scroll: 2000,
              fkey_texts: [speech(tag.toUpperCase()), "", LONG_LINE, "", "", "", "", "", ""],
            },
          }),
        ),
      );
      [a, b, c] = members;
      for (const m of members) await m.waitForLogLine("NetManager::tryBind success");
      for (const m of members) {
        await pagesOf(m).monitor.waitToList(members.filter((o) => o !== m));
        await pagesOf(m).input.focus(1);
      }
      // The IPtalk member is listed by every member, which then sends it all.
      peer = await IptalkPeer.start({ member: network.members[3], channel: 0, name: "いぷと", group: "A" });
      await peer.requestLogin();
      for (const m of members) await peer.waitForReceived(IptalkPort.RESPONSE, (r) => r.from === m.member.ip, 30000);
    });

    after(async () => {
      await peer?.stop();
      await Promise.all(members.map((m) => m.stop()));
      network?.remove();
    });

    // Each member in `senders` types its mark and sends F1's paragraph, all at
    // the same moment; a member in `short` sends a short line meanwhile.
    async function atOnce(round, senders, short = []) {
      await Promise.all([
        ...senders.map((m) => m.typeKeys(`${round}${m.name.slice(-1)} ${F1}${ENTER}`)),
        ...short.map((m) => m.typeKeys(`${round} ${m.name} meanwhile${ENTER}`)),
      ]);
      for (const m of senders) shown.push(`${round}${m.name.slice(-1)} ${speech(m.name.slice(-1).toUpperCase())}`);
      for (const m of short) shown.push(`${round} ${m.name} meanwhile`);
    }

    test("two members sending long captions at the same moment, a third a short line: every display shows each whole, once", async () => {
      for (let round = 1; round <= 4; round += 1) {
        await atOnce(`r${round}`, [a, b], [c]);
        await waitForAll(`round ${round}`);
      }
    });

    test("three members sending long captions at the same moment: every display shows each whole, once", async () => {
      for (let round = 1; round <= 3; round += 1) {
        await atOnce(`t${round}`, [a, b, c]);
        await waitForAll(`round ${round} of three`);
      }
    });

    test("a long single line stands as one paragraph on every display and reaches the IPtalk member in whole lines", async () => {
      const before = peer.received.length;
      await a.typeKeys(`${F3}${ENTER}`);
      shown.push(LONG_LINE);
      await waitForAll("the long line");
      const lines = await waitFor("the IPtalk member's lines of the long line", () => {
        const got = peer.received.slice(before).filter((r) => r.base === IptalkPort.DISPLAY && r.from === a.member.ip);
        return got.map((r) => r.text).join("") === LONG_LINE && got.map((r) => r.text);
      });
      assert.ok(lines.length > 1, JSON.stringify(lines));
      for (const line of lines) {
        assert.ok(encodeShiftJis(line).length <= 1470, `${line.length} characters`);
        // Whole sentences, as IPtalk shows each caption as a line of its own.
        assert.match(line, /^長い一行の字幕です。(長い一行の字幕です。)*$/);
      }
    });

    test("F9 takes another member's long caption back whole, into the line, on every display and at the IPtalk member", async () => {
      await a.typeKeys(`f9 ${F1}${ENTER}`);
      const caption = `f9 ${speech("A")}`;
      shown.push(caption);
      await waitForAll("the caption to take back");
      const undos = peer.received.filter((r) => r.base === IptalkPort.UNDO_ERASE).length;
      await b.typeKeys(F9);
      await waitFor("the caption in B's input line", async () => (await inputLine(b)) === caption);
      shown.pop();
      await waitForAll("the caption taken back");
      // The IPtalk member is told to take back each line it got.
      await waitFor(
        "the IPtalk member's undos",
        () => peer.received.filter((r) => r.base === IptalkPort.UNDO_ERASE).length > undos,
      );
      await b.typeKeys(ESCAPE);
    });

    test("a member that loses every undo datagram of a long caption still ends with none of it shown", async () => {
      await a.typeKeys(`lost ${F1}${ENTER}`);
      shown.push(`lost ${speech("A")}`);
      await waitForAll("the caption whose undos C loses");
      // The U of the native protocol, its type letter after group and time.
      network.dropTo(c.member, { port: NATIVE, offset: 18, bytes: 0x5500 });
      try {
        await a.typeKeys(F9);
        shown.pop();
        await waitForAll("the caption taken back, also on C");
      } finally {
        network.keepAll(c.member);
      }
      await a.typeKeys(ESCAPE);
      await a.typeKeys(`after the undo${ENTER}`);
      shown.push("after the undo");
      await waitForAll("the line after the undo");
    });
  },
);
