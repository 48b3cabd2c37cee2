// The keyboard after a log-in, in the real program on a busy machine (the
// test keeps every processor busy while it runs): a member logs in through
// the dialog, and right after, while the log-in still goes on, the
// note-taker clicks into an F-key field or the prepared-text editor and
// types there with the X server's keyboard, Enter too. Every key stays in
// that field: none reaches the input line, and no caption goes out (a
// listener in a second namespace sees the member's datagrams). A few
// log-ins in a row, since each one meets the machine at another moment.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { Instance } from "../lib/instance.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { busyMachine, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";
import { UdpListener } from "../lib/udp_listener.mjs";

const NATIVE = 6633; // the native port of channel 1

const needsRoot = namespacesNeedRoot();

// The fields clicked, in turn.
const FIELDS = [
  { css: "#fkey03", id: "fkey03", what: "the F3 field" },
  { css: "#pft1-text", id: "pft1-text", what: "the prepared-text editor" },
];

// The native datagrams from `ip` of type `letter`: the type is the tenth
// character of the text, UTF-16LE on the wire.
const ofType = (datagrams, ip, letter) =>
  datagrams.filter((d) => d.from === ip && d.hex.slice(36, 40) === letter.charCodeAt(0).toString(16) + "00");

describe("the keyboard after a log-in", { skip: needsRoot ?? false, timeout: 300000 }, () => {
  let network;
  let member;
  let listener;
  let busy;

  before(async () => {
    network = PrivateNetwork.create(2);
    // No saved name: the start-up opens the log-in dialog.
    member = await Instance.start({ name: "focus-login", member: network.members[0] });
    listener = await UdpListener.start(network.members[1], [NATIVE]);
  });

  after(async () => {
    busy?.stop();
    await listener?.stop();
    await member?.stop();
    network?.remove();
  });

  test("stays in the field clicked right after the log-in, and no key goes out as a caption", async () => {
    busy = busyMachine();
    const pages = pagesOf(member);
    await pages.login.waitForOpen();
    const ip = member.member.ip;
    for (let round = 1; round <= 3; round += 1) {
      const field = FIELDS[(round - 1) % FIELDS.length];
      const logins = ofType(await listener.received(), ip, "L").length;
      await pages.login.login({ name: `taker${round}` });
      await member.click(await member.find(field.css));
      await pages.input.typeOnKeyboard(`round ${round} `, { key: "Return" });
      // The log-in ends with its native announcement; what is typed after it
      // goes where the keys went before.
      await waitFor(`log-in ${round} to end`, async () => ofType(await listener.received(), ip, "L").length > logins);
      await pages.input.typeOnKeyboard(`after${round}`);
      // Wherever the keys went: the text fields of the page.
      const landed = await waitFor(`the keys typed after log-in ${round}`, () =>
        member.run(
          `const field = Array.from(document.querySelectorAll("input, textarea")).find((f) => f.value.includes(arguments[0]));
           return field === undefined ? null : { id: field.id, value: field.value };`,
          `after${round}`,
        ),
      ).catch(async (err) => {
        const focused = await pages.page.focusedId();
        throw new Error(`${err.message} (the keyboard is in ${JSON.stringify(focused ?? "nothing")})`, { cause: err });
      });
      assert.equal(landed.id, field.id, `round ${round}: the keys typed after the log-in stay in ${field.what}`);
      // (a line break in the editor, none in the field)
      assert.ok(landed.value.replace(/\n/g, "").includes(`round ${round} after${round}`), JSON.stringify(landed.value));
      assert.equal(await pages.page.focusedId(), field.id, `round ${round}: the keyboard stays in ${field.what}`);
      assert.equal(await pages.input.value(1), "", `round ${round}: nothing in the input line`);
      // Ctrl+L, for the next log-in, from a pane that takes it.
      await member.click(await member.find("#main-scrollview-container"));
    }
    busy.stop();
    assert.deepEqual(ofType(await listener.received(), ip, "D"), [], "no caption went out");
    assert.deepEqual(await pages.display.paragraphs(), [], "no caption on the own display");
  });
});
