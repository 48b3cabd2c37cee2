import { afterEach, beforeEach, describe, expect, it, onTestFinished } from "vitest";
import type { NicStateChange } from "../../../scripts/frame/ex_api";
import { L10n } from "../../../scripts/frame/l10n";
import { CardNotice, type CardNoticePeers } from "../../../scripts/messaging/panes/card_notice";

const IP = "10.213.0.1";
const gone: NicStateChange = { state: "gone", name: "eth0", ip: IP };
const back: NicStateChange = { state: "back", name: "eth0", ip: IP };
const LOST_LINE = "LAN card lost: eth0 (10.213.0.1) Nothing is sent or received until it is back.";
const BACK_LINE = "LAN card back: eth0 (10.213.0.1)";

interface FakePeers extends CardNoticePeers {
  login: { at: number; ip: string } | undefined;
  // Each chat line, and "title{the title's notice}" at each renewal of the title.
  shown: string[];
}

let fake: FakePeers;
// Each test logs in anew: a notice of an earlier test's log-in is not its own.
let loginAt = 0;

beforeEach(() => {
  loginAt += 1000;
  fake = {
    login: { at: loginAt, ip: IP },
    shown: [],
    loginTimestamp: () => fake.login?.at,
    ipAddress: () => fake.login?.ip,
    updateTitlebar: async () => void fake.shown.push(`title${CardNotice.titleText()}`),
    systemLine: (text) => void fake.shown.push(text),
  };
  onTestFinished(CardNotice.peers.set(fake));
});

afterEach(() => {
  L10n.setLocale("en");
});

describe("CardNotice", () => {
  it("tells once when the card goes and once when it is back, the title naming it in between", async () => {
    expect(CardNotice.titleText()).toBe("");
    await CardNotice.onNicState(gone);
    expect(CardNotice.titleText()).toBe(" (LAN card lost)");
    await CardNotice.onNicState(gone);
    await CardNotice.onNicState(back);
    await CardNotice.onNicState(back);
    expect(fake.shown).toEqual([LOST_LINE, "title (LAN card lost)", BACK_LINE, "title"]);
    expect(CardNotice.titleText()).toBe("");
  });

  it.each<[string, (f: FakePeers) => void, NicStateChange[]]>([
    ["while unbound", (f) => (f.login = undefined), [gone, back]],
    ["of another card than the log-in's", (f) => (f.login = { at: loginAt, ip: "10.213.0.9" }), [gone, back]],
    ["back without having gone", () => undefined, [back]],
  ])("says nothing of a change %s", async (_what, arrange, changes) => {
    arrange(fake);
    for (const change of changes) await CardNotice.onNicState(change);
    expect(fake.shown).toEqual([]);
    expect(CardNotice.titleText()).toBe("");
  });

  it("leaves the notice behind with the log-in it belonged to", async () => {
    await CardNotice.onNicState(gone);
    // Logged in anew (Ctrl+L): the new log-in's card is there.
    fake.login = { at: loginAt + 500, ip: IP };
    expect(CardNotice.titleText()).toBe("");
    await CardNotice.onNicState(back);
    expect(fake.shown).toEqual([LOST_LINE, "title (LAN card lost)"]);
  });

  it.each([
    [
      "ja",
      "LANカード切断: eth0 (10.213.0.1) 復帰するまで送受信できません。",
      " (LANカード切断)",
      "LANカード復帰: eth0 (10.213.0.1)",
    ],
    [
      "th",
      "แลนการ์ดหลุด: eth0 (10.213.0.1) ส่งและรับไม่ได้จนกว่าจะกลับมา",
      " (แลนการ์ดหลุด)",
      "แลนการ์ดกลับมาแล้ว: eth0 (10.213.0.1)",
    ],
  ])("speaks the window's language (%s)", async (locale, lostLine, title, backLine) => {
    L10n.setLocale(locale);
    await CardNotice.onNicState(gone);
    await CardNotice.onNicState(back);
    expect(fake.shown).toEqual([lostLine, `title${title}`, backLine, "title"]);
  });
});
