// Entry point of the page and the one place where its modules are wired
// together: start-up when the markup is complete, shut-down when the window
// is asked to close.
import { AppConst, type PaneName } from "../scripts/frame/app_const";
import { ConfigManager } from "../scripts/frame/config_manager";
import { ContextMenu } from "../scripts/frame/context_menu";
import { DialogConfig } from "../scripts/frame/dialog_config";
import { type Config } from "../scripts/frame/config";
import { DomUtil } from "../scripts/frame/dom_util";
import { guardDrops } from "../scripts/frame/drop_guard";
import { undoInTextField } from "../scripts/frame/edit_history";
import { clipboardKeyInPage } from "../scripts/frame/field_keys";
import { FocusChoice } from "../scripts/frame/focus_choice";
import { ExApi, type CloseRequest, type ReceivedPacket, type RectangleChange } from "../scripts/frame/ex_api";
import { L10n } from "../scripts/frame/l10n";
import { Log } from "../scripts/frame/log";
import { PaneManager } from "../scripts/frame/pane_manager";
import { PftMenu } from "../scripts/frame/pft_menu";
import { describeThrown } from "../scripts/frame/result";
import { SessionLogFile } from "../scripts/frame/session_log";
import { shortcutKey } from "../scripts/frame/shortcut_key";
import { CloseGuard, keepUnsavedTexts } from "../scripts/display/close_guard";
import { installHttpServerControls } from "../scripts/display/http_server_controls";
import { exitLogSettings, writeExitLogFiles, type ExitLogContext } from "../scripts/display/exit_log";
import { unwrittenLogQuestions } from "../scripts/display/unwritten_log_question";
import { HttpServerManager } from "../scripts/display/http_server_manager";
import { PaneLog } from "../scripts/display/pane_log";
import { PaneMain } from "../scripts/display/pane_main";
import { installZoomControls } from "../scripts/display/zoom_controls";
import { CardNotice } from "../scripts/messaging/panes/card_notice";
import { LoginManager } from "../scripts/messaging/panes/login_manager";
import { NetManager } from "../scripts/messaging/team/net_manager";
import { PaneChat } from "../scripts/messaging/panes/pane_chat";
import { PaneFKey } from "../scripts/messaging/panes/pane_fkey";
import { PaneInput } from "../scripts/messaging/panes/pane_input";
import { PaneMonitor } from "../scripts/messaging/panes/pane_monitor";
import { PanePFT } from "../scripts/messaging/panes/pane_pft";
import { PanePftMon } from "../scripts/messaging/panes/pane_pft_mon";
import { wireModules } from "./wiring";

let launchTime = new Date();

// The display and chat logs on disk, written as the session goes.
const exitLogContext: ExitLogContext = {
  get launchedAt() {
    return launchTime;
  },
  getTitle: async () =>
    `${await PaneManager.obj().getApplicationTitle()} ${await PaneManager.obj().getApplicationVersion()}`,
  getConfig: () => ConfigManager.get(),
  newline: () => DomUtil.getNewlineString(),
};
const logFiles = {
  display: new SessionLogFile(
    "display",
    {
      changes: () => PaneMain.obj().ordering.logs.changes(DomUtil.getNewlineString()),
      written: (change) => PaneMain.obj().ordering.logs.written(change),
    },
    exitLogSettings("display", exitLogContext),
  ),
  chat: new SessionLogFile("chat", PaneChat.logSource(), exitLogSettings("chat", exitLogContext)),
};

let unlistenReceived: (() => void) | null = null;
let unlistenNicState: (() => void) | null = null;
let unlistenCloseRequested: (() => void) | null = null;
let finalizing = false;
// The prepared texts with unsaved changes are answered for before the
// window closes.
const closeGuard = new CloseGuard({
  unsavedTexts: () => PanePFT.obj().unsavedTexts(),
  settle: (answered) => PanePFT.obj().settleBeforeClosing(answered),
  keep: (texts) => keepUnsavedTexts(texts, ConfigManager.get()),
  holdClose: () => ExApi.holdClose(),
  restartCloseBound: () => ExApi.restartCloseBound(),
});

