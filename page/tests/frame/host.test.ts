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
  const dispatcher = g.__tavuroHost as import("../../scripts/frame/host").HostDispatcher;
  const dispatch = (name: string, payload: unknown): void => dispatcher.dispatch(name, payload);
  const dispatchBatch = (name: string, payloads: unknown): Promise<void> => dispatcher.dispatchBatch(name, payloads);
  return { ...host, dispatch, dispatchBatch };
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
    expect(Object.keys(await hostCall("load_text_file", { path: "/p" }))).toEqual(["path", "encoding", "text"]);
  });

  it.each([
    [async () => ({ err: "File::open|NotFound|gone" }), "File::open|NotFound|gone"],
    [async () => Promise.reject("bridge broke"), "bridge broke"],
    [async () => Promise.reject(new Error("boom")), "Error: boom"],
    [async () => ({}) as Envelope, "malformed host answer to app.name"],
    [async () => new Reply({ ok: 1 }), "malformed host answer to app.name"],
    [async () => new Reply('{"ok":'), "malformed host answer to app.name"],
    [async () => new Reply("null"), "malformed host answer to app.name"],
  ])("rejects with a string (%#)", async (answer, text) => {
    const { hostCall } = await loadHost(answer);
    await expect(hostCall("app.name")).rejects.toBe(text);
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
      hostListen("window.moved", () => {
        throw new Error("handler failed");
      });
      hostListen("window.moved", (p) => seen.push(p));
      dispatch("window.moved", "{broken");
      expect(seen).toEqual([]);
      dispatch("window.moved", "[1]");
      expect(seen).toEqual([[1]]);
      // the failure surfaces later as an uncaught error
      expect(() => vi.runAllTimers()).toThrow("handler failed");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("dispatchBatch", () => {
  const packet = (i: number) => ({ conntype: 6633, sender_ip: "10.0.0.2", message: `m${i}` });
  const batchOf = (n: number) => JSON.stringify(Array.from({ length: n }, (_, i) => packet(i)));

  function deferred(): { promise: Promise<void>; resolve: () => void } {
    let resolve = (): void => undefined;
    const promise = new Promise<void>((r) => (resolve = r));
    return { promise, resolve };
  }

  it("hands every record on in order to each handler and settles when their promises have", async () => {
    const { hostListen, dispatchBatch } = await loadHost(async () => ({ ok: null }));
    const seen: string[] = [];
    const waits: Array<() => void> = [];
    hostListen("received", (p) => {
      seen.push(`a:${(p as { message: string }).message}`);
      const d = deferred();
      waits.push(d.resolve);
      return d.promise;
    });
    const unlisten = hostListen("received", (p) => {
      const message = (p as { message: string }).message;
      seen.push(`b:${message}`);
      if (message === "m1") unlisten(); // as the shut-down does in the middle of a batch
    });
    let settled = false;
    const batch = dispatchBatch("received", batchOf(3)).then(() => (settled = true));
    await vi.waitFor(() => expect(waits).toHaveLength(3));
    expect(seen).toEqual(["a:m0", "b:m0", "a:m1", "b:m1", "a:m2"]);
    await Promise.resolve();
    expect(settled).toBe(false);
    waits.forEach((resolve) => resolve());
    await batch;
    expect(settled).toBe(true);
  });

  it("lets the page's other work in between slices of a long batch, and hands a batch given meanwhile on after all of it", async () => {
    const { hostListen, dispatchBatch, BATCH_SLICE_MS } = await loadHost(async () => ({ ok: null }));
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const order: string[] = [];
    hostListen("received", (p) => {
      order.push((p as { message: string }).message);
      now += BATCH_SLICE_MS / 2; // each record takes half a slice
    });
    setTimeout(() => order.push("other work"), 0);
    const second = JSON.stringify([{ conntype: 6633, sender_ip: "10.0.0.3", message: "second" }]);
    await Promise.all([dispatchBatch("received", batchOf(5)), dispatchBatch("received", second)]);
    expect(order).toEqual(["m0", "m1", "other work", "m2", "m3", "m4", "second"]);
    // A dropped batch holds up none after it.
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await Promise.all([dispatchBatch("received", "[{broken"), dispatchBatch("received", second)]);
    expect(order.at(-1)).toBe("second");
  });

  it("settles after its bound when a handler's promise never does", async () => {
    vi.useFakeTimers();
    try {
      const { hostListen, dispatchBatch, BATCH_SETTLE_BOUND_MS } = await loadHost(async () => ({ ok: null }));
      hostListen("received", () => new Promise(() => undefined));
      let settled = false;
      const batch = dispatchBatch("received", batchOf(2)).then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(BATCH_SETTLE_BOUND_MS - 1);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await batch;
      expect(settled).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["not JSON", "[{broken"],
    ["not an array", '{"conntype":6633}'],
  ])("drops a batch that is %s with a warning", async (_, text) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { hostListen, dispatchBatch } = await loadHost(async () => ({ ok: null }));
    const seen: unknown[] = [];
    hostListen("received", (p) => seen.push(p));
    await dispatchBatch("received", text);
    expect(seen).toEqual([]);
    expect(warn).toHaveBeenCalledOnce();
  });
});
