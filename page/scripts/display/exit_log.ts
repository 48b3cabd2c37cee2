// The display and chat logs written when the program closes: plain UTF-8
// files named after the moment of closing, each with a heading and a
// closing line around the log's text. They go into the folder of
// `misc_log_path`, or when that is empty or cannot be written, into the
// program's folder under Documents.
import type { Config } from "../frame/config";
import { ExApi } from "../frame/ex_api";
import { Log } from "../frame/log";
import { describeThrown } from "../frame/result";

// The program's folder, relative to the Documents folder.
export const DOCUMENTS_FOLDER = "tavuro2";

export interface ExitLogSources {
  // The display log text and the chat log text.
  getMainLog(): Promise<string>;
  getChatLog(): Promise<string>;
  // The application's name and version, "tavuro2 1.2.3".
  getTitle(): Promise<string>;
  // The settings at the moment a file is written (for `misc_log_path`).
  getConfig(): Config;
  newline(): string;
}

// What a log is called and how its failure reads.
interface LogKind {
  suffix: string;
  failure: string;
  enabled(config: Config): boolean;
  text(sources: ExitLogSources): Promise<string>;
}

const KINDS: readonly LogKind[] = [
  {
    suffix: "display",
    failure: "Failure in saving main-log",
    enabled: (c) => c.misc_log_display,
    text: (s) => s.getMainLog(),
  },
  {
    suffix: "chat",
    failure: "Failure in saving chat-log",
    enabled: (c) => c.misc_log_chat,
    text: (s) => s.getChatLog(),
  },
];

const pad = (n: number, width = 2): string => String(n).padStart(width, "0");

// The local date and time as YYYYMMDD_HHMMSS.
export function makeStamp(at: Date): string {
  const date = `${pad(at.getFullYear(), 4)}${pad(at.getMonth() + 1)}${pad(at.getDate())}`;
  return `${date}_${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`;
}

export function makeFileName(stamp: string, suffix: string): string {
  return `log_${stamp}_${suffix}.log`;
}

// The folder and the name with one "/" between them, whichever slash the
// folder ends with or the name starts with.
export function joinPath(folder: string, name: string): string {
  const head = folder.endsWith("/") || folder.endsWith("\\") ? folder.slice(0, -1) : folder;
  const tail = name.startsWith("/") || name.startsWith("\\") ? name.slice(1) : name;
  return `${head}/${tail}`;
}

// A log file's content: the heading with the start time, the text, the
// closing line with the end time.
export function makeFileText(title: string, start: Date, end: Date, text: string, newline: string): string {
  return (
    `# ${title} starts (${start.toLocaleString()})${newline}${newline}` +
    text +
    `${newline}# ${title} finishes (${end.toLocaleString()})${newline}`
  );
}

// Into `misc_log_path` when set; when that fails (the host has logged its
// warning), or when it is empty, into the program's folder under Documents.
async function writeLogFile(sources: ExitLogSources, name: string, content: string): Promise<void> {
  const folder = sources.getConfig().misc_log_path;
  if (folder !== "") {
    try {
      await ExApi.saveTextFile({ path: joinPath(folder, name), encoding: "utf-8", text: content, changed: false });
      return;
    } catch {
      // On to the fall-back.
    }
  }
  await ExApi.writeTextFileInDocuments(`${DOCUMENTS_FOLDER}/${name}`, content);
}

// Writes each enabled log that has text, one after the other; a failure is
// logged and the other log is still written. Never throws.
export async function writeExitLogFiles(config: Config, launchedAt: Date, sources: ExitLogSources): Promise<void> {
  const end = new Date();
  const stamp = makeStamp(end);
  const newline = sources.newline();
  let title: string | undefined;
  for (const kind of KINDS) {
    if (!kind.enabled(config)) continue;
    try {
      if (!(await ExApi.existsInDocuments(DOCUMENTS_FOLDER))) await ExApi.mkdirInDocuments(DOCUMENTS_FOLDER);
      const text = await kind.text(sources);
      if (text === "") continue;
      title ??= await sources.getTitle();
      await writeLogFile(sources, makeFileName(stamp, kind.suffix), makeFileText(title, launchedAt, end, text, newline));
    } catch (e) {
      // A host's error text as it stands.
      Log.e(`${kind.failure}: ${typeof e === "string" ? e : describeThrown(e)}`);
    }
  }
}
