import { afterEach, describe, expect, it, vi } from "vitest";

type Envelope = { ok: unknown } | { err: string };

// A reply handed to the page as it is, not as an envelope's text.
class Reply {
  constructor(readonly reply: unknown) {}
}

// The host's reply is the envelope's JSON text; `answer` gives the envelope
// (stringified here) or, for the malformed cases, the reply itself.
async function loadHost(answer: (msg: { cmd: string; args: unknown }) => Promise<Envelope | Reply>) {
  vi.resetModules();
  const g = globalThis as unknown as Record<string, unknown>;
  const postMessage = async (msg: { cmd: string; args: unknown }): Promise<unknown> => {
    const got = await answer(msg);
    return got instanceof Reply ? got.reply : JSON.stringify(got);
  };
  g.webkit = { messageHandlers: { tavuro: { postMessage } } };
  const host = await import("../../scripts/frame/host");
  host.installHostDispatcher();
  const dispatch = (name: string, payload: unknown): void =>
    (g.__tavuroHost as { dispatch(n: string, p: unknown): void }).dispatch(name, payload);
  return { ...host, dispatch };
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).webkit;
  vi.restoreAllMocks();
});

describe("hostCall", () => {
  it("sends the command and its arguments and resolves with ok", async () => {
    const sent: unknown[] = [];
    const { hostCall } = await loadHost(async (msg) => {
      sent.push(msg);
      return { ok: [1, "a"] };
    });
    expect(await hostCall("enumerate_fonts")).toEqual([1, "a"]);
    expect(await hostCall("load_text_file", { path: "/x" })).toEqual([1, "a"]);
    expect(sent).toEqual([
      { cmd: "enumerate_fonts", args: {} },
      { cmd: "load_text_file", args: { path: "/x" } },
    ]);
  });

  it("keeps the keys of a record in the order of the host's text", async () => {
    const { hostCall } = await loadHost(async () => new Reply('{"ok":{"path":"/p","encoding":"utf-8","text":"t"}}'));
    expect(Object.keys(await hostCall<object>("load_text_file", { path: "/p" }))).toEqual(["path", "encoding", "text"]);
  });

  it.each([
    [async () => ({ err: "File::open|NotFound|gone" }), "File::open|NotFound|gone"],
    [async () => Promise.reject("bridge broke"), "bridge broke"],
    [async () => Promise.reject(new Error("boom")), "Error: boom"],
    [async () => ({}) as Envelope, "malformed host answer to c"],
    [async () => new Reply({ ok: 1 }), "malformed host answer to c"],
    [async () => new Reply('{"ok":'), "malformed host answer to c"],
    [async () => new Reply("null"), "malformed host answer to c"],
  ])("rejects with a string (%#)", async (answer, text) => {
    const { hostCall } = await loadHost(answer);
    await expect(hostCall("c")).rejects.toBe(text);
  });

  it("rejects with a text when there is no bridge", async () => {
    const { hostCall } = await loadHost(async () => ({ ok: null }));
    delete (globalThis as Record<string, unknown>).webkit;
    await expect(hostCall("app.name")).rejects.toBe("host bridge is not available (app.name)");
  });
});

describe("hostListen and dispatch", () => {
  it("hands the parsed payload to every handler of the event until unlistened", async () => {
    const { hostListen, dispatch } = await loadHost(async () => ({ ok: null }));
    const seen: unknown[] = [];
    const handler = (p: unknown): void => {
      seen.push(p);
    };
    const first = hostListen("received", handler);
    const second = hostListen("received", handler);
    hostListen("window.moved", () => seen.push("moved"));
    dispatch("received", '{"conntype":6633,"sender_ip":"10.0.0.2","message":"x"}');
    expect(seen).toEqual([
      { conntype: 6633, sender_ip: "10.0.0.2", message: "x" },
      { conntype: 6633, sender_ip: "10.0.0.2", message: "x" },
    ]);
    first();
    first();
    dispatch("received", "{}");
    expect(seen).toHaveLength(3);
    second();
    dispatch("received", "{}");
    dispatch("nobody.listens", "{}");
    expect(seen).toHaveLength(3);
  });

  it("drops a payload that is not JSON, and one failing handler does not stop the others", async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, "warn").mockImplementation(() => undefined);
      const { hostListen, dispatch } = await loadHost(async () => ({ ok: null }));
      const seen: unknown[] = [];
      hostListen("e", () => {
        throw new Error("handler failed");
      });
      hostListen("e", (p) => seen.push(p));
      dispatch("e", "{broken");
      expect(seen).toEqual([]);
      dispatch("e", "[1]");
      expect(seen).toEqual([[1]]);
      // the failure surfaces later as an uncaught error
      expect(() => vi.runAllTimers()).toThrow("handler failed");
    } finally {
      vi.useRealTimers();
    }
  });
});
