// Every call of the page to the host: one wrapper per command and per
// framework service the page uses. A wrapper rejects with the host's text
// unchanged, unless its comment says "Never rejects": those serve callers
// that must go on whatever the host answers (the web server's start and
// stop, the Zoom client, the log folder, the reader page's file), and take
// the host's refusal through settle() into their own result: an OpResult,
// or the text where the caller wants the text.
import { hostCall, hostListen } from "./host";
import type {
  DialogFilter,
  FileDialogLabels,
  HostArgs,
  HostEvents,
  HostFileInfo,
  NicStateChange,
  PortInfo,
  ReceivedPacket,
  SessionLogChunk,
  SessionLogKind,
  SettingsConnection,
  TransmitPacket,
} from "./host_commands";
import { L10n } from "./l10n";
import { addLogToHost, Log } from "./log";
import { makeErrorResultFromText, makeValueResult, type OpResult } from "./result";
import { Util } from "./util";

export type {
  NicStateChange,
  PortInfo,
  ReceivedPacket,
  SessionLogChunk,
  SessionLogKind,
  SettingsConnection,
  TransmitPacket,
};

// The page's copy of a text file: `changed` marks unsaved edits; the host
// ignores it.
export interface FileInfo extends HostFileInfo {
  changed: boolean;
}

export interface NicRecord {
  nic_name: string;
  ip: string;
  netmask: string;
  broadcast: string;
}

export interface WindowRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface WindowStatus {
  isFullscreen: boolean;
  isMaximized: boolean;
  isMinimized: boolean;
}

export type RectangleChange = { x: number; y: number } | { w: number; h: number };

// A request to close the window: by its close button, or by a signal (a
// log-out, `kill`, Ctrl+C), which names it; then nobody may be there to
// answer a question, and the host ends the program 5 s later anyway.
export type CloseRequest = HostEvents["window.close_requested"];

export type SaveAnswer = "yes" | "no" | "cancel";

export type HttpServerStart = HostArgs<"start_http_server">;

export type HttpContent = HostArgs<"update_http_content">;

export interface ServerHtml {
  html: string;
  err: string;
}

export type SessionLogWrite = HostArgs<"write_session_log">;

export type SessionLogSaveAs = HostArgs<"save_session_log_as">;

export type SessionLogRead = HostArgs<"read_session_log">;

export const SESSION_LOG_MALFORMED = "SessionLog|Other|return value is not what the host answers";

export const LOAD_TEXT_FILE_INCOMPLETE = "loadTextFile|Other|return value is not FileInfo";

const PFT_EXTENSIONS = ["txt", "tvt", "tv8"];
const CONFIG_EXTENSIONS = ["tv2"];
const SERVER_HTML_PATH = "rsrc/index.html";

// A host NicInfo as the page's card record; null unless all four fields
// are strings.
export function toNicInfo(value: unknown): NicRecord | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (!Util.isString(v.name) || !Util.isString(v.ip) || !Util.isString(v.netmask) || !Util.isString(v.broadcast)) {
    return null;
  }
  return { nic_name: v.name, ip: v.ip, netmask: v.netmask, broadcast: v.broadcast };
}

// The folder a dialog of one kind starts in next time: null until a file
// of that kind was chosen in this run.
const rememberedFolders: { pft: string | null; config: string | null } = { pft: null, config: null };

function dialogAnswerToPath(answer: unknown): string | null {
  if (Array.isArray(answer)) return typeof answer[0] === "string" ? answer[0] : null;
  return typeof answer === "string" ? answer : null;
}

async function startFolder(given: string | undefined, remembered: string | null): Promise<string | undefined> {
  if (given !== undefined && given !== "") return given;
  if (remembered !== null) return remembered === "" ? undefined : remembered;
  return hostCall("path.document_dir");
}

function pftFilters(): DialogFilter[] {
  return [
    { name: L10n.t("PFT files", "PFT"), extensions: PFT_EXTENSIONS },
    { name: L10n.t("all files", "General"), extensions: ["*"] },
  ];
}

