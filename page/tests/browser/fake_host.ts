// A fake host speaking the page ↔ host bridge: the program's commands and
// the framework services, answered from per-test options, with every call
// recorded. Installs window.webkit.messageHandlers.tavuro on the given
// global (the browser's window, or globalThis in Node tests). Its handlers
// are typed by the page's map of host commands: one for a name the map does
// not hold, or one answering with the wrong type, does not compile.
import type {
  HostArgs,
  HostCommandName,
  HostEventName,
  HostEvents,
  HostResult,
  SessionLogKind,
} from "../../scripts/frame/host_commands";

export interface FakeHostOptions {
  // fonts, nics and cliArgs are answered as they are given, whatever their
  // shape, as a host that breaks its word would
  fonts?: unknown;
  fontsError?: string;
  nics?: unknown;
  // path → text of a file that load_text_file / fs.read_text_file reads
  files?: Record<string, string>;
  // path → error text that load_text_file rejects with
  unreadable?: Record<string, string>;
  // path → the encoding that load_text_file reports (else "utf-8")
  encodings?: Record<string, string>;
  cliArgs?: unknown;
  // null: get_log_directory rejects as the host does without a folder
  logDirectory?: string | null;
  documentDir?: string;
  resourceDir?: string;
  scaleFactor?: number;
  outerPosition?: { x: number; y: number };
  outerSize?: { width: number; height: number };
  fullscreen?: boolean;
  maximized?: boolean;
  minimized?: boolean;
  // the desktop clipboard's text at the start
  clipboard?: string;
  // answers of dialog.open / dialog.save, taken in turn (then null)
  openAnswers?: HostResult<"dialog.open">[];
  saveAnswers?: HostResult<"dialog.save">[];
  // answers of dialog.choose (the button's index, null for a box closed
  // without a choice) taken in turn (then null)
  chooseAnswers?: (number | null)[];
  // fixed envelopes per command name, e.g. {"enumerate_nics": {"err": "…"}};
  // their values may be of any shape
  answers?: { [N in HostCommandName]?: Envelope };
  // commands whose calls wait, in order, until the test answers them
  // (answerHeld), as a slow service keeps the host waiting
  held?: HostCommandName[];
}

// A session log file as the fake host keeps it: its folder as named ("" for
// Documents/tavuro2), its name and its bytes.
export interface FakeSessionLog {
  folder: string;
  name: string;
  bytes: Uint8Array;
}

export const DISK_FULL_TEXT = "file.write_all|StorageFull|No space left on device (os error 28)";

// A call as it arrived, whatever its name and arguments.
export interface FakeHostCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHostState {
  calls: FakeHostCall[];
  files: Record<string, string>;
  logs: { level: number; message: string }[];
  title: string;
  size: { width: number; height: number };
  position: { x: number; y: number };
  fullscreen: boolean;
  clipboard: string;
  closed: boolean;
  // the open session log files, and the paths of those closed (under the
  // folder as named, or "Documents/tavuro2")
  sessionLogs: Partial<Record<SessionLogKind, FakeSessionLog>>;
  // while set, every write_session_log fails as on a full disk, and so
  // does a save_session_log_as into the Documents folder (the same disk)
  diskFull: boolean;
  // the lines of each log not on disk, as check_session_log gives them:
  // those of the last write that failed; a test sets more for a file gone
  unwritten: Partial<Record<SessionLogKind, number>>;
  // how often the page asked for a window, which the program never opens
  windowsAsked: number;
}

// Answers of the dialogs that a test adds while the page runs, taken after
// those already waiting.
export interface DialogAnswers {
  open?: HostResult<"dialog.open">[];
  save?: HostResult<"dialog.save">[];
  choose?: (number | null)[];
}

export interface FakeHost {
  state: FakeHostState;
  options: FakeHostOptions;
  emit<N extends HostEventName>(name: N, payload: HostEvents[N]): void;
  callsOf(cmd: HostCommandName): FakeHostCall[];
  // The text of an open session log file, undefined when none.
  sessionLog(kind: SessionLogKind): string | undefined;
  queueAnswers(answers: DialogAnswers): void;
  // Answers the oldest waiting call of a held command; false when none waits.
  answerHeld(cmd: HostCommandName, envelope: Envelope): boolean;
}

export type Envelope<T = unknown> = { ok: T } | { err: string };

// The fake's answer to each command it serves.
export type FakeHandlers = { [N in HostCommandName]?: (args: HostArgs<N>) => Envelope<HostResult<N>> };

export const NOT_FOUND_TEXT = "File::open|NotFound|No such file or directory (os error 2)";
export const NO_LOG_DIRECTORY_TEXT = "Preference path list not found.";

