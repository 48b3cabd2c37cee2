// The page's log calls: each line goes to the host log (without waiting)
// and to the console at once. A log call never fails.
import { hostCall } from "./host";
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

export namespace Log {
  export function e(text: string): void {
    write(LOG_LEVEL_ERROR, text);
  }
  export function w(text: string): void {
    write(LOG_LEVEL_WARNING, text);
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
