// Hands every module the collaborators it reaches at run time: each seam
// that a module owns is set here. Runs once, before anything else of the
// page.
import { ConfigManager } from "../scripts/frame/config_manager";
import { ContextMenu } from "../scripts/frame/context_menu";
import { DialogConfig } from "../scripts/frame/dialog_config";
import { DomUtil } from "../scripts/frame/dom_util";
import { ExApi } from "../scripts/frame/ex_api";
import { installHostDispatcher } from "../scripts/frame/host";
import { L10n } from "../scripts/frame/l10n";
import { paneFrame } from "../scripts/frame/pane";
import { PaneManager } from "../scripts/frame/pane_manager";
import type { SessionLogFile } from "../scripts/frame/session_log";
import { HttpServerManager } from "../scripts/display/http_server_manager";
import { PaneLog } from "../scripts/display/pane_log";
import { PaneMain } from "../scripts/display/pane_main";
import { ZoomManager } from "../scripts/display/zoom_manager";
import { CardNotice } from "../scripts/messaging/panes/card_notice";
import { DialogLogin } from "../scripts/messaging/panes/dialog_login";
import { iptalkSeam } from "../scripts/messaging/iptalk/iptalk_peers";
import type { MainDisplay } from "../scripts/messaging/net/main_display";
import { LoginManager } from "../scripts/messaging/panes/login_manager";
import { NetManager } from "../scripts/messaging/team/net_manager";
import { PaneChat } from "../scripts/messaging/panes/pane_chat";
import { PaneInput } from "../scripts/messaging/panes/pane_input";
import { PaneMonitor } from "../scripts/messaging/panes/pane_monitor";
import { TavuroManager } from "../scripts/messaging/native/tavuro_manager";

// The display and chat logs on disk, which the log pane and the chat read.
export interface WiredLogFiles {
  display: SessionLogFile;
  chat: SessionLogFile;
}

export function wireModules(logFiles: WiredLogFiles): void {
  const noticeZoomError = (message: string) =>
    PaneChat.noticeSystemMessage(`${L10n.t("Zoom error", "Config|Misc")} ${message}`);
  // The main display as both protocols and the network manager reach it.
  const mainDisplay: MainDisplay = {
    noticeMainMessages: (records) => PaneMain.noticeMainMessages(records),
    getComplements: (n) => PaneMain.getComplements(n),
    isParagraphOpen: () => PaneMain.isParagraphOpen(),
  };
  installHostDispatcher();
  paneFrame.set(PaneManager.frame);
  ConfigManager.screen.set(PaneManager);
  PaneMain.peers.set({
    loginTimestamp: () => NetManager.getLoginTimestamp(),
    isAllNewline: () => ConfigManager.getValue("main_all_newline"),
    updateHttp: (paragraphs) => HttpServerManager.update(paragraphs),
    addZoomMain: (message, place) => ZoomManager.addMain(message, place),
    addZoomGross: (lines, place) => ZoomManager.addGross(lines, place),
    noticeZoomError,
  });
  ZoomManager.failureNotice.set(noticeZoomError);
  HttpServerManager.peers.set({
    getLastContent: () => PaneMain.getLastContent(),
    getNics: () => DialogLogin.getNics(),
  });
  PaneChat.peers.set({
    loginTimestamp: () => NetManager.getLoginTimestamp(),
    trySendChat: (text) => NetManager.trySendChat(text),
  });
  TavuroManager.peers.set({
    monitor: PaneMonitor,
    main: mainDisplay,
    chat: PaneChat,
    getCurrentInput: () => PaneInput.getCurrentInput(),
    trySendMessage: (transmits) => ExApi.trySendMessage(transmits),
    now: () => Date.now(),
  });
  iptalkSeam.set({
    monitor: PaneMonitor,
    main: mainDisplay,
    chat: PaneChat,
    trySendMessage: (transmits) => ExApi.trySendMessage(transmits),
    now: () => Date.now(),
  });
  NetManager.panes.set({ clearMembers: () => PaneMonitor.clear(), chat: PaneChat });
  NetManager.main.set(mainDisplay);
  PaneInput.peers.set({ undoLastMessage: (flag) => PaneMain.undoLastMessage(flag) });
  PaneManager.loginText.set(() => NetManager.getChannelGroupNameText() + CardNotice.titleText());
  // The web view's own clipboard asks the user before each paste of another
  // program's text; the desktop's, through the host, does not.
  DomUtil.clipboard.set({ writeText: ExApi.writeClipboardText, readText: ExApi.readClipboardText });
  ContextMenu.peers.set({
    showSettings: (paneName) => DialogConfig.showDialog(paneName),
    moveMonitorRowUp: () => PaneMonitor.moveRowUpByContextMenu(),
    moveMonitorRowDown: () => PaneMonitor.moveRowDownByContextMenu(),
    mainPane: {
      hideTitleBar: () => PaneMain.obj().hideTitleBar(),
      showTitleBar: () => PaneMain.obj().showTitleBar(),
      expandScrollView: () => PaneMain.obj().expandScrollView(),
      restoreScrollView: () => PaneMain.obj().restoreScrollView(),
    },
  });
  DialogConfig.peers.set({
    invokeLoginDialog: () => LoginManager.invokeLoginDialog(),
    showLog: () => PaneLog.obj().show(),
    hideLog: () => PaneLog.obj().hide(),
    closed: () => PaneManager.focusLastPane(),
  });
  PaneLog.logFile.set(logFiles.display);
  PaneChat.logFile.set(logFiles.chat);
}