function configFilters(): DialogFilter[] {
  return [
    { name: L10n.t("tavuro2 settings files", "Menu|Menu"), extensions: CONFIG_EXTENSIONS },
    { name: L10n.t("all files", "General"), extensions: ["*"] },
  ];
}

// Every box and file dialog names its buttons in the window's language
// (the host would take GTK's, in the desktop's).
const BUTTONS_CONTEXT = "Dialog";
const button = (label: string): string => L10n.t(label, BUTTONS_CONTEXT);

function fileDialogLabels(accept: "Open" | "Save" | "Select"): FileDialogLabels {
  const labels: FileDialogLabels = { accept_label: button(accept), cancel_label: button("Cancel") };
  if (accept !== "Save") return labels;
  return {
    ...labels,
    replace_label: button("Replace"),
    replace_question: button("A file named “{}” already exists. Do you want to replace it?"),
  };
}

async function selectFile(
  mode: "open" | "save",
  kind: "pft" | "config",
  given: string | undefined,
): Promise<string | null> {
  const defaultPath = await startFolder(given, rememberedFolders[kind]);
  const filters = kind === "pft" ? pftFilters() : configFilters();
  const start = defaultPath === undefined ? {} : { default_path: defaultPath };
  const answer =
    mode === "open"
      ? await hostCall("dialog.open", {
          directory: false,
          multiple: false,
          filters,
          ...start,
          ...fileDialogLabels("Open"),
        })
      : await hostCall("dialog.save", { filters, ...start, ...fileDialogLabels("Save") });
  const path = dialogAnswerToPath(answer);
  if (path !== null) rememberedFolders[kind] = Util.getDirectoryPath(path);
  return path;
}

type Settled<T> = { ok: true; value: T } | { ok: false; thrown: unknown };

// Runs the host calls; their answer, or what they were refused with (the
// host's text), instead of a rejection. Also a call that fails before it
// reaches the host (no bridge) is refused, not thrown.
async function settle<T>(calls: () => Promise<T>): Promise<Settled<T>> {
  try {
    return { ok: true, value: await calls() };
  } catch (thrown) {
    return { ok: false, thrown };
  }
}

// "" when the call succeeded, else the host's text.
async function refusalText(calls: () => Promise<unknown>): Promise<string> {
  const answer = await settle(calls);
  return answer.ok ? "" : String(answer.thrown);
}

async function scaleFactor(): Promise<number> {
  return hostCall("window.scale_factor");
}

export namespace ExApi {
  // ---- the program's commands ----

  export function addLog(level: number, message: string): Promise<void> {
    return addLogToHost(level, message);
  }

  export async function enumerateFonts(): Promise<string[]> {
    const result = await hostCall("enumerate_fonts");
    return Array.isArray(result) ? result.filter((e): e is string => typeof e === "string") : [];
  }

  export async function enumerateNics(): Promise<NicRecord[]> {
    const result = await hostCall("enumerate_nics");
    if (!Array.isArray(result)) return [];
    return result.map(toNicInfo).filter((e): e is NicRecord => e !== null);
  }

  // Never rejects: a failure is logged and gives null.
  export async function getLogDirectory(): Promise<string | null> {
    const answer = await settle(() => hostCall("get_log_directory"));
    if (!answer.ok) {
      Log.w(`Failed in getting log directory. info:${JSON.stringify(answer.thrown)}`);
      return null;
    }
    return typeof answer.value === "string" ? answer.value : null;
  }

  export function makeDefaultFileInfo(): FileInfo {
    return { path: "", encoding: "utf-8", text: "", changed: false };
  }

  export async function loadTextFile(path: string): Promise<FileInfo> {
    const result = await hostCall("load_text_file", { path });
    if (
      typeof result !== "object" ||
      result === null ||
      !Util.isString(result.path) ||
      !Util.isString(result.encoding) ||
      !Util.isString(result.text)
    ) {
      throw LOAD_TEXT_FILE_INCOMPLETE;
    }
    return { path: result.path, encoding: result.encoding, text: result.text, changed: false };
  }

  // Clears the file's changed flag only after the host has written it.
  export async function saveTextFile(file: FileInfo): Promise<void> {
    await hostCall("save_text_file", { file });
    file.changed = false;
  }

