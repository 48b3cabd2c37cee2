// Compiled by `npm run typecheck`, never run. Each line below an
// expect-error comment must fail to compile, and the check fails when one
// compiles: when the map of host commands lets a misspelt name, a wrong
// argument or a wrong use of a result through, on the page or in the fake
// host.
/* eslint-disable @typescript-eslint/no-unsafe-argument, @typescript-eslint/no-unsafe-assignment -- what does not compile has no type to check */
import { hostCall, hostListen } from "../../scripts/frame/host";
import type { FakeHandlers } from "../browser/fake_host";

const number = (n: number): number => n;

export async function pageCalls(): Promise<void> {
  // @ts-expect-error a misspelt command
  await hostCall("enumerate_font");
  // @ts-expect-error a misspelt service
  await hostCall("window.setTitle", { title: "t" });
  // @ts-expect-error an argument of the wrong type
  await hostCall("load_text_file", { path: 7 });
  // @ts-expect-error a misspelt argument key
  await hostCall("load_text_file", { pth: "/a" });
  // @ts-expect-error an argument left out
  await hostCall("set_zoom_api");
  // @ts-expect-error one of two arguments left out
  await hostCall("try_bind_network", { conn: { ip: "10.0.0.1" } });
  // @ts-expect-error an argument to a command that reads none
  await hostCall("stop_http_server", { now: true });
  // @ts-expect-error a record with a field of the wrong type
  await hostCall("try_send_message", { transmits: [{ conntype: "6633", ip: "10.0.0.255", message: "m" }] });
  // @ts-expect-error a log that does not exist
  await hostCall("remove_session_log", { log: "zoom" });
  // @ts-expect-error app.name resolves with a string
  number(await hostCall("app.name"));
  // @ts-expect-error a misspelt event
  hostListen("window.close_requsted", () => undefined);
  // @ts-expect-error window.moved carries a position, not a size
  hostListen("window.moved", (p) => number(p.width));
}

// One object each: an object literal reports only its first wrong member.
export const fakeHandlers: FakeHandlers[] = [
  {
    // @ts-expect-error a handler for a name the map does not hold
    "app.nmae": () => ({ ok: "tavuro2" }),
  },
  {
    // @ts-expect-error a handler answering with the wrong type
    "app.version": () => ({ ok: 29 }),
  },
  {
    // @ts-expect-error a handler reading an argument the command does not have
    load_text_file: (a) => ({ ok: { path: a.file, encoding: "utf-8", text: "" } }),
  },
];
