// IPtalk log-off (port 6724): the own log-off to each IPtalk member, and a
// member's, which removes it from the list whatever its text.
import type { OpResult } from "../../frame/result";
import type { ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { iptalkPeers, sendToIptalkMembers } from "./iptalk_peers";
import { bytesLeftBeside, fitHeadToBytes } from "./iptalk_text";
import { IptalkWords } from "./iptalk_words";
import type { SessionConfig } from "../net/session_config";

export namespace IptalkLogoff {
  // "{own address},{own name},離脱".
  export function send(config: SessionConfig): Promise<OpResult<null>> {
    const ip = config.nic.ip;
    const name = fitHeadToBytes(config.userName, bytesLeftBeside(`${ip},,${IptalkWords.LOGOFF_WORD}`));
    return sendToIptalkMembers(IptalkConst.PORT0_IPTALK_LOGOFF, `${ip},${name},${IptalkWords.LOGOFF_WORD}`);
  }

  export async function receive(packet: ReceivedRecord): Promise<void> {
    iptalkPeers().monitor.remove(packet.sender_ip);
  }
}
