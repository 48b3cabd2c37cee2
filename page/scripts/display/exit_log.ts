// The display and chat logs as files: kept on disk as they grow (see
// SessionLogFile), they are the exit logs of the program, plain UTF-8 files
// with a heading and a closing line around the log's text, named after the
// moment of closing. They go into the folder of `misc_log_path`, or when
// that is empty or cannot be written, into the program's folder under
// Documents (the host decides).
import type { Config } from "../frame/config";
import { ExApi } from "../frame/ex_api";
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

// The program's folder, relative to the Documents folder.
export const DOCUMENTS_FOLDER = "tavuro2";

// The folder and the name with one "/" between them, whichever slash the
// folder ends with or the name starts with.
export function joinPath(folder: string, name: string): string {
  const head = folder.endsWith("/") || folder.endsWith("\\") ? folder.slice(0, -1) : folder;
  const tail = name.startsWith("/") || name.startsWith("\\") ? name.slice(1) : name;
  return `${head}/${tail}`;
}

// A file beside the logs: into `misc_log_path` when set; when that fails
// (the host has logged its warning), or when it is empty, into the
// program's folder under Documents. Gives where it went: the path in
// `misc_log_path`, or the path relative to Documents.
export async function writeLogFile(
  config: Config,
  name: string,
  content: string,
): Promise<{ path: string; inDocuments: boolean }> {
  const folder = config.misc_log_path;
  if (folder !== "") {
    try {
      const path = joinPath(folder, name);
      await ExApi.saveTextFile({ path, encoding: "utf-8", text: content, changed: false });
      return { path, inDocuments: false };
    } catch {
      // On to the fall-back.
    }
  }
  if (!(await ExApi.existsInDocuments(DOCUMENTS_FOLDER))) await ExApi.mkdirInDocuments(DOCUMENTS_FOLDER);
  const path = `${DOCUMENTS_FOLDER}/${name}`;
  await ExApi.writeTextFileInDocuments(path, content);
  return { path, inDocuments: true };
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

// What the operator may do about a log whose last lines cannot be
// written at closing: try again, save the whole log elsewhere, or close
// and lose them.
export type UnwrittenLogAnswer = "retry" | "save-as" | "close";

export interface UnwrittenLogQuestions {
  // Never rejects.
  ask(suffix: ExitLogSuffix, lines: number): Promise<UnwrittenLogAnswer>;
}

const hostText = (e: unknown): string => (typeof e === "string" ? e : describeThrown(e));

function lostLinesText(suffix: ExitLogSuffix, lines: number, why: string): string {
  return `The ${suffix} log lost lines that could not be written: ${lines} (${why}).`;
}

// Writes what the log's file lacks until it is on disk or the operator has
// answered otherwise (nobody is asked without questions: the lines are
// lost, for the reason `unasked`). The host counts the lines: a file whose
// folder went away and that cannot be made anew holds none of them on
// disk, though every write of this page may have gone through. True when
// the whole log was saved elsewhere (where the host's save dialog chose),
// which closes it.
async function settleUnwritten(
  kind: LogKind,
  file: SessionLogFile,
  name: string,
  closing: string,
  questions: UnwrittenLogQuestions | undefined,
  unasked: string,
): Promise<boolean> {
  for (;;) {
    try {
      await file.flush();
    } catch {
      // The host has logged the failure; the lines are still held.
    }
    const lines = await file.linesNotOnDisk();
    if (lines === 0) return false;
    if (questions === undefined) {
      Log.e(lostLinesText(kind.suffix, lines, unasked));
      return false;
    }
    const answer = await questions.ask(kind.suffix, lines);
    if (answer === "close") {
      Log.e(lostLinesText(kind.suffix, lines, "closed anyway"));
      return false;
    }
    if (answer === "retry") continue;
    try {
      // A dialog cancelled asks again.
      if ((await file.saveAs(name, closing)) !== null) return true;
    } catch (e) {
      Log.e(`The ${kind.suffix} log could not be saved elsewhere: ${hostText(e)}`);
    }
  }
}

// Closes each log's file: with its log turned on, the last lines and the
// closing line, under the name of this moment; turned off, it is removed.
// An empty log has no file. Lines that cannot be written are asked about
// (`questions`): the window stays until each log is on disk, saved
// elsewhere, or given up; without questions (after a signal) they are
// logged as lost for the reason `unasked`. A failure is logged and the
// other log is still closed. Never throws.
export async function writeExitLogFiles(
  config: Config,
  context: ExitLogContext,
  files: Readonly<Record<ExitLogSuffix, SessionLogFile>>,
  questions?: UnwrittenLogQuestions,
  unasked = "nobody asked",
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
      const name = makeFileName(stamp, kind.suffix);
      if (await settleUnwritten(kind, file, name, closing, questions, unasked)) continue;
      await file.finish(name, closing);
    } catch (e) {
      // A host's error text as it stands.
      Log.e(`${kind.failure}: ${hostText(e)}`);
    }
  }
}
