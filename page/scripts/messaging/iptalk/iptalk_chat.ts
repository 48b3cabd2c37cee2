// IPtalk chat (port 6727).
import { AppConst } from "../../frame/app_const";
import type { OpResult } from "../../frame/result";
import { EstimateData, type ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { iptalkPeers, sendEachToIptalkMembers } from "./iptalk_peers";
import { splitToBytes } from "./iptalk_text";
import { NativeConst } from "../net/native_const";
import type { SessionConfig } from "../net/session_config";

export namespace IptalkChat {
  // The chat text as the network manager composed it (name, separator, text);
  // one too long for one datagram goes out as consecutive pieces.
  export function send(text: string): Promise<OpResult<null>> {
    return sendPieces([text]);
  }

  // Chat lines in turn: the pieces of a long line, each already under the
  // sender's name.
  export function sendPieces(pieces: readonly string[]): Promise<OpResult<null>> {
    return sendEachToIptalkMembers(
      IptalkConst.PORT0_IPTALK_CHAT,
      pieces.flatMap((piece) => splitToBytes(piece, AppConst.ETHERNET_UDP_MAX_LENGTH)),
    );
  }

  // The member list is not touched.
  export async function receive(packet: ReceivedRecord, config: SessionConfig): Promise<void> {
    iptalkPeers().chat.noticeChatMessage(EstimateData.makeDataForEstimateIptalk(packet, config, NativeConst.TYPE_CHAT));
  }
}