  // ---- the session's log files, written as they grow ----

  // Cuts the log's file at byte `at` and writes the text there; gives the
  // file's new size. The first write creates the file `name` in `folder`
  // (or in Documents/tavuro2). Rejects with the host's text.
  export async function writeSessionLog({ log, folder, name, at, text, lines }: SessionLogWrite): Promise<number> {
    const size = await hostCall("write_session_log", { log, folder, name, at, text, lines });
    if (!Number.isInteger(size)) throw SESSION_LOG_MALFORMED;
    return size;
  }

  // Up to `lines` whole lines after or before byte `at`. Rejects with the
  // host's text.
  export async function readSessionLog({ log, at, lines, direction }: SessionLogRead): Promise<SessionLogChunk> {
    const chunk = await hostCall("read_session_log", { log, at, lines, direction });
    if (
      typeof chunk !== "object" ||
      chunk === null ||
      !Number.isInteger(chunk.start) ||
      !Number.isInteger(chunk.end) ||
      !Util.isString(chunk.text)
    ) {
      throw SESSION_LOG_MALFORMED;
    }
    return { start: chunk.start, end: chunk.end, text: chunk.text };
  }

  // Gives the log's file its final name in the folder and closes it; gives
  // its path. Rejects with the host's text.
  export async function closeSessionLog(log: SessionLogKind, folder: string, name: string): Promise<string> {
    return String(await hostCall("close_session_log", { log, folder, name }));
  }

  export async function removeSessionLog(log: SessionLogKind): Promise<void> {
    await hostCall("remove_session_log", { log });
  }

  // The log's lines not on disk, after the host has made sure its file is
  // still there (made anew when it went). Rejects with the host's text.
  export async function checkSessionLog(log: SessionLogKind): Promise<number> {
    const lines = await hostCall("check_session_log", { log });
    if (!Number.isInteger(lines)) throw SESSION_LOG_MALFORMED;
    return lines;
  }

  // Writes the whole log where the operator chooses in the host's save
  // dialog (offering `name` in Documents) and closes it; the running file
  // stays as it stood. Gives the path, null when the dialog was cancelled.
  // Rejects with the host's text, the running file as it was.
  export async function saveSessionLogAs({ log, name, at, text }: SessionLogSaveAs): Promise<string | null> {
    const saved = await hostCall("save_session_log_as", { log, name, at, text, ...fileDialogLabels("Save") });
    return saved === null ? null : String(saved);
  }

  export async function trySendMessage(transmits: TransmitPacket[] | null | undefined): Promise<void> {
    if (transmits === null || transmits === undefined || transmits.length === 0) {
      Log.w("ExApi.trySendMessage : empty parameter");
      return;
    }
    await hostCall("try_send_message", { transmits });
  }

  export async function tryBindNetwork(conn: SettingsConnection, ports: PortInfo[]): Promise<void> {
    await hostCall("try_bind_network", { conn, ports });
  }

  export async function tryUnbindNetwork(): Promise<void> {
    await hostCall("try_unbind_network", {});
  }

  // Never rejects: "" on success, else the host's text.
  export function tryStartHttpServer({ html, port, count, json }: HttpServerStart): Promise<string> {
    return refusalText(() => hostCall("start_http_server", { html, port, count, json }));
  }

  // Rejects with the host's text; "" on success.
  export async function tryUpdateHttpContent({ count, json }: HttpContent): Promise<string> {
    await hostCall("update_http_content", { count, json });
    return "";
  }

  // Never rejects: "" on success, else the host's text.
  export function tryStopHttpServer(): Promise<string> {
    return refusalText(() => hostCall("stop_http_server"));
  }

  // Never rejects. The uri carries an access token: it appears in no text.
  export async function setZoomAPI(uri: string): Promise<OpResult<number>> {
    const answer = await settle<unknown>(() => hostCall("set_zoom_api", { uri }));
    if (!answer.ok) return makeErrorResultFromText(`[setZoomAPI] failed : ${String(answer.thrown)}`);
    const result = answer.value;
    if (typeof result !== "number") {
      return makeErrorResultFromText(`[setZoomAPI] return value is not number: ${JSON.stringify(result)}`);
    }
    return makeValueResult(result);
  }

