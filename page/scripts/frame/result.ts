// The page's record of a failure and the value-or-error result that the
// page's own operations return.

export interface ErrorInfo {
  origin: string;
  category: string;
  message: string;
}

export type OpResult<T = unknown> = { value: T; error?: undefined } | { error: ErrorInfo; value?: undefined };

export function isErrorInfo(value: unknown): value is ErrorInfo {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.origin === "string" && typeof v.category === "string" && typeof v.message === "string";
}

// Splits a host error text "origin|category|message". Only the first three
// pieces count: a message that itself holds bars loses everything from its
// first bar on. Fewer than three pieces make the whole text the message.
export function toErrorInfo(value: unknown): ErrorInfo {
  if (typeof value !== "string") {
    return { origin: "", category: "", message: String(value) };
  }
  const pieces = value.split("|");
  if (pieces.length >= 3) {
    return { origin: pieces[0]!, category: pieces[1]!, message: pieces[2]! };
  }
  return { origin: "", category: "", message: value };
}

export function makeValueResult<T>(value: T): OpResult<T> {
  return { value };
}

export function makeErrorResult<T = never>(error: ErrorInfo): OpResult<T> {
  return { error };
}

export function makeErrorResultFromText<T = never>(value: unknown): OpResult<T> {
  return { error: toErrorInfo(value) };
}

// Turns whatever was thrown into text for a log line: a host rejection is
// already text, an Error gives its name and message (JSON.stringify would
// give "{}").
export function describeThrown(thrown: unknown): string {
  if (typeof thrown === "string") return JSON.stringify(thrown);
  if (thrown instanceof Error) return JSON.stringify({ name: thrown.name, message: thrown.message });
  try {
    return JSON.stringify(thrown) ?? String(thrown);
  } catch {
    return String(thrown);
  }
}

// Turns whatever was thrown into an ErrorInfo: a host text is split, any
// other error keeps its own text as the message.
export function thrownToErrorInfo(thrown: unknown): ErrorInfo {
  if (typeof thrown === "string") return toErrorInfo(thrown);
  if (thrown instanceof Error) return { origin: "", category: "", message: String(thrown) };
  return toErrorInfo(thrown);
}