// Ctrl (Cmd on a mac) with these keys focuses a pane.
const FOCUS_KEYS: Readonly<Record<string, PaneName>> = {
  d: AppConst.PANE_NAME_MAIN,
  i: AppConst.PANE_NAME_INPUT,
  r: AppConst.PANE_NAME_CHAT,
  m: AppConst.PANE_NAME_MONITOR,
  f: AppConst.PANE_NAME_FKEY,
  n: AppConst.PANE_NAME_PFT,
  p: AppConst.PANE_NAME_PFT,
  t: AppConst.PANE_NAME_PFTMON,
  g: AppConst.PANE_NAME_LOG,
};

// The page-wide keys: "Mod+" and the shortcut's key (shortcutKey) with the
// command key held (Ctrl, Cmd on a mac; Shift and Alt are not examined), or a
// function key by its number whatever is held. A key found here is
// suppressed and stopped before its action runs.
const GLOBAL_KEYS: Readonly<Record<string, () => void>> = {
  ...Object.fromEntries(
    Object.entries(FOCUS_KEYS).map(([key, pane]) => [`Mod+${key}`, () => PaneManager.getPane(pane).focus()]),
  ),
  "Mod+l": () => void LoginManager.invokeLoginDialog(),
  "Mod+o": () => void ConfigManager.openAndLoadConfig(),
  "Mod+s": () => void ConfigManager.saveConfig(),
  "Mod+a": selectAllOfPftMonitor,
  "Mod+y": () => openSettingsDialog(""),
  // The page is never reloaded.
  F5: () => undefined,
  F11: () => void ContextMenu.obj().toggleFullscreen(),
};

// Selects the whole text of the pre-formatted text monitor when that pane
// has the focus; in any other pane the key does nothing.
function selectAllOfPftMonitor(): void {
  if (PanePftMon.hasFocus()) PanePftMon.selectAll();
}

// Opens the settings dialog at the section of the pane named; the empty
// text opens the section "general".
function openSettingsDialog(paneName: string): void {
  DialogConfig.showDialog(paneName);
}

function runGlobalKey(name: string, event: KeyboardEvent): void {
  const action = GLOBAL_KEYS[name];
  if (action === undefined) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  action();
}

// Runs after the focused element's own handlers (bubbling to the document).
function onGlobalKeyDown(event: KeyboardEvent): void {
  if (DomUtil.isCommandOrControlPressed(event)) {
    runGlobalKey(`Mod+${shortcutKey(event)}`, event);
    undoInTextField(event);
    clipboardKeyInPage(event);
  }
  const fkey = DomUtil.getFKeyNumberByKeyCode(event.keyCode);
  if (fkey > 0) runGlobalKey(`F${fkey}`, event);
}

// A move or resize of the window is stored unless the window is full
// screen, maximized or minimized. Nothing is written to a file.
async function onWindowRectangleChange(change: RectangleChange): Promise<void> {
  const status = await ExApi.getWindowStatus();
  if (status.isFullscreen || status.isMaximized || status.isMinimized) return;
  const rect = ConfigManager.get().window_rect;
  ConfigManager.updateByObject({ window_rect: { ...rect, ...change } });
}

async function onReceived(packet: ReceivedPacket): Promise<void> {
  await NetManager.handleReceived({ ...packet, timestamp: Date.now() });
}