  // Never rejects.
  export async function sendZoomCaption(message: string): Promise<OpResult<string>> {
    const answer = await settle<unknown>(() => hostCall("send_zoom_caption", { message }));
    if (!answer.ok) return makeErrorResultFromText(answer.thrown);
    const result = answer.value;
    if (typeof result !== "string") {
      Log.w(`[sendZoomCaption] return value is not string : ${JSON.stringify(result)}`);
      return makeValueResult("");
    }
    return makeValueResult(result);
  }

  // ---- framework services ----

  export async function getApplicationName(): Promise<string> {
    return String(await hostCall("app.name"));
  }

  export async function getApplicationVersion(): Promise<string> {
    return String(await hostCall("app.version"));
  }

  export async function setWindowTitle(title: string): Promise<void> {
    await hostCall("window.set_title", { title });
  }

  export async function isFullscreen(): Promise<boolean> {
    return (await hostCall("window.is_fullscreen")) === true;
  }

  export async function isMaximized(): Promise<boolean> {
    return (await hostCall("window.is_maximized")) === true;
  }

  export async function isMinimized(): Promise<boolean> {
    return (await hostCall("window.is_minimized")) === true;
  }

  export async function getWindowStatus(): Promise<WindowStatus> {
    const isFullscreenNow = await isFullscreen();
    const isMaximizedNow = await isMaximized();
    const isMinimizedNow = await isMinimized();
    return { isFullscreen: isFullscreenNow, isMaximized: isMaximizedNow, isMinimized: isMinimizedNow };
  }

  export async function setFullscreen(): Promise<void> {
    await hostCall("window.set_fullscreen", { fullscreen: true });
  }

  export async function unsetFullscreen(): Promise<void> {
    await hostCall("window.set_fullscreen", { fullscreen: false });
  }

  // Inner size first, then the outer position, both in logical pixels.
  export async function setWindowLogicalRectangle(rect: WindowRect): Promise<void> {
    await hostCall("window.set_size", { width: rect.w, height: rect.h });
    await hostCall("window.set_position", { x: rect.x, y: rect.y });
  }

  export async function getWindowOuterLogicalRectangle(): Promise<WindowRect> {
    const scale = await scaleFactor();
    const size = await hostCall("window.outer_size");
    const position = await hostCall("window.outer_position");
    return { x: position.x / scale, y: position.y / scale, w: size.width / scale, h: size.height / scale };
  }

  // The procedure gets {x, y} on a move and {w, h} on a resize, in logical
  // pixels at the scale factor of that moment. Resolves with the two
  // unsubscribe functions, moved first.
  export async function setProcedureOnChangeRectangle(
    procedure: (change: RectangleChange) => unknown,
  ): Promise<[() => void, () => void]> {
    const unlistenMoved = hostListen("window.moved", async (p) => {
      const scale = await scaleFactor();
      await procedure({ x: p.x / scale, y: p.y / scale });
    });
    const unlistenResized = hostListen("window.resized", async (p) => {
      const scale = await scaleFactor();
      await procedure({ w: p.width / scale, h: p.height / scale });
    });
    return [unlistenMoved, unlistenResized];
  }

  // The desktop's clipboard, through the host: the web view's own
  // clipboard asks the user again before every paste of another program's
  // text. Both reject with the host's text.
  export async function writeClipboardText(text: string): Promise<void> {
    await hostCall("clipboard.write_text", { text });
  }

  export async function readClipboardText(): Promise<string> {
    const text = await hostCall("clipboard.read_text");
    return typeof text === "string" ? text : "";
  }

  // A warning question with Yes, No and Cancel; a box closed without a
  // choice (Esc) is Cancel.
  export async function askYesNoCancel(message: string, title: string): Promise<SaveAnswer> {
    const answer = await hostCall("dialog.choose", {
      message,
      title,
      kind: "warning",
      buttons: [button("Yes"), button("No"), button("Cancel")],
    });
    return answer === 0 ? "yes" : answer === 1 ? "no" : "cancel";
  }

