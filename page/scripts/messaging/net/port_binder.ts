// The eleven UDP ports of a channel and their binding through the host.
import { ExApi, type PortInfo, type SettingsConnection } from "../../frame/ex_api";
import { Log } from "../../frame/log";
import { toErrorInfo, type ErrorInfo } from "../../frame/result";
import { IptalkConst } from "./iptalk_const";
import { NativeConst } from "./native_const";

export namespace PortBinder {
  export function makeIptalkPort(base: number, channel: number): number {
    return base + channel * IptalkConst.IPTALK_PORT_INTERVAL;
  }

  // The native port first, then the IPtalk ones in their fixed order.
  export function makePortInfoArray(channel: number): PortInfo[] {
    return [
      {
        port: NativeConst.PORT0_TAVURO + channel,
        conntype: NativeConst.PORT0_TAVURO,
        encoding: NativeConst.ENCODING_TAVURO,
      },
      ...IptalkConst.PORT0_IPTALK_ALL.map((base) => ({
        port: makeIptalkPort(base, channel),
        conntype: base,
        encoding: IptalkConst.ENCODING_IPTALK,
      })),
    ];
  }

  // Undefined on success, else the host's refusal as an ErrorInfo.
  export async function doTryBindNetwork(
    ip: string,
    ports: PortInfo[],
    bind: (conn: SettingsConnection, ports: PortInfo[]) => Promise<void> = ExApi.tryBindNetwork,
  ): Promise<ErrorInfo | undefined> {
    try {
      await bind({ ip }, ports);
      return undefined;
    } catch (e) {
      const text = typeof e === "string" ? e : String(e);
      Log.e(text);
      return toErrorInfo(text);
    }
  }
}
