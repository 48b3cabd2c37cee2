// Every command the page calls on the host and every event the host raises
// on it: for each, the argument object the host reads (keys as it looks them
// up) and the value it resolves with. hostCall, hostListen and the fake host
// of the tests take their names and types from here only, so a misspelt name
// or a wrong argument does not compile. A new command is its entry in the
// host's table and one line here (docs/bridge.md).

// ---- records the host reads and writes ----

export interface LogEntry {
  level: number;
  message: string;
}

// A text file as the host reads and writes it; the page's copy adds a flag.
export interface HostFileInfo {
  path: string;
  encoding: string;
  text: string;
}

export interface NicInfo {
  name: string;
  ip: string;
  netmask: string;
  broadcast: string;
}

export interface TransmitPacket {
  conntype: number;
  ip: string;
  message: string;
}

export interface SettingsConnection {
  ip: string;
}

export interface PortInfo {
  port: number;
  conntype: number;
  encoding: string;
}

export interface ReceivedPacket {
  conntype: number;
  sender_ip: string;
  message: string;
}

// The card the sockets are tied to has gone away, or is back with its name
// and address (the host has bound the ports on it again).
export interface NicStateChange {
  state: "gone" | "back";
  name: string;
  ip: string;
}

export type SessionLogKind = "display" | "chat";

// Whole lines of a session log file: its bytes [start, end) as text.
export interface SessionLogChunk {
  start: number;
  end: number;
  text: string;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

// A file dialog's buttons as the page names them; a save dialog's question
// before it replaces a file ("{}" is the file's name) and its button.
export interface FileDialogLabels {
  accept_label?: string;
  cancel_label?: string;
  replace_label?: string;
  replace_question?: string;
}

export type MessageKind = "info" | "warning" | "error";

// The folder that a relative path of an fs.* service starts in.
export type FsBase = "document" | "resource";

export interface Position {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

// A command that reads no argument; hostCall may leave the object out.
type None = Record<string, never>;

// ---- the commands: name → arguments → what the call resolves with ----

export interface HostCommands {
  add_log: { args: { entry: LogEntry }; result: null };
  enumerate_fonts: { args: None; result: string[] };
  get_log_directory: { args: None; result: string };
  load_text_file: { args: { path: string }; result: HostFileInfo };
  save_text_file: { args: { file: HostFileInfo }; result: null };
  enumerate_nics: { args: None; result: NicInfo[] };
  try_send_message: { args: { transmits: TransmitPacket[] }; result: null };
  try_bind_network: { args: { conn: SettingsConnection; ports: PortInfo[] }; result: null };
  try_unbind_network: { args: None; result: null };
  start_http_server: { args: { html: string; port: number; count: number; json: string }; result: null };
  update_http_content: { args: { count: number; json: string }; result: null };
  stop_http_server: { args: None; result: null };
  set_zoom_api: { args: { uri: string }; result: number };
  send_zoom_caption: { args: { message: string }; result: string };

  // `at` is a byte offset of the file; the write gives the file's new size;
  // `lines` counts the log's lines that the text holds (the heading not counted)
  write_session_log: {
    args: { log: SessionLogKind; folder: string; name: string; at: number; text: string; lines: number };
    result: number;
  };
  read_session_log: {
    args: { log: SessionLogKind; at: number; lines: number; direction: "forward" | "backward" };
    result: SessionLogChunk;
  };
  close_session_log: { args: { log: SessionLogKind; folder: string; name: string }; result: string };
  remove_session_log: { args: { log: SessionLogKind }; result: null };
  // whether the file is still where its path says (made anew when it is
  // gone and can be); gives the log's lines not on disk
  check_session_log: { args: { log: SessionLogKind }; result: number };
  // the whole log where the operator chooses in the host's save dialog,
  // which offers `name` in Documents: the file's first `at` bytes, then
  // `text`; gives the path written, null when the dialog was cancelled
  save_session_log_as: {
    args: { log: SessionLogKind; name: string; at: number; text: string } & FileDialogLabels;
    result: string | null;
  };

  "app.name": { args: None; result: string };
  "app.version": { args: None; result: string };
  "cli.arguments": { args: None; result: string[] };

  // sizes and positions in physical pixels, except the logical set_size and set_position
  "window.set_title": { args: { title: string }; result: null };
  "window.scale_factor": { args: None; result: number };
  "window.outer_position": { args: None; result: Position };
  "window.outer_size": { args: None; result: Size };
  "window.is_fullscreen": { args: None; result: boolean };
  "window.is_maximized": { args: None; result: boolean };
  "window.is_minimized": { args: None; result: boolean };
  "window.set_fullscreen": { args: { fullscreen: boolean }; result: null };
  "window.set_size": { args: Size; result: null };
  "window.set_position": { args: Position; result: null };
  "window.close": { args: None; result: null };
  "window.hold_close": { args: None; result: null };
  "window.restart_close_bound": { args: None; result: null };

  "clipboard.write_text": { args: { text: string }; result: null };
  "clipboard.read_text": { args: None; result: string };

  // null: the dialog was cancelled (choose: closed without a choice)
  "dialog.open": {
    args: {
      title?: string;
      directory: boolean;
      multiple: boolean;
      filters: DialogFilter[];
      default_path?: string;
    } & FileDialogLabels;
    result: string | string[] | null;
  };
  "dialog.save": {
    args: { title?: string; filters: DialogFilter[]; default_path?: string } & FileDialogLabels;
    result: string | null;
  };
  "dialog.message": { args: { message: string; title?: string; kind: MessageKind; ok_label?: string }; result: null };
  "dialog.choose": {
    args: { message: string; title?: string; kind: MessageKind; buttons: string[] };
    result: number | null;
  };

  "path.document_dir": { args: None; result: string };
  "path.resolve_resource": { args: { path: string }; result: string };
  "fs.read_text_file": { args: { path: string; base?: FsBase }; result: string };
  "fs.write_text_file": { args: { path: string; text: string; base?: FsBase }; result: null };
  "fs.exists": { args: { path: string; base?: FsBase }; result: boolean };
  "fs.mkdir": { args: { path: string; recursive?: boolean; base?: FsBase }; result: null };
}

export type HostCommandName = keyof HostCommands;
export type HostArgs<N extends HostCommandName> = HostCommands[N]["args"];
export type HostResult<N extends HostCommandName> = HostCommands[N]["result"];

// The argument list of a call: the object may be left out when every key of
// it may.
export type HostArgsParam<N extends HostCommandName> =
  None extends HostArgs<N> ? [args?: HostArgs<N>] : [args: HostArgs<N>];

// ---- the events: name → payload ----

export interface HostEvents {
  received: ReceivedPacket;
  nic_state: NicStateChange;
  // the outer position and the inner size, in physical pixels
  "window.moved": Position;
  "window.resized": Size;
  // a request of a signal names it: nobody may be there to answer a question
  "window.close_requested": { signal?: string };
}

export type HostEventName = keyof HostEvents;
