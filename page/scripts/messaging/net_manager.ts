// The page's entry to the network, as far as the captions need it today:
// the log-in state, binding a channel, the heartbeat and the dispatch of
// received datagrams. Log-in and log-off messages, disconnecting, the IPtalk
// handlers and the operators' sends come with the rest of the network manager.
import { ConfigManager } from "../frame/config_manager";
import { Log } from "../frame/log";
import { makeErrorResult, makeValueResult, type OpResult } from "../frame/result";
import { PaneManager } from "../frame/pane_manager";
import type { ReceivedRecord } from "./estimate_data";
import { NativeConst } from "./native_const";
import { PaneMonitor } from "./pane_monitor";
import { PortBinder } from "./port_binder";
import { SessionConfig } from "./session_config";
import { TavuroManager } from "./tavuro_manager";

interface BoundState {
  config: SessionConfig;
  loginTimestamp: number;
  hbInterval: ReturnType<typeof setInterval>;
}

type ReceivedHandler = (packet: ReceivedRecord, config: SessionConfig) => Promise<void>;

// Looked up when a datagram arrives, so that the handlers' modules may import
// this one.
const receivedHandlers = new Map<number, ReceivedHandler>([
  [NativeConst.PORT0_TAVURO, (packet, config) => TavuroManager.receive(packet, config)],
]);

export class NetManager {
  private static bound: BoundState | undefined;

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
  static getState(): { config: SessionConfig; loginTimestamp: number } {
    const b = NetManager.bound;
    return b === undefined
      ? { config: SessionConfig.makeOfflineConfig(), loginTimestamp: 0 }
      : { config: b.config, loginTimestamp: b.loginTimestamp };
  }

  static async tryBind(config: SessionConfig): Promise<OpResult<null>> {
    Log.i(`NetManager::tryBind begins. parameter=${JSON.stringify(config)}`);
    if (NetManager.bound !== undefined) {
      Log.e("NetManager::tryBind called while already bound!");
      return makeErrorResult({ origin: "tryBind", category: "AlreadyExists", message: "already bound!" });
    }
    const error = await PortBinder.doTryBindNetwork(config.nic.ip ?? "", PortBinder.makePortInfoArray(config.channel));
    if (error !== undefined) {
      Log.e(`NetManager::tryBind failed. message=${JSON.stringify(error)}`);
      return makeErrorResult(error);
    }
    NetManager.bound = {
      config,
      loginTimestamp: Date.now(),
      hbInterval: setInterval(() => void NetManager.tryHB(), NativeConst.TAVURO_HB_INTERVAL),
    };
    ConfigManager.updateByObject({
      comm_name: config.userName,
      comm_nic: config.nic.nic_name,
      comm_channel: config.channel,
      comm_group: config.group,
    });
    PaneMonitor.clear();
    Log.i("NetManager::tryBind success");
    await PaneManager.obj().updateTitlebar();
    return makeValueResult(null);
  }

  static async tryHB(): Promise<OpResult<null>> {
    const b = NetManager.bound;
    if (b === undefined) return makeValueResult(null);
    const result = await TavuroManager.sendHeartbeat(b.config);
    if (result.error !== undefined) Log.e(`Failed in NetManager.tryHB. message:${JSON.stringify(result.error)}`);
    return result;
  }

  // Hands a received datagram to the handler of its conntype; nothing while
  // unbound.
  static async handleReceived(packet: ReceivedRecord): Promise<void> {
    const b = NetManager.bound;
    if (b === undefined) return;
    const handler = receivedHandlers.get(packet.conntype);
    if (handler === undefined) {
      Log.e(`origin:NetManager.handleReceived, category:NotFound, message:conntype ${packet.conntype} not found.`);
      return;
    }
    await handler(packet, b.config);
  }
}
