// The page's log calls: each line goes to the host log (without waiting)
// and to the console at once. A log call never fails.
import { hostCall } from "./host";
import { RepeatGate } from "./repeat_gate";
import { Util } from "./util";

export const LOG_LEVEL_TRACE = 0;
export const LOG_LEVEL_DEBUG = 1;
export const LOG_LEVEL_INFO = 2;
export const LOG_LEVEL_WARNING = 3;
export const LOG_LEVEL_ERROR = 4;

const levelWords = ["Trace", "Debug", "Info", "Warning", "Error"] as const;

// One line for the host log; rejects with the host's text. ExApi.addLog is
// this call.
export async function addLogToHost(level: number, message: string): Promise<void> {
  await hostCall("add_log", { entry: { level, message } });
}

function write(level: number, text: string): void {
  addLogToHost(level, text).catch(() => undefined);
  const line = `${Util.makeLocalTimestampString(new Date())}  [${levelWords[level]}] ${text}`;
  try {
    if (level >= LOG_LEVEL_ERROR) console.error(line);
    else if (level === LOG_LEVEL_WARNING) console.warn(line);
    else if (level === LOG_LEVEL_INFO) console.info(line);
    else console.debug(line);
  } catch {
    // nothing sensible is left to do
  }
}

// The warnings that datagrams cause: the first of each kind from each sender
// in full, the rest counted into one line a second.
const repeatedWarnings = new RepeatGate({
  onRepeated: (kind, from, more) =>
    write(
      LOG_LEVEL_WARNING,
      `${kind} … and ${more.toLocaleString("en-US")} more like it from ${from} in the last second`,
    ),
  onOverflow: (more) =>
    write(
      LOG_LEVEL_WARNING,
      `… and ${more.toLocaleString("en-US")} more lines like those above from other senders in the last second`,
    ),
});

export namespace Log {
  export function e(text: string): void {
    write(LOG_LEVEL_ERROR, text);
  }
  export function w(text: string): void {
    write(LOG_LEVEL_WARNING, text);
  }
  // A warning that input from `from` may repeat at any rate; `kind` is the
  // line without what varies between like lines, and `text` makes the full
  // line, only when it is written.
  export function wRepeating(kind: string, from: string, text: () => string): void {
    if (repeatedWarnings.admit(kind, from, undefined)) write(LOG_LEVEL_WARNING, text());
  }
  export function i(text: string): void {
    write(LOG_LEVEL_INFO, text);
  }
  export function d(text: string): void {
    write(LOG_LEVEL_DEBUG, text);
  }
  export function t(text: string): void {
    write(LOG_LEVEL_TRACE, text);
  }
}