function installGlobalHandlers(): void {
  FocusChoice.watch(document);
  for (const input of Array.from(document.querySelectorAll<HTMLInputElement>("input.keep-on-blur"))) {
    DomUtil.keepDisplayAreaOnBlur(input);
  }
  window.addEventListener("error", (event) => {
    // The browser's notice that a size observer's callback changed sizes
    // again within one frame; the next frame delivers the rest.
    if (event.message.includes("ResizeObserver loop")) {
      Log.d(`browser notice : ${event.message}`);
      return;
    }
    const error = event.error as { constructor?: { name?: string } } | null | undefined;
    const type = error?.constructor?.name ?? typeof error;
    Log.e(
      `Unspecified Error (${type}) : ${event.message} (in file ${event.filename}, line ${event.lineno}, col ${event.colno})`,
    );
  });
  window.addEventListener("unhandledrejection", (event) => {
    Log.e(`Unspecified Asynchronous Error [${String(event.reason)}]`);
  });
  document.addEventListener("keydown", onGlobalKeyDown);
  ContextMenu.obj().start();
  // Each gear button opens the settings dialog at the section its id names.
  for (const button of Array.from(document.getElementsByClassName("titlebar-config-button"))) {
    (button as HTMLElement).style.cursor = "default";
    button.addEventListener("click", () => DialogConfig.showDialog(button.id));
  }
}

// Runs one step of the start-up or the shut-down. A failing step is logged
// and the next one runs: a start-up that stopped half-way would leave the
// note-taker a window without keys, panes or network, and a shut-down that
// stopped would lose the exit logs.
async function guarded(step: string, run: () => unknown): Promise<void> {
  try {
    await run();
  } catch (e) {
    Log.e(`${step} failed : ${describeThrown(e)}`);
  }
}

async function logLaunch(): Promise<void> {
  const manager = PaneManager.obj();
  const app = await manager.getApplicationTitle();
  const version = await manager.getApplicationVersion();
  Log.i(`${app} version ${version} launches on ${DomUtil.getPlatformString()}`);
}

function setLocale(): void {
  const configuredLocale = ConfigManager.get().misc_locale;
  const locale = configuredLocale !== "" ? configuredLocale : ConfigManager.getBrowserLocale();
  Log.i(`locale : ${locale}`);
  L10n.setLocale(locale);
}

// A refused listing leaves the font lists empty.
async function listFonts(): Promise<void> {
  Log.i("enumerateFonts : invoke font enumeration...");
  const fonts = await ExApi.enumerateFonts();
  Log.i(`Fonts enumeration : ${fonts.length} fonts found.`);
  ConfigManager.setFontFamilies(fonts);
}

async function onPageLoaded(): Promise<void> {
  launchTime = new Date();
  unlistenReceived = ExApi.listenReceived(onReceived);
  unlistenNicState = ExApi.listenNicState((change) => CardNotice.onNicState(change));
  unlistenCloseRequested = ExApi.listenCloseRequested(onCloseRequested);
  await guarded("start-up: launch log", logLaunch);
  await guarded("start-up: settings", () => ConfigManager.initialize());
  await guarded("start-up: session logs", () => {
    logFiles.display.start();
    logFiles.chat.start();
  });
  await guarded("start-up: locale", setLocale);
  await guarded("start-up: window title", () => PaneManager.obj().updateTitlebar());
  await guarded("start-up: fonts", listFonts);
  await guarded("start-up: handlers", installGlobalHandlers);
  await guarded("start-up: window events", () => ExApi.setProcedureOnChangeRectangle(onWindowRectangleChange));
  await guarded("start-up: Zoom controls", installZoomControls);
  await guarded("start-up: web server controls", () =>
    installHttpServerControls({
      manager: HttpServerManager.obj(),
      onDialogOpen: (handler) => DialogConfig.onDialogOpen(handler),
      browserLocale: () => DomUtil.getBrowserLocale(),
      showErrorDialog: (message, title) => ExApi.showErrorDialog(message, title),
    }),
  );
  await guarded("start-up: main display", () => PaneMain.obj().start());
  await guarded("start-up: input monitor", () => PaneMonitor.obj().start());
  await guarded("start-up: input lines", () => PaneInput.obj().start());
  await guarded("start-up: pre-formatted texts", () => {
    PanePFT.obj().start();
    PftMenu.start(PanePFT.obj());
  });
  await guarded("start-up: pre-formatted text monitor", () => PanePftMon.obj().start());
  await guarded("start-up: shortcuts", () => PaneFKey.obj().start());
  await guarded("start-up: chat", () => PaneChat.obj().start());
  await guarded("start-up: log", () => PaneLog.obj().start());
  await guarded("start-up: settings to the screen", () => ConfigManager.configToWindow());
  await guarded("start-up: movable panes", () => PaneManager.obj().setPanesManipulatable());
  // Offline with no card, an immediate log-in with one card and a saved
  // name, else the log-in dialog, which the start-up does not wait for.
  // A log-in at once takes a moment (the bind, then the native log-in after
  // the IPtalk one), seconds on a busy machine. A field or pane that the
  // note-taker chooses meanwhile (a click, Ctrl+R) keeps the keyboard:
  // taking it away half-way through a chat line or a prepared text would
  // send the rest of it as a caption.
  const focus = FocusChoice.mark();
  await guarded("start-up: network", () => LoginManager.selectInitialNetworkSetting());
  await guarded("start-up: focus", () => {
    if (!FocusChoice.chosenSince(focus)) PaneManager.getPane(AppConst.PANE_NAME_INPUT).focus();
  });
  document.body.dataset.started = "true";
}

