// Entry point of the page: start-up when the markup is complete, shut-down
// when the window is asked to close.
import { AppConst, type PaneName } from "../scripts/frame/app_const";
import { ConfigManager } from "../scripts/frame/config_manager";
import { type Config } from "../scripts/frame/config";
import { DomUtil } from "../scripts/frame/dom_util";
import { ExApi, type ReceivedPacket, type RectangleChange } from "../scripts/frame/ex_api";
import { L10n } from "../scripts/frame/l10n";
import { Log } from "../scripts/frame/log";
import { PaneManager } from "../scripts/frame/pane_manager";
import { PaneMain } from "../scripts/display/pane_main";
import { useIptalkPeers } from "../scripts/messaging/iptalk_peers";
import { NetManager } from "../scripts/messaging/net_manager";
import { PaneChat } from "../scripts/messaging/pane_chat";
import { PaneMonitor } from "../scripts/messaging/pane_monitor";

let launchTime = new Date();
let unlistenReceived: (() => void) | null = null;
let unlistenCloseRequested: (() => void) | null = null;
let finalizing = false;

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

function suppress(event: Event): void {
  event.preventDefault();
  event.stopImmediatePropagation();
}

async function toggleFullscreen(): Promise<void> {
  if (await ExApi.isFullscreen()) await ExApi.unsetFullscreen();
  else await ExApi.setFullscreen();
}

// Runs after the focused element's own handlers (bubbling to the document).
function onGlobalKeyDown(event: KeyboardEvent): void {
  if (DomUtil.isCommandOrControlPressed(event)) {
    const key = event.key.toLowerCase();
    const pane = FOCUS_KEYS[key];
    if (pane !== undefined) {
      suppress(event);
      PaneManager.getPane(pane).focus();
    } else if (key === "o") {
      suppress(event);
      void ConfigManager.openAndLoadConfig();
    } else if (key === "s") {
      suppress(event);
      void ConfigManager.saveConfig();
    } else if (key === "a" || key === "l" || key === "y") {
      // Select-all of the PFT monitor, the login dialog and the settings
      // dialog arrive with their panes and dialogs.
      suppress(event);
    }
  }
  const fkey = DomUtil.getFKeyNumberByKeyCode(event.keyCode);
  if (fkey === 5) {
    suppress(event);
  } else if (fkey === 11) {
    suppress(event);
    void toggleFullscreen();
  }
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
  // The own datagrams come back by broadcast.
  if (packet.sender_ip === NetManager.getIpAddress()) return;
  await NetManager.handleReceived({ ...packet, timestamp: Date.now() });
}

function installGlobalHandlers(): void {
  for (const input of Array.from(document.querySelectorAll<HTMLInputElement>("input.keep-on-blur"))) {
    DomUtil.keepDisplayAreaOnBlur(input);
  }
  window.addEventListener("error", (event) => {
    const type = event.error?.constructor?.name ?? typeof event.error;
    Log.e(
      `Unspecified Error (${type}) : ${event.message} (in file ${event.filename}, line ${event.lineno}, col ${event.colno})`,
    );
  });
  window.addEventListener("unhandledrejection", (event) => {
    Log.e(`Unspecified Asynchronous Error [${String(event.reason)}]`);
  });
  document.addEventListener("keydown", onGlobalKeyDown);
  for (const button of Array.from(document.getElementsByClassName("titlebar-config-button"))) {
    (button as HTMLElement).style.cursor = "default";
  }
}

// The messaging modules reach the display and the frame through these.
function wireMessaging(): void {
  useIptalkPeers({
    monitor: PaneMonitor,
    main: { noticeMainMessages: (records) => PaneMain.noticeMainMessages(records) },
    chat: PaneChat,
    trySendMessage: (transmits) => ExApi.trySendMessage(transmits),
    now: () => Date.now(),
  });
  PaneChat.setLoginTimestampSource(() => NetManager.getLoginTimestamp());
  PaneManager.setLoginTextSource(() => NetManager.getChannelGroupNameText());
}

async function onPageLoaded(): Promise<void> {
  launchTime = new Date();
  wireMessaging();
  unlistenReceived = ExApi.listenReceived(onReceived);
  unlistenCloseRequested = ExApi.listenCloseRequested(finalize);

  const manager = PaneManager.obj();
  const app = await manager.getApplicationTitle();
  const version = await manager.getApplicationVersion();
  Log.i(`${app} version ${version} launches on ${DomUtil.getPlatformString()}`);

  await ConfigManager.initialize();

  const configuredLocale = ConfigManager.get().misc_locale;
  const locale = configuredLocale !== "" ? configuredLocale : ConfigManager.getBrowserLocale();
  Log.i(`locale : ${locale}`);
  L10n.setLocale(locale);

  await manager.updateTitlebar();

  Log.i("enumerateFonts : invoke font enumeration...");
  const fonts = await ExApi.enumerateFonts();
  Log.i(`Fonts enumeration : ${fonts.length} fonts found.`);
  ConfigManager.setFontFamilies(fonts);

  installGlobalHandlers();
  await ExApi.setProcedureOnChangeRectangle(onWindowRectangleChange);

  PaneMain.obj().start();
  PaneMonitor.obj().start();
  await ConfigManager.configToWindow();
  manager.setPanesManipulatable();
  // The choice of the network (offline, immediate login or the login
  // dialog) comes here once the network manager exists.
  PaneManager.getPane(AppConst.PANE_NAME_INPUT).focus();
  document.body.dataset.started = "true";
}

// ---- shut-down steps, in their order ----

async function stopHttpServer(): Promise<void> {
  // Stops the built-in HTTP server when it runs (arrives with the server).
}

async function disconnectNetwork(): Promise<void> {
  // Logs off from both protocols, stops the heartbeat, unbinds the sockets
  // and clears the member list (arrives with the network manager).
}

async function writeExitLogs(config: Config, launchedAt: Date): Promise<void> {
  // Writes the display and chat logs when enabled and not empty, each
  // guarded on its own (arrives with the log pane).
  void config;
  void launchedAt;
}

async function finalize(): Promise<void> {
  if (finalizing) return;
  finalizing = true;
  try {
    Log.i("finalize begins.");
    await stopHttpServer();
    const config = ConfigManager.get();
    await disconnectNetwork();
    unlistenReceived?.();
    unlistenCloseRequested?.();
    await writeExitLogs(config, launchTime);
    Log.i("finalize finished.");
  } catch (e) {
    // The window closes whatever failed: the user asked for it.
    Log.e(`finalize failed : ${String(e)}`);
  } finally {
    await ExApi.closeWindow();
  }
}

document.addEventListener("DOMContentLoaded", () => {
  void onPageLoaded();
});
