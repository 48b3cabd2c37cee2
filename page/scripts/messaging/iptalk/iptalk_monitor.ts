// IPtalk current input (port 6721): what a member is typing at this moment.
import { AppConst } from "../../frame/app_const";
import type { OpResult } from "../../frame/result";
import type { ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { iptalkMember, iptalkPeers, sendToIptalkMembers, warnIptalk } from "./iptalk_peers";
import { bytesLeftBeside, fitTailToBytes } from "./iptalk_text";
import { IptalkWords } from "./iptalk_words";
import { NativeConst } from "../net/native_const";
import type { SessionConfig } from "../net/session_config";

// The sender's address, a comma and the input, on one line.
const MONITOR = /^([0-9.]+),([^\r\n]*)$/;

export namespace IptalkMonitor {
  // "{own address},{input}" with each line end written "■". An input too
  // long for one datagram keeps its end, where the typing happens.
  export function send(config: SessionConfig, text: string): Promise<OpResult<null>> {
    const prefix = `${config.nic.ip},`;
    const input = text.replace(/\r\n/g, "\n").replace(/\n/g, IptalkWords.MONITOR_LINE_END);
    return sendToIptalkMembers(
      IptalkConst.PORT0_IPTALK_MONITOR,
      prefix + fitTailToBytes(input, bytesLeftBeside(prefix)),
    );
  }

  export async function receive(packet: ReceivedRecord): Promise<void> {
    const m = MONITOR.exec(packet.message);
    if (m === null) {
      warnIptalk(
        "IptalkResponse.monitor",
        AppConst.ERRORKIND_INVALID_DATA,
        "illegal format",
        packet.message,
        packet.sender_ip,
      );
      return;
    }
    iptalkPeers().monitor.update(iptalkMember(packet, { input: m[2]! }), NativeConst.TYPE_MONITOR);
  }
}