export function installFakeHost(target: Record<string, unknown>, options: FakeHostOptions = {}): FakeHost {
  const state: FakeHostState = {
    calls: [],
    files: { ...(options.files ?? {}) },
    logs: [],
    title: "",
    size: options.outerSize ?? { width: 1000, height: 700 },
    position: options.outerPosition ?? { x: 0, y: 0 },
    fullscreen: options.fullscreen ?? false,
    clipboard: options.clipboard ?? "",
    closed: false,
    sessionLogs: {},
    diskFull: false,
    unwritten: {},
    windowsAsked: 0,
  };
  const waiting: Record<string, ((envelope: Envelope) => void)[]> = {};
  const openAnswers = [...(options.openAnswers ?? [])];
  const saveAnswers = [...(options.saveAnswers ?? [])];
  const chooseAnswers = [...(options.chooseAnswers ?? [])];
  const ok = <T>(value: T): Envelope<T> => ({ ok: value });
  // A value a test gives, answered in whatever shape it has.
  const given = <T>(value: unknown): Envelope<T> => ({ ok: value as T });
  const err = (text: string): { err: string } => ({ err: text });
  const scale = (): number => options.scaleFactor ?? 1;

  const readFile = (path: string): Envelope<HostResult<"load_text_file">> => {
    const refusal = options.unreadable?.[path];
    if (refusal !== undefined) return err(refusal);
    const text = state.files[path];
    return text === undefined
      ? err(NOT_FOUND_TEXT)
      : ok({ path, encoding: options.encodings?.[path] ?? "utf-8", text });
  };

  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const sessionLogText = (log: FakeSessionLog): string => decoder.decode(log.bytes);
  // Whole lines after or before the byte offset, as the host reads them.
  const readLines = (
    bytes: Uint8Array,
    at: number,
    lines: number,
    forward: boolean,
  ): { start: number; end: number } => {
    let pos = Math.min(at, bytes.length);
    if (forward) {
      let end = pos;
      for (let left = lines; end < bytes.length && left > 0; left--) {
        while (end < bytes.length && bytes[end] !== 10) end++;
        if (end < bytes.length) end++;
      }
      return { start: pos, end };
    }
    const end = pos;
    for (let left = lines; pos > 0 && left > 0; left--) {
      pos--;
      while (pos > 0 && bytes[pos - 1] !== 10) pos--;
    }
    return { start: pos, end };
  };

  const services: FakeHandlers = {
    write_session_log: (a) => {
      if (state.diskFull) {
        state.unwritten[a.log] = a.lines;
        return err(DISK_FULL_TEXT);
      }
      state.unwritten[a.log] = 0;
      const log = (state.sessionLogs[a.log] ??= { folder: a.folder, name: a.name, bytes: new Uint8Array(0) });
      log.folder = a.folder;
      const kept = log.bytes.subarray(0, Math.min(a.at, log.bytes.length));
      const piece = encoder.encode(a.text);
      const bytes = new Uint8Array(kept.length + piece.length);
      bytes.set(kept);
      bytes.set(piece, kept.length);
      log.bytes = bytes;
      return ok(log.bytes.length);
    },
    read_session_log: (a) => {
      const log = state.sessionLogs[a.log];
      if (log === undefined) return err(`SessionLog.read|NotFound|no ${a.log} log is written`);
      const { start, end } = readLines(log.bytes, a.at, a.lines, a.direction === "forward");
      return ok({ start, end, text: decoder.decode(log.bytes.subarray(start, end)) });
    },
    close_session_log: (a) => {
      const log = state.sessionLogs[a.log];
      if (log === undefined) return err(`SessionLog.close|NotFound|no ${a.log} log is written`);
      delete state.sessionLogs[a.log];
      state.unwritten[a.log] = 0;
      const folder = a.folder === "" ? "Documents/tavuro2" : a.folder.replace(/[/\\]$/, "");
      const path = `${folder}/${a.name}`;
      state.files[path] = sessionLogText(log);
      return ok(path);
    },
    remove_session_log: (a) => {
      delete state.sessionLogs[a.log];
      state.unwritten[a.log] = 0;
      return ok(null);
    },
    check_session_log: (a) => ok(state.unwritten[a.log] ?? 0),
    // The host's own save dialog chooses the path: the answers of dialog.save.
    save_session_log_as: (a) => {
      const path = saveAnswers.shift() ?? null;
      if (path === null) return ok(null);
      if (state.diskFull && path.startsWith(`${options.documentDir ?? "/home/user/Documents"}/`)) {
        return err(DISK_FULL_TEXT);
      }
      const log = state.sessionLogs[a.log];
      const bytes = log?.bytes ?? new Uint8Array(0);
      if (log === undefined && a.at > 0) {
        return err(`SessionLog.save_as|NotFound|no ${a.log} log is written`);
      }
      state.files[path] = decoder.decode(bytes.subarray(0, Math.min(a.at, bytes.length))) + a.text;
      // The running file stays as it stood.
      if (log !== undefined) {
        const folder = log.folder === "" ? "Documents/tavuro2" : log.folder.replace(/[/\\]$/, "");
        state.files[`${folder}/${log.name}`] = sessionLogText(log);
      }
      delete state.sessionLogs[a.log];
      state.unwritten[a.log] = 0;
      return ok(path);
    },
    add_log: (a) => {
      state.logs.push({ level: a.entry.level, message: a.entry.message });
      return ok(null);
    },
    enumerate_fonts: () =>
      options.fontsError !== undefined ? err(options.fontsError) : given(options.fonts ?? ["DejaVu Sans"]),
    enumerate_nics: () => given(options.nics ?? []),
    get_log_directory: () =>
      options.logDirectory === null
        ? err(NO_LOG_DIRECTORY_TEXT)
        : ok(options.logDirectory ?? "/home/user/.config/tavuro2"),
    load_text_file: (a) => readFile(a.path),
    save_text_file: (a) => {
      state.files[a.file.path] = a.file.text;
      return ok(null);
    },
    // A team of pages in one browser hands the datagrams on through the
    // function that the test exposes as __tavuroRelay.
    try_send_message: (a) => {
      const relay = target.__tavuroRelay as ((transmits: unknown) => Promise<unknown>) | undefined;
      if (typeof relay === "function") void relay(a.transmits);
      return ok(null);
    },
    try_bind_network: () => ok(null),
    try_unbind_network: () => ok(null),
    start_http_server: () => ok(null),
    update_http_content: () => ok(null),
    stop_http_server: () => ok(null),
    set_zoom_api: () => ok(0),
    send_zoom_caption: () => ok(""),
    "app.name": () => ok("tavuro2"),
    "app.version": () => ok("0.29.0"),
    "window.set_title": (a) => {
      state.title = a.title;
      return ok(null);
    },
    "window.scale_factor": () => ok(scale()),
    "window.outer_position": () => ok({ x: state.position.x * scale(), y: state.position.y * scale() }),
    "window.outer_size": () => ok({ width: state.size.width * scale(), height: state.size.height * scale() }),
    "window.set_size": (a) => {
      state.size = { width: a.width, height: a.height };
      return ok(null);
    },
    "window.set_position": (a) => {
      state.position = { x: a.x, y: a.y };
      return ok(null);
    },
    "window.is_fullscreen": () => ok(state.fullscreen),
    "window.is_maximized": () => ok(options.maximized ?? false),
    "window.is_minimized": () => ok(options.minimized ?? false),
    "window.set_fullscreen": (a) => {
      state.fullscreen = a.fullscreen;
      return ok(null);
    },
    "window.close": () => {
      state.closed = true;
      return ok(null);
    },
    "dialog.open": () => ok(openAnswers.shift() ?? null),
    "dialog.save": () => ok(saveAnswers.shift() ?? null),
    "dialog.message": () => ok(null),
    "dialog.choose": () => ok(chooseAnswers.shift() ?? null),
    "window.hold_close": () => ok(null),
    "window.restart_close_bound": () => ok(null),
    "clipboard.write_text": (a) => {
      state.clipboard = a.text;
      return ok(null);
    },
    "clipboard.read_text": () => ok(state.clipboard),
    "cli.arguments": () => given(options.cliArgs ?? []),
    "path.document_dir": () => ok(options.documentDir ?? "/home/user/Documents"),
    "path.resolve_resource": (a) => ok(`${options.resourceDir ?? "/usr/share/tavuro2"}/${a.path}`),
    "fs.read_text_file": (a) => {
      const r = readFile(a.path);
      return "ok" in r ? ok(r.ok.text) : r;
    },
    "fs.write_text_file": (a) => {
      state.files[a.path] = a.text;
      return ok(null);
    },
    "fs.exists": (a) => ok(state.files[a.path] !== undefined),
    "fs.mkdir": () => ok(null),
  };

  const host: FakeHost = {
    state,
    options,
    emit(name, payload) {
      const dispatcher = target.__tavuroHost as { dispatch(name: string, json: string): void } | undefined;
      dispatcher?.dispatch(name, JSON.stringify(payload));
    },
    callsOf(cmd) {
      return state.calls.filter((c) => c.cmd === cmd);
    },
    sessionLog(kind) {
      const log = state.sessionLogs[kind];
      return log === undefined ? undefined : sessionLogText(log);
    },
    queueAnswers(answers) {
      openAnswers.push(...(answers.open ?? []));
      saveAnswers.push(...(answers.save ?? []));
      chooseAnswers.push(...(answers.choose ?? []));
    },
    answerHeld(cmd, envelope) {
      const answer = waiting[cmd]?.shift();
      answer?.(envelope);
      return answer !== undefined;
    },
  };

  target.open = (): null => {
    state.windowsAsked += 1;
    return null;
  };
  target.webkit = {
    messageHandlers: {
      tavuro: {
        // Answers with the envelope's JSON text, as the host does.
        postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<string> {
          const args = message.args ?? {};
          state.calls.push({ cmd: message.cmd, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
          // The one place where a name from the wire meets the map.
          const cmd = message.cmd as HostCommandName;
          if (options.held?.includes(cmd)) {
            return new Promise((resolve) => {
              (waiting[cmd] ??= []).push((envelope) => resolve(JSON.stringify(envelope)));
            });
          }
          const service = services[cmd] as ((args: unknown) => Envelope) | undefined;
          const envelope =
            options.answers?.[cmd] ?? (service === undefined ? err(`command ${cmd} not found`) : service(args));
          return Promise.resolve(JSON.stringify(envelope));
        },
      },
    },
  };
  return host;
}