// ---- shut-down steps, in their order ----

// Stops the built-in HTTP server when it runs; a refusal is logged and the
// shut-down goes on.
async function stopHttpServer(): Promise<void> {
  const refusal = await HttpServerManager.stopServer();
  if (refusal !== "") Log.w(`finalize : http-server failed to stop : ${refusal}`);
}

// Logs off from both protocols, stops the heartbeat, unbinds the sockets and
// clears the member list, after a log-in under way has ended.
async function disconnectNetwork(): Promise<void> {
  await LoginManager.finish();
  await NetManager.tryDisconnect();
}

// Closes the display and chat log files, each guarded on its own: finished
// when enabled in the settings taken at the start of the shut-down (an
// empty log has none), removed when not. Lines that cannot be written keep
// the window open with a question, asked here, after the log-off: nothing
// can change the logs any more, so the lines it counts are all there are.
// After a signal nobody may be there to answer: they are logged as lost.
async function writeExitLogs(config: Config, request: CloseRequest): Promise<void> {
  if (request.signal === undefined) {
    await writeExitLogFiles(config, exitLogContext, logFiles, unwrittenLogQuestions);
  } else {
    await writeExitLogFiles(config, exitLogContext, logFiles, undefined, `closing after ${request.signal}`);
  }
}

// The answer to the window's close request: the shut-down, once the
// prepared texts are answered for (the window may stay open then).
async function onCloseRequested(request: CloseRequest): Promise<void> {
  if (finalizing) return;
  if (await closeGuard.mayClose(request)) await finalize(request);
}

// The shut-down; the window closes whatever failed, and a second request
// while this runs changes nothing.
async function finalize(request: CloseRequest): Promise<void> {
  if (finalizing) return;
  finalizing = true;
  Log.i("finalize begins.");
  await guarded("finalize: HTTP server", stopHttpServer);
  const config = ConfigManager.get();
  await guarded("finalize: log-off", disconnectNetwork);
  await guarded("finalize: subscriptions", () => {
    unlistenReceived?.();
    unlistenNicState?.();
    unlistenCloseRequested?.();
  });
  await guarded("finalize: exit logs", () => writeExitLogs(config, request));
  Log.i("finalize finished.");
  await guarded("finalize: closing the window", () => ExApi.closeWindow());
}

wireModules(logFiles);
// From the first moment: a link dropped while the page starts would end it.
guardDrops(window);
document.addEventListener("DOMContentLoaded", () => {
  void onPageLoaded();
});
