// The page's one entry to the network: the log-in state, binding and
// unbinding a channel, log-in, log-off and the heartbeat, the dispatch of
// received datagrams to the native and IPtalk receivers, the operators'
// sends to both protocols, and the login texts of the window title.
import type { Config } from "../../frame/config";
import { ConfigManager } from "../../frame/config_manager";
import { ExApi, type PortInfo, type SettingsConnection } from "../../frame/ex_api";
import { L10n } from "../../frame/l10n";
import { Log } from "../../frame/log";
import { PaneManager } from "../../frame/pane_manager";
import { makeErrorResult, makeErrorResultFromText, makeValueResult, type OpResult } from "../../frame/result";
import { seam } from "../../frame/seam";
import { Util } from "../../frame/util";
import { IptalkChat } from "../iptalk/iptalk_chat";
import { IptalkDisplay } from "../iptalk/iptalk_display";
import { IptalkGross } from "../iptalk/iptalk_gross";
import { IptalkLogin } from "../iptalk/iptalk_login";
import { IptalkLogoff } from "../iptalk/iptalk_logoff";
import { IptalkMonitor } from "../iptalk/iptalk_monitor";
import { forgetIptalkAnswers } from "../iptalk/iptalk_peers";
import { IptalkPftMonitor } from "../iptalk/iptalk_pft_monitor";
import { IptalkResponse } from "../iptalk/iptalk_response";
import { IptalkUndoErase } from "../iptalk/iptalk_undo_erase";
import { splitChatBody, splitDisplayBody, splitGrossBody } from "../native/native_datagram";
import { PftMonitorLink, type PftMonitorRecord } from "../native/pft_monitor_link";
import { TavuroManager } from "../native/tavuro_manager";
import { EstimateData, type ReceivedHandler, type ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import type { MainDisplay } from "../net/main_display";
import { NativeConst } from "../net/native_const";
import { PortBinder } from "../net/port_binder";
import { SessionConfig } from "../net/session_config";

// Everything the network manager calls outside the two protocols.
export interface NetPeers {
  tryBindNetwork(conn: SettingsConnection, ports: PortInfo[]): Promise<void>;
  // Rejects with the host's text.
  tryUnbindNetwork(): Promise<void>;
  getConfig(): Config;
  updateConfig(values: Partial<Config>): void;
  updateTitlebar(): Promise<void>;
  showPftView(record: PftMonitorRecord): void;
}

// What the network manager reaches in the panes, a higher layer: the
// member monitor emptied at each bind and log-off, and where the own chat
// records go.
export interface NetPanes {
  clearMembers(): void;
  chat: { noticeChatMessage(record: EstimateData): unknown };
}

const peers = seam<NetPeers>("NetManager.peers", {
  initial: {
    tryBindNetwork: (conn, ports) => ExApi.tryBindNetwork(conn, ports),
    tryUnbindNetwork: () => ExApi.tryUnbindNetwork(),
    getConfig: () => ConfigManager.get(),
    updateConfig: (values) => void ConfigManager.updateByObject(values),
    updateTitlebar: () => PaneManager.obj().updateTitlebar(),
    showPftView: (record) => PftMonitorLink.update(record),
  },
});
const panes = seam<NetPanes>("NetManager.panes");
// Until the page hands the main display over, an own caption fails loudly
// instead of going nowhere.
const mainDisplay = seam<MainDisplay>("NetManager.main");

interface BoundState {
  config: SessionConfig;
  loginTimestamp: number;
  hbInterval: ReturnType<typeof setInterval> | undefined;
  // While the log-off goes out: nothing received is handled any more, so
  // that no answer follows the F and announces the member again.
  leaving?: boolean;
}

// The receiver of each conntype: the native port's and the ten IPtalk
// ports'.
const receivedHandlers = new Map<number, ReceivedHandler>([
  [NativeConst.PORT0_TAVURO, (packet, config) => TavuroManager.receive(packet, config)],
  [IptalkConst.PORT0_IPTALK_LOGIN, (packet, config) => IptalkLogin.receive(packet, config)],
  [IptalkConst.PORT0_IPTALK_LOGOFF, (packet) => IptalkLogoff.receive(packet)],
  [IptalkConst.PORT0_IPTALK_RESPONSE, (packet, config) => IptalkResponse.receive(packet, config)],
  [IptalkConst.PORT0_IPTALK_DISPLAY, (packet, config) => IptalkDisplay.receive(packet, config)],
  [IptalkConst.PORT0_IPTALK_UNDO_ERASE, (packet, config) => IptalkUndoErase.receive(packet, config)],
  [IptalkConst.PORT0_IPTALK_GROSS, (packet, config) => IptalkGross.receive(packet, config)],
  [IptalkConst.PORT0_IPTALK_MONITOR, (packet) => IptalkMonitor.receive(packet)],
  [IptalkConst.PORT0_IPTALK_CHAT, (packet, config) => IptalkChat.receive(packet, config)],
  [IptalkConst.PORT0_IPTALK_PFT_ABOVE, (packet) => IptalkPftMonitor.receiveAbove(packet)],
  [IptalkConst.PORT0_IPTALK_PFT_BELOW, (packet) => IptalkPftMonitor.receiveBelow(packet)],
]);

const LOGIN_NATIVE_DELAY = 300;

const SUCCESS: OpResult<null> = makeValueResult(null);

type Send = () => Promise<OpResult<null>>;

// Logs the failed IPtalk send, then the failed native one; the result is the
// native error if there is one, else the IPtalk error, else success.
function combine(operation: string, native: OpResult<null>, iptalk: OpResult<null>): OpResult<null> {
  if (iptalk.error !== undefined) {
    Log.e(`Failed in NetManager.${operation}/IPtalk. message:${JSON.stringify(iptalk.error)}`);
  }
  if (native.error !== undefined) {
    Log.e(`Failed in NetManager.${operation}/tavuro. message:${JSON.stringify(native.error)}`);
  }
  return native.error !== undefined ? native : iptalk.error !== undefined ? iptalk : SUCCESS;
}

// Both sends begun, the native one first, before either is waited for.
export async function sendTogether(operation: string, native: Send, iptalk: Send): Promise<OpResult<null>> {
  const nativeSent = native();
  const iptalkSent = iptalk();
  return combine(operation, await nativeSent, await iptalkSent);
}

// The native send waited for before the IPtalk one begins.
export async function sendOneAfterTheOther(operation: string, native: Send, iptalk: Send): Promise<OpResult<null>> {
  const nativeResult = await native();
  return combine(operation, nativeResult, await iptalk());
}

// The IPtalk announcement, waited for, then the native one, each failure
// logged as it comes; the result is the native error if there is one, else
// the IPtalk error, else success.
async function announce(what: string, iptalk: Send, native: Send): Promise<OpResult<null>> {
  const logFailure = (protocol: string, result: OpResult<null>) => {
    if (result.error !== undefined) {
      Log.e(`Failed in NetManager.${what} as ${protocol}. message:${JSON.stringify(result.error)}`);
    }
  };
  const iptalkResult = await iptalk();
  logFailure("IPtalk", iptalkResult);
  const nativeResult = await native();
  logFailure("tavuro", nativeResult);
  return nativeResult.error !== undefined ? nativeResult : iptalkResult;
}

// Enters one own display record per piece, builds each piece's datagram
// right after its record, and while bound sends them all at once, started
// together with the IPtalk half.
function sendOwnDisplay(
  operation: string,
  type: string,
  bodies: readonly string[],
  iptalk: Send,
): Promise<OpResult<null>> {
  const { config } = NetManager.getState();
  const t = TavuroManager.takeSendTime(bodies.length);
  const texts = bodies.map((body, i) => {
    const own = EstimateData.makeDataForEstimateOnSend(body, config, t + i, type, NativeConst.FLAG_NORMAL);
    mainDisplay.get().noticeMainMessages([own]);
    return TavuroManager.makeDisplayMessage(type, config, body, t + i);
  });
  if (!NetManager.isBound()) return Promise.resolve(SUCCESS);
  return sendTogether(operation, () => TavuroManager.sendNativeSeries(config, texts), iptalk);
}

export class NetManager {
  private static bound: BoundState | undefined;

  // What the network manager calls outside the two protocols (tests give
  // their own), and the main display (the page's composition root).
  static readonly peers = peers;
  static readonly panes = panes;
  static readonly main = mainDisplay;

  static isBound(): boolean {
    return NetManager.bound !== undefined;
  }

  // ms since the epoch of the last successful bind; undefined while unbound.
  static getLoginTimestamp(): number | undefined {
    return NetManager.bound?.loginTimestamp;
  }

  static getIpAddress(): string | undefined {
    return NetManager.bound?.config.nic.ip;
  }

  // The log-in in use: the offline one while unbound.
  static getState(): { config: SessionConfig; loginTimestamp: number; hbInterval: unknown } {
    const b = NetManager.bound;
    return b === undefined
      ? { config: SessionConfig.makeOfflineConfig(), loginTimestamp: 0, hbInterval: Number.MAX_SAFE_INTEGER }
      : { config: b.config, loginTimestamp: b.loginTimestamp, hbInterval: b.hbInterval };
  }

  // ---- the window title's login texts ----

  static getChannelText(): string {
    const b = NetManager.bound;
    return b === undefined ? "" : `${L10n.t("Channel", "Login")} [${b.config.channel + 1}]`;
  }

  static getGroupText(): string {
    const b = NetManager.bound;
    return b === undefined ? "" : `${L10n.t("Group", "Login")} [${b.config.group}]`;
  }

  static getUserNameText(): string {
    return NetManager.bound?.config.userName ?? "";
  }

  // "[taker1] Channel [3], Group [B]"; "" while unbound.
  static getChannelGroupNameText(): string {
    if (NetManager.bound === undefined) return "";
    return `[${NetManager.getUserNameText()}] ${NetManager.getChannelText()}, ${NetManager.getGroupText()}`;
  }

  // ---- binding, log-in and log-off ----

  static async tryBind(config: SessionConfig): Promise<OpResult<null>> {
    Log.i(`NetManager::tryBind begins. parameter=${JSON.stringify(config)}`);
    if (NetManager.bound !== undefined) {
      Log.e("NetManager::tryBind called while already bound!");
      return makeErrorResult({ origin: "tryBind", category: "AlreadyExists", message: "already bound!" });
    }
    const error = await PortBinder.doTryBindNetwork(
      config.nic.ip ?? "",
      PortBinder.makePortInfoArray(config.channel),
      (conn, ports) => peers.get().tryBindNetwork(conn, ports),
    );
    if (error !== undefined) {
      Log.e(`NetManager::tryBind failed. message=${JSON.stringify(error)}`);
      return makeErrorResult(error);
    }
    NetManager.bound = {
      config,
      loginTimestamp: Date.now(),
      hbInterval: setInterval(() => void NetManager.tryHB(), NativeConst.TAVURO_HB_INTERVAL),
    };
    peers.get().updateConfig({
      comm_name: config.userName,
      comm_nic: config.nic.nic_name,
      comm_channel: config.channel,
      comm_group: config.group,
    });
    panes.get().clearMembers();
    Log.i("NetManager::tryBind success");
    await peers.get().updateTitlebar();
    return SUCCESS;
  }

  // The IPtalk request, 300 ms later the native L.
  static async tryLogin(): Promise<OpResult<null>> {
    const b = NetManager.bound;
    if (b === undefined) return SUCCESS;
    return announce(
      "tryLogin / sending login",
      () => IptalkLogin.send(b.config),
      async () => {
        await Util.wait(LOGIN_NATIVE_DELAY);
        // A disconnect in the meantime leaves nothing to announce.
        return NetManager.bound === b ? TavuroManager.sendLogin(b.config) : SUCCESS;
      },
    );
  }

  // The IPtalk log-off to each IPtalk member, then the native F.
  static async tryLogoff(): Promise<OpResult<null>> {
    const b = NetManager.bound;
    if (b === undefined) return SUCCESS;
    return announce(
      "tryLogoff / sending logoff",
      () => IptalkLogoff.send(b.config),
      () => TavuroManager.sendLogoff(b.config),
    );
  }

  // Stops the heartbeat, logs off and unbinds. The heartbeat stops and
  // reception ends before the log-off goes out: a beat or an answer after
  // the F would list the member again on the others' monitors. A refused
  // unbind leaves the state bound, without heartbeat, and the member list as
  // it was.
  static async tryDisconnect(): Promise<OpResult<null>> {
    Log.i("NetManager::tryDisconnect begins.");
    const b = NetManager.bound;
    if (b === undefined) return SUCCESS;
    if (b.hbInterval !== undefined) clearInterval(b.hbInterval);
    b.hbInterval = undefined;
    b.leaving = true;
    TavuroManager.forgetResponses();
    forgetIptalkAnswers();
    await NetManager.tryLogoff();
    try {
      await peers.get().tryUnbindNetwork();
    } catch (e) {
      b.leaving = false;
      const text = typeof e === "string" ? e : String(e);
      Log.e(text);
      return makeErrorResultFromText(text);
    }
    if (NetManager.bound === b) NetManager.bound = undefined;
    panes.get().clearMembers();
    // The title no longer names a channel.
    await peers.get().updateTitlebar();
    return SUCCESS;
  }

  static async tryHB(): Promise<OpResult<null>> {
    const b = NetManager.bound;
    if (b === undefined) return SUCCESS;
    const result = await TavuroManager.sendHeartbeat(b.config);
    if (result.error !== undefined) Log.e(`Failed in NetManager.tryHB. message:${JSON.stringify(result.error)}`);
    return result;
  }

  // ---- the operators' sends ----

  static async trySendMonitor(text: string): Promise<OpResult<null>> {
    const b = NetManager.bound;
    if (b === undefined) return SUCCESS;
    return sendOneAfterTheOther(
      "trySendMonitor",
      () => TavuroManager.sendMonitor(b.config, text),
      () => IptalkMonitor.send(b.config, text),
    );
  }

  // The own editors' view goes to the PFT monitor, also while unbound.
  static async trySendPftmon(aboveLines: readonly string[], belowLines: readonly string[]): Promise<OpResult<null>> {
    peers.get().showPftView({
      name: peers.get().getConfig().comm_name,
      pftAbove: aboveLines.join("\n"),
      pftBelow: belowLines.join("\n"),
    });
    const b = NetManager.bound;
    if (b === undefined) return SUCCESS;
    return sendOneAfterTheOther(
      "trySendPftmon",
      () => TavuroManager.sendPftmon(b.config, aboveLines.join("\r\n"), belowLines.join("\r\n")),
      () => IptalkPftMonitor.sendPftmon(aboveLines, belowLines),
    );
  }

  // Each of the sends below has its local effect also while unbound (with
  // the offline log-in) and then, while bound, sends. Every own display or
  // chat record is entered before the datagram after it is built, so the
  // display records of D, G and E are among their own history items, while
  // a C never carries its own. A text too long for one datagram goes out in
  // pieces (see splitDisplayBody), one own record each, at consecutive send
  // times.

  static trySendMain(text: string, continueLine: boolean): Promise<OpResult<null>> {
    const lines = Util.toCrLf(text);
    const body = lines + (continueLine ? NativeConst.IDENT_CONTINUE_LINE : "");
    const bodies = splitDisplayBody(body, mainDisplay.get().isParagraphOpen());
    return sendOwnDisplay("trySendMain", NativeConst.TYPE_DISPLAY, bodies, () => IptalkDisplay.send(lines));
  }

  static trySendGross(lines: readonly string[]): Promise<OpResult<null>> {
    const body = Util.toCrLf(lines.join("\n"));
    return sendOwnDisplay("trySendGross", NativeConst.TYPE_GROSS, splitGrossBody(body), () => IptalkGross.send(lines));
  }

  // Announces an undo that the caller has already made on the own display.
  // A long caption goes back with one U per piece, oldest first, each
  // carrying its piece's flagged record and the one before it. A member of
  // this program takes the whole caption back on any one of them, so one
  // that lost some of the undos still ends with none of it shown, at the
  // latest when the display lists of the next datagrams reach it. IPtalk
  // members get one undo per IPtalk caption it went out as.
  static async trySendUndo(record: EstimateData): Promise<OpResult<null>> {
    const b = NetManager.bound;
    if (b === undefined) return SUCCESS;
    const undone = record.pieces ?? [record];
    const t = TavuroManager.takeSendTime(undone.length);
    const texts = undone.map((r, i) => {
      const carried = record.pieces === undefined ? [] : [r, ...undone.slice(Math.max(0, i - 1), i)];
      return TavuroManager.makeDisplayMessage(
        NativeConst.TYPE_UNDO,
        b.config,
        TavuroManager.makeUndoBody(r),
        t + i,
        carried.map((c) => c.complement),
      );
    });
    const iptalkUndos = record.pieces === undefined ? 1 : IptalkDisplay.captionsOf(record.content).length;
    return sendTogether(
      "trySendUndo",
      () => TavuroManager.sendNativeSeries(b.config, texts),
      async () => {
        let result = SUCCESS;
        for (let i = 0; i < iptalkUndos; i++) {
          const sent = await IptalkUndoErase.sendUndo();
          if (sent.error !== undefined) result = sent;
        }
        return result;
      },
    );
  }

  static async trySendErase(): Promise<OpResult<null>> {
    const { config } = NetManager.getState();
    const t = TavuroManager.takeSendTime();
    mainDisplay
      .get()
      .noticeMainMessages([
        EstimateData.makeDataForEstimateOnSend("\n", config, t, NativeConst.TYPE_ERASE, NativeConst.FLAG_NORMAL),
      ]);
    if (!NetManager.isBound()) return SUCCESS;
    return sendOneAfterTheOther(
      "trySendErase",
      () => TavuroManager.sendErase(config, t),
      () => IptalkUndoErase.sendErase(),
    );
  }

  // A chat line too long for one datagram goes out in pieces that each start
  // with the sender's name.
  static async trySendChat(text: string): Promise<OpResult<null>> {
    const { config } = NetManager.getState();
    const prefix = peers.get().getConfig().comm_name + L10n.t(" : ", "Chat");
    const bodies = splitChatBody(prefix, text);
    const t = TavuroManager.takeSendTime(bodies.length);
    const records = bodies.map((body, i) =>
      EstimateData.makeDataForEstimateOnSend(body, config, t + i, NativeConst.TYPE_CHAT, NativeConst.FLAG_NORMAL),
    );
    const last = records.pop()!;
    if (!NetManager.isBound()) {
      for (const r of [...records, last]) panes.get().chat.noticeChatMessage(r);
      return SUCCESS;
    }
    // Each piece after the first carries the one before it.
    const texts = bodies.map((body, i) => {
      if (i > 0) panes.get().chat.noticeChatMessage(records[i - 1]!);
      return TavuroManager.makeChatMessage(config, body, t + i);
    });
    return sendTogether(
      "trySendChat",
      () => TavuroManager.sendNativeSeries(config, texts),
      () => {
        // The same pieces as the native ones, each under the name.
        const sent = IptalkChat.sendPieces(bodies);
        // The own line joins the chat once both sends have begun.
        panes.get().chat.noticeChatMessage(last);
        return sent;
      },
    );
  }

  // ---- reception ----

  // Hands a received datagram to the handler of its conntype; nothing while
  // unbound or logging off, nor for the own datagrams, which come back by
  // broadcast.
  static async handleReceived(packet: ReceivedRecord): Promise<void> {
    const b = NetManager.bound;
    if (b === undefined || b.leaving === true) return;
    if (packet.sender_ip === b.config.nic.ip) return;
    const handler = receivedHandlers.get(packet.conntype);
    if (handler === undefined) {
      Log.e(`origin:NetManager.handleReceived, category:NotFound, message:conntype ${packet.conntype} not found.`);
      return;
    }
    await handler(packet, b.config);
  }
}
