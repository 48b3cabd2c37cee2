// The tests' IPtalk peer on its own: its Shift_JIS against the standard's
// known pairs, and two peers in two network namespaces logging in to each
// other and exchanging a Japanese caption.

import { after, before, describe, test } from "../lib/suites.mjs";
import assert from "node:assert/strict";
import { IptalkPeer, IptalkPort, IptalkTexts } from "../lib/iptalk_peer.mjs";
import { PrivateNetwork, namespacesNeedRoot } from "../lib/netns.mjs";
import { decodeShiftJis, encodeShiftJis } from "../lib/shift_jis.mjs";
import { startTogether } from "../lib/processes.mjs";

describe("the IPtalk peer's Shift_JIS", () => {
  test("encodes and decodes as the standard", () => {
    const cases = [
      ["ASCII", "Abc ~\\", "416263207e5c"],
      ["kana and kanji", "あア漢字", "82a083418abf8e9a"],
      ["half-width katakana", "ｱﾝ", "b1dd"],
      ["yen sign and overline", "¥‾", "5c7e"],
      ["the full-width tilde IPtalk users type", "～", "8160"],
      ["the minus sign as full-width hyphen-minus", "\u2212", "817c"],
      ["the broken bar from the IBM rows", "￤", "fa55"],
      ["the wave dash, which Shift_JIS does not hold", "\u301C", "3f"],
      ["an emoji", "😀", "3f"],
    ];
    for (const [name, text, hex] of cases) assert.equal(encodeShiftJis(text).toString("hex"), hex, name);
  });

  test("decodes what it encodes, and undecodable bytes as U+FFFD", () => {
    const text = "今日は晴れ。ｶﾀｶﾅ and ASCII ～∥―￠￡￢";
    assert.equal(decodeShiftJis(encodeShiftJis(text)), text);
    const cases = [
      ["a lead at the end", "4181", "A\uFFFD"],
      ["an unmapped pair keeps its ASCII trail", "8540", "\uFFFD@"],
      ["the bytes A0 and FD", "a0fd", "\uFFFD\uFFFD"],
      ["the controls as they are", "1a1c7f80", "\x1a\x1c\x7f\x80"],
    ];
    for (const [name, hex, want] of cases) assert.equal(decodeShiftJis(Buffer.from(hex, "hex")), want, name);
  });

  test("writes the protocol's texts", () => {
    assert.equal(IptalkTexts.loginRequest("10.213.0.1", "はなこ", "C"), "10.213.0.1,はなこ,Req,3");
    assert.equal(IptalkTexts.input("10.213.0.1", "a\r\nb\nc"), "10.213.0.1,a■b■c");
    assert.equal(IptalkTexts.caption(""), "$改行$");
  });
});

const needsRoot = namespacesNeedRoot();

describe("two IPtalk peers on one network", { skip: needsRoot ?? false, timeout: 180000 }, () => {
  let network;
  let peers = [];

  before(async () => {
    network = PrivateNetwork.create(2);
    peers = await startTogether(
      network.members.map((member, i) => IptalkPeer.start({ member, channel: 11, name: `ipt${i + 1}`, group: "Z" })),
    );
  });

  after(async () => {
    await Promise.all(peers.map((p) => p.stop()));
    network?.remove();
  });

  test("log in to each other and exchange a caption in Shift_JIS", async () => {
    const [a, b] = peers;
    await a.requestLogin();
    const request = await b.waitForReceived(IptalkPort.LOGIN);
    assert.deepEqual(request, { base: IptalkPort.LOGIN, from: a.ip, text: `${a.ip},ipt1,Req,26` });
    await b.answer(a.ip);
    assert.equal((await a.waitForReceived(IptalkPort.RESPONSE)).text, `${b.ip},${a.ip},ipt2,Ans`);
    await a.caption(b.ip, "字幕です～、ｶﾅも");
    assert.equal((await b.waitForReceived(IptalkPort.DISPLAY)).text, "字幕です～、ｶﾅも");
    assert.equal(
      a.received.some((r) => r.base === IptalkPort.LOGIN),
      false,
      "a peer does not keep its own broadcast",
    );
  });
});