  // A warning question with a button for each label, the first the
  // default; gives the index of the one chosen, null for a box closed
  // without a choice (Esc).
  export async function askWithButtons(message: string, title: string, buttons: string[]): Promise<number | null> {
    const answer = await hostCall("dialog.choose", { message, title, kind: "warning", buttons });
    return typeof answer === "number" && Number.isInteger(answer) && answer >= 0 && answer < buttons.length
      ? answer
      : null;
  }

  export async function showErrorDialog(message: string, title: string): Promise<void> {
    await hostCall("dialog.message", { message, title, kind: "error", ok_label: button("OK") });
  }

  export function trySelectPFTForOpen(folder?: string): Promise<string | null> {
    return selectFile("open", "pft", folder);
  }

  export function trySelectPFTForSave(folder?: string): Promise<string | null> {
    return selectFile("save", "pft", folder);
  }

  export function trySelectConfigForOpen(folder?: string): Promise<string | null> {
    return selectFile("open", "config", folder);
  }

  export function trySelectConfigForSave(folder?: string): Promise<string | null> {
    return selectFile("save", "config", folder);
  }

  export async function trySelectLogFolder(): Promise<string | null> {
    return dialogAnswerToPath(
      await hostCall("dialog.open", { directory: true, multiple: false, filters: [], ...fileDialogLabels("Select") }),
    );
  }

  export async function getCliArgs(): Promise<string[]> {
    const result = await hostCall("cli.arguments");
    if (typeof result === "string") return [result];
    if (Array.isArray(result)) return result;
    return [];
  }

  // Never rejects: a failure gives an empty html and the failure as err.
  export async function readHTMLForServer(): Promise<ServerHtml> {
    const answer = await settle(async () => {
      const path = await hostCall("path.resolve_resource", { path: SERVER_HTML_PATH });
      return hostCall("fs.read_text_file", { path });
    });
    return answer.ok ? { html: String(answer.value), err: "" } : { html: "", err: String(answer.thrown) };
  }

  // ---- framework operations of the page's start and close ----

  export function listenReceived(handler: (packet: ReceivedPacket) => unknown): () => void {
    return hostListen("received", handler);
  }

  // Only a change of the known form reaches the handler.
  export function listenNicState(handler: (change: NicStateChange) => unknown): () => void {
    return hostListen("nic_state", (payload) => {
      const { state, name, ip } = (payload ?? {}) as Partial<Record<keyof NicStateChange, unknown>>;
      if ((state !== "gone" && state !== "back") || typeof name !== "string" || typeof ip !== "string") return;
      return handler({ state, name, ip });
    });
  }

  export function listenCloseRequested(handler: (request: CloseRequest) => unknown): () => void {
    return hostListen("window.close_requested", (payload) => {
      const signal = (payload as { signal?: unknown } | null)?.signal;
      return handler(typeof signal === "string" ? { signal } : {});
    });
  }

  // The operator has answered before a close that a signal asked for: the
  // host no longer ends the program 5 s after the signal.
  export async function holdClose(): Promise<void> {
    await hostCall("window.hold_close");
  }

  // Nobody has answered before a close that a signal asked for, and the
  // page shuts down: the host's 5 s for it start again.
  export async function restartCloseBound(): Promise<void> {
    await hostCall("window.restart_close_bound");
  }

  export async function closeWindow(): Promise<void> {
    await hostCall("window.close");
  }

  export async function getDocumentDirectory(): Promise<string> {
    return hostCall("path.document_dir");
  }

  export async function existsInDocuments(path: string): Promise<boolean> {
    return (await hostCall("fs.exists", { path, base: "document" })) === true;
  }

  export async function mkdirInDocuments(path: string): Promise<void> {
    await hostCall("fs.mkdir", { path, recursive: true, base: "document" });
  }

  export async function writeTextFileInDocuments(path: string, text: string): Promise<void> {
    await hostCall("fs.write_text_file", { path, text, base: "document" });
  }
}
