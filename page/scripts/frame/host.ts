// The one adapter between the page and the host: calls go out through the
// WebKit script-message handler "tavuro", events come in through
// globalThis.__tavuroHost.dispatch(name, payloadJson). Nothing else on the
// page touches window.webkit.

export type HostEnvelope = { ok: unknown } | { err: string };

// The host answers with the envelope as JSON text, which keeps the keys of
// its records in their field order (an object reply would lose it).
export interface HostMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<string>;
}

export type HostEventHandler = (payload: unknown) => unknown;

export interface HostDispatcher {
  dispatch(name: string, payloadJson: unknown): void;
}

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
// rejects with the host's text, unchanged, as a string.
export async function hostCall<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = hostGlobal.webkit?.messageHandlers?.tavuro;
  if (handler === undefined) {
    throw `host bridge is not available (${cmd})`;
  }
  let reply: unknown;
  try {
    reply = await handler.postMessage({ cmd, args });
  } catch (e) {
    throw typeof e === "string" ? e : String(e);
  }
  const envelope = parseEnvelope(reply);
  if (typeof envelope === "object" && envelope !== null && "err" in envelope) {
    throw typeof envelope.err === "string" ? envelope.err : String(envelope.err);
  }
  if (typeof envelope === "object" && envelope !== null && "ok" in envelope) {
    return envelope.ok as T;
  }
  throw `malformed host answer to ${cmd}`;
}

// Subscribes to a host event; returns the function that ends the
// subscription (calling it twice is harmless).
export function hostListen(name: string, handler: HostEventHandler): () => void {
  let set = listeners.get(name);
  if (set === undefined) {
    set = new Set();
    listeners.set(name, set);
  }
  // Wrap so that the same handler subscribed twice is two subscriptions.
  const entry: HostEventHandler = (payload) => handler(payload);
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

function dispatch(name: string, payloadJson: unknown): void {
  const set = listeners.get(name);
  if (set === undefined || set.size === 0) return;
  let payload: unknown = payloadJson;
  if (typeof payloadJson === "string") {
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      console.warn(`host event ${name}: payload is not JSON, dropped`);
      return;
    }
  }
  for (const handler of [...set]) {
    try {
      // A rejected promise is left alone: it reaches the page's handler of
      // unhandled rejections like any other asynchronous failure.
      handler(payload);
    } catch (e) {
      reportHandlerFailure(name, e);
    }
  }
}

// Lets the host raise events on the page; the page's start-up calls it once.
export function installHostDispatcher(): void {
  hostGlobal.__tavuroHost = { dispatch };
}
