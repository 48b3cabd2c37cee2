// The display and chat logs as files: kept on disk as they grow (see
// SessionLogFile), they are the exit logs of the program, plain UTF-8 files
// with a heading and a closing line around the log's text, named after the
// moment of closing. They go into the folder of `misc_log_path`, or when
// that is empty or cannot be written, into the program's folder under
// Documents (the host decides).
import type { Config } from "../frame/config";
import { Log } from "../frame/log";
import { describeThrown } from "../frame/result";
import type { SessionLogFile, SessionLogSettings } from "../frame/session_log";

export type ExitLogSuffix = "display" | "chat";

const pad = (n: number, width = 2): string => String(n).padStart(width, "0");

// The local date and time as YYYYMMDD_HHMMSS.
export function makeStamp(at: Date): string {
  const date = `${pad(at.getFullYear(), 4)}${pad(at.getMonth() + 1)}${pad(at.getDate())}`;
  return `${date}_${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`;
}

export function makeFileName(stamp: string, suffix: ExitLogSuffix): string {
  return `log_${stamp}_${suffix}.log`;
}

// A log file's first lines, with the start time, and its last, with the end
// time; the log's text goes between them.
export function makeHeading(title: string, start: Date, newline: string): string {
  return `# ${title} starts (${start.toLocaleString()})${newline}${newline}`;
}

export function makeClosing(title: string, end: Date, newline: string): string {
  return `${newline}# ${title} finishes (${end.toLocaleString()})${newline}`;
}

// What both log files are written with.
export interface ExitLogContext {
  launchedAt: Date;
  // The application's name and version, "tavuro2 1.2.3".
  getTitle(): Promise<string>;
  // The settings at the moment a file is written.
  getConfig(): Config;
  newline(): string;
}

// What a log is called, when it is on and how its failure reads.
interface LogKind {
  suffix: ExitLogSuffix;
  failure: string;
  enabled(config: Config): boolean;
}

const KINDS: Readonly<Record<ExitLogSuffix, LogKind>> = {
  display: { suffix: "display", failure: "Failure in saving main-log", enabled: (c) => c.misc_log_display },
  chat: { suffix: "chat", failure: "Failure in saving chat-log", enabled: (c) => c.misc_log_chat },
};

// The settings of one log's file while the session runs: named after the
// page's start until it closes.
export function exitLogSettings(suffix: ExitLogSuffix, context: ExitLogContext): SessionLogSettings {
  return {
    enabled: () => KINDS[suffix].enabled(context.getConfig()),
    folder: () => context.getConfig().misc_log_path,
    heading: async () => makeHeading(await context.getTitle(), context.launchedAt, context.newline()),
    liveName: () => makeFileName(makeStamp(context.launchedAt), suffix),
  };
}

// Closes each log's file: with its log turned on, the last lines and the
// closing line, under the name of this moment; turned off, it is removed.
// An empty log has no file. A failure is logged and the other log is still
// closed. Never throws.
export async function writeExitLogFiles(
  config: Config,
  context: ExitLogContext,
  files: Readonly<Record<ExitLogSuffix, SessionLogFile>>,
): Promise<void> {
  const end = new Date();
  const stamp = makeStamp(end);
  for (const kind of Object.values(KINDS)) {
    const file = files[kind.suffix];
    try {
      if (!kind.enabled(config)) {
        await file.discard();
        continue;
      }
      const closing = makeClosing(await context.getTitle(), end, context.newline());
      await file.finish(makeFileName(stamp, kind.suffix), closing);
    } catch (e) {
      // A host's error text as it stands.
      Log.e(`${kind.failure}: ${typeof e === "string" ? e : describeThrown(e)}`);
    }
  }
}
