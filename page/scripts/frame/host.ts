// The one adapter between the page and the host: calls go out through the
// WebKit script-message handler "tavuro", events come in through
// globalThis.__tavuroHost.dispatch(name, payloadJson), and received
// datagrams in batches through dispatchBatch(name, payloadsJson). Nothing
// else on the page touches window.webkit. Names, arguments and results are
// those of the map in host_commands.ts.
import type { HostArgsParam, HostCommandName, HostEventName, HostEvents, HostResult } from "./host_commands";

export type HostEnvelope = { ok: unknown } | { err: string };

// The host answers with the envelope as JSON text, which keeps the keys of
// its records in their field order (an object reply would lose it).
export interface HostMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<string>;
}

export type HostEventHandler = (payload: unknown) => unknown;

export interface HostDispatcher {
  dispatch(name: string, payloadJson: unknown): void;
  dispatchBatch(name: string, payloadsJson: unknown): Promise<void>;
}

// How long the handlers of a batch run before the page lets input and
// drawing in.
export const BATCH_SLICE_MS = 8;
// How long a batch waits for its handlers' promises at most: the host hands
// over the next batch when this one's promise settles.
export const BATCH_SETTLE_BOUND_MS = 2000;

interface HostGlobal {
  webkit?: { messageHandlers?: { tavuro?: HostMessageHandler } };
  __tavuroHost?: HostDispatcher;
}

const hostGlobal = globalThis as unknown as HostGlobal;
const listeners = new Map<string, Set<HostEventHandler>>();

// The envelope that a reply's text holds; undefined for anything else.
function parseEnvelope(reply: unknown): unknown {
  if (typeof reply !== "string") return undefined;
  try {
    return JSON.parse(reply);
  } catch {
    return undefined;
  }
}

// Calls a host command or framework service. Resolves with the host's value;
// rejects with the host's text, unchanged, as a string. The value has the
// map's type as the host promises it; a wrapper that must not rely on the
// promise checks it.
export async function hostCall<N extends HostCommandName>(cmd: N, ...[args]: HostArgsParam<N>): Promise<HostResult<N>> {
  const handler = hostGlobal.webkit?.messageHandlers?.tavuro;
  if (handler === undefined) {
    throw `host bridge is not available (${cmd})`;
  }
  let reply: unknown;
  try {
    reply = await handler.postMessage({ cmd, args: (args ?? {}) as Record<string, unknown> });
  } catch (e) {
    throw typeof e === "string" ? e : String(e);
  }
  const envelope = parseEnvelope(reply);
  if (typeof envelope === "object" && envelope !== null && "err" in envelope) {
    throw typeof envelope.err === "string" ? envelope.err : String(envelope.err);
  }
  if (typeof envelope === "object" && envelope !== null && "ok" in envelope) {
    return envelope.ok as HostResult<N>;
  }
  throw `malformed host answer to ${cmd}`;
}

// Subscribes to a host event; returns the function that ends the
// subscription (calling it twice is harmless).
export function hostListen<N extends HostEventName>(name: N, handler: (payload: HostEvents[N]) => unknown): () => void {
  let set = listeners.get(name);
  if (set === undefined) {
    set = new Set();
    listeners.set(name, set);
  }
  // Wrap so that the same handler subscribed twice is two subscriptions.
  const entry: HostEventHandler = (payload) => handler(payload as HostEvents[N]);
  set.add(entry);
  return () => {
    listeners.get(name)?.delete(entry);
  };
}

function reportHandlerFailure(name: string, failure: unknown): void {
  // Surfaces as an uncaught error/rejection, which the page's global
  // handlers log, without stopping the other handlers of the event.
  setTimeout(() => {
    throw failure instanceof Error ? failure : new Error(`host event ${name} handler failed: ${String(failure)}`);
  }, 0);
}

function parsePayload(name: string, payloadJson: unknown): { payload: unknown } | undefined {
  if (typeof payloadJson !== "string") return { payload: payloadJson };
  try {
    return { payload: JSON.parse(payloadJson) };
  } catch {
    console.warn(`host event ${name}: payload is not JSON, dropped`);
    return undefined;
  }
}

// Calls every handler of the event with the payload; gives the promises
// that handlers returned. A handler that throws does not stop the others.
function handOut(name: string, payload: unknown): PromiseLike<unknown>[] {
  const set = listeners.get(name);
  if (set === undefined) return [];
  const pending: PromiseLike<unknown>[] = [];
  for (const handler of [...set]) {
    try {
      const result = handler(payload);
      if (typeof (result as PromiseLike<unknown> | undefined)?.then === "function") {
        pending.push(result as PromiseLike<unknown>);
      }
    } catch (e) {
      reportHandlerFailure(name, e);
    }
  }
  return pending;
}

function dispatch(name: string, payloadJson: unknown): void {
  const set = listeners.get(name);
  if (set === undefined || set.size === 0) return;
  const parsed = parsePayload(name, payloadJson);
  // A rejected promise is left alone: it reaches the page's handler of
  // unhandled rejections like any other asynchronous failure.
  if (parsed !== undefined) handOut(name, parsed.payload);
}

const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

// The handing-out of the batch before, which the next one waits for: the
// host may hand over a batch while the one before is still in the page.
let handingOut: Promise<void> = Promise.resolve();

// Hands each payload of a JSON array on in order, as dispatch does one,
// after every payload of the batches before. Every BATCH_SLICE_MS the page's
// other work runs in between; the promise settles once every handler's
// promise has settled, or after BATCH_SETTLE_BOUND_MS, so that the page
// takes in no more than it handles.
async function dispatchBatch(name: string, payloadsJson: unknown): Promise<void> {
  const before = handingOut;
  let handedOut = (): void => undefined;
  handingOut = new Promise<void>((resolve) => (handedOut = resolve));
  let pending: Promise<unknown>[];
  try {
    await before;
    pending = await handOutBatch(name, payloadsJson);
  } finally {
    handedOut();
  }
  if (pending.length === 0) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, BATCH_SETTLE_BOUND_MS)));
  await Promise.race([Promise.all(pending), bound]);
  clearTimeout(timer);
}

// The promises of the handlers of a batch, once each payload is handed on.
async function handOutBatch(name: string, payloadsJson: unknown): Promise<Promise<unknown>[]> {
  const pending: Promise<unknown>[] = [];
  const parsed = parsePayload(name, payloadsJson);
  if (parsed === undefined) return pending;
  if (!Array.isArray(parsed.payload)) {
    console.warn(`host event ${name}: a batch that is not an array, dropped`);
    return pending;
  }
  let sliceStart = performance.now();
  for (const payload of parsed.payload) {
    if (performance.now() - sliceStart >= BATCH_SLICE_MS) {
      await nextTask();
      sliceStart = performance.now();
    }
    for (const p of handOut(name, payload)) {
      // Seen through a handler of its own, a rejection would count as
      // handled: raise it again as one that is not.
      pending.push(Promise.resolve(p).catch((e: unknown) => void Promise.reject(e)));
    }
  }
  return pending;
}

// Lets the host raise events on the page; the page's start-up calls it once.
export function installHostDispatcher(): void {
  hostGlobal.__tavuroHost = { dispatch, dispatchBatch };
}
