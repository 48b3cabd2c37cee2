// The browser fixture of a describe block; pages that run a test entry (the
// page's start-up plus a hook) in place of the page's own script and log in
// on channel 1, group A, as the log-in flow does, alone or as a team; and the
// native datagrams that the tests raise as "received" events.
import type { BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, expect } from "vitest";
import { decimalIpToHexIp } from "../../../scripts/messaging/net/ip_hex";
import type { FakeHostOptions } from "../fake_host";
import { bundle, emitHostEvent, startBrowserFixture, type BrowserFixture } from "./browser_fixture";
import { setAnimationRate } from "./main_display";
import { openTeamPages, type TeamPages } from "./team_pages";

export const OWN = "10.213.0.1";

type BindHook = { __captionTest: { bind(c: unknown): Promise<unknown> } };

const t8 = (n: number) => String(n).padStart(8, "0");

// The first part of a native datagram: group A, the send time, the type.
export const first = (type: string, sent: number, body: string): string =>
  "A" + t8(sent) + type + String(body.length * 2).padStart(4, "0") + body;

// A history item of a message that `from` sent at `sent`, relayed at `relay`.
export const item = (from: string, sent: number, relay: number, type: string, flag: number, body: string): string =>
  "\n" +
  decimalIpToHexIp(from)! +
  t8(sent) +
  t8(relay) +
  type +
  String(flag) +
  String(body.length).padStart(4, "0") +
  body;

export async function receiveNative(page: Page, sender: string, message: string): Promise<void> {
  await emitHostEvent(page, "received", { conntype: 6633, sender_ip: sender, message });
}

// Starts one fixture for the enclosing describe block and closes it after
// its tests; the returned function gives the running fixture.
export function useBrowserFixture(): () => BrowserFixture {
  let fixture: BrowserFixture | undefined;
  beforeAll(async () => {
    fixture = await startBrowserFixture();
  }, 180_000);
  afterAll(async () => {
    await fixture?.close();
  });
  return () => {
    if (fixture === undefined) throw new Error("the browser fixture has not started");
    return fixture;
  };
}

export interface EntryFixture {
  fixture: BrowserFixture;
  bundle: string;
}

// Starts one fixture and bundles the entry for the enclosing describe block,
// closing the fixture after its tests; the returned function gives both.
export function useEntryFixture(entry: string): () => EntryFixture {
  let running: EntryFixture | undefined;
  beforeAll(async () => {
    running = { fixture: await startBrowserFixture(), bundle: await bundle(entry, "esm") };
  }, 300_000);
  afterAll(async () => {
    await running?.fixture.close();
  });
  return () => {
    if (running === undefined) throw new Error("the browser fixture has not started");
    return running;
  };
}

export interface LoggedInPageOptions {
  // the settings file named on the command line, and what it holds
  settingsPath: string;
  settings: Record<string, unknown>;
  // more of the fake host (files beside the settings file, dialog answers)
  host?: FakeHostOptions;
  // runs on the new context before the page loads (a fake clock)
  prepare?: (context: BrowserContext) => Promise<void>;
  // the speed of the display's scroll steps, 0 to hold them (setAnimationRate)
  animationRate?: number;
}

// The entry's bundle must import tests/browser/caption_entry.ts, whose hook
// binds the channel.
export async function openLoggedIn({ fixture, bundle }: EntryFixture, o: LoggedInPageOptions): Promise<Page> {
  const page = await fixture.open(
    { ...o.host, cliArgs: [o.settingsPath], files: { ...o.host?.files, [o.settingsPath]: JSON.stringify(o.settings) } },
    { width: 1000, height: 700 },
    true,
    async (context) => {
      await context.route("**/assets/main.js", (route) =>
        route.fulfill({ body: bundle, contentType: "text/javascript; charset=utf-8" }),
      );
      await o.prepare?.(context);
    },
  );
  if (o.animationRate !== undefined) await setAnimationRate(page, o.animationRate);
  const error = await page.evaluate(
    (own) =>
      (globalThis as unknown as BindHook).__captionTest.bind({
        userName: "me",
        nic: { nic_name: "veth0", ip: own, netmask: "255.255.255.0", broadcast: "10.213.0.255" },
        channel: 0,
        group: "A",
      }),
    OWN,
  );
  expect(error).toBeNull();
  return page;
}

// Members A and B (as many as named) whose pages run the entry with the
// settings file, each logged in on channel 1, group A under its own name.
export async function openLoggedInTeam(
  { fixture, bundle }: EntryFixture,
  o: { settingsPath: string; settings: Record<string, unknown>; names?: string[]; animationRate?: number },
): Promise<TeamPages> {
  const team = await openTeamPages(fixture, {
    names: o.names ?? ["A", "B"],
    script: bundle,
    // No card listed: the page starts offline, without the log-in dialog,
    // and the hook binds it.
    hostOptions: { nics: [], cliArgs: [o.settingsPath], files: { [o.settingsPath]: JSON.stringify(o.settings) } },
  });
  for (const m of team.members) {
    if (o.animationRate !== undefined) await setAnimationRate(m.page, o.animationRate);
    const config = { userName: m.name, nic: m.nic, channel: 0, group: "A" };
    expect(await m.page.evaluate((c) => (globalThis as unknown as BindHook).__captionTest.bind(c), config)).toBeNull();
  }
  return team;
}
