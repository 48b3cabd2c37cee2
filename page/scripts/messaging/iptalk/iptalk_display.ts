// IPtalk caption lines (port 6711).
import { AppConst } from "../../frame/app_const";
import type { OpResult } from "../../frame/result";
import { EstimateData, type ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { iptalkMember, iptalkPeers, sendEachToIptalkMembers } from "./iptalk_peers";
import { splitLineToBytes, withoutNativeMarks } from "./iptalk_text";
import { NativeConst } from "../net/native_const";
import type { SessionConfig } from "../net/session_config";

export namespace IptalkDisplay {
  // The caption with CR LF line ends and without the native marks, the
  // continue mark that a caption taken back kept included; an empty one is
  // "$改行$". A caption too long for one datagram goes out as consecutive
  // captions, IPtalk's lines.
  export function send(text: string): Promise<OpResult<null>> {
    return sendEachToIptalkMembers(IptalkConst.PORT0_IPTALK_DISPLAY, captionsOf(text));
  }

  // The IPtalk captions that a caption goes out as.
  export function captionsOf(text: string): string[] {
    const caption = withoutNativeMarks(text);
    if (caption === "") return [AppConst.IPTALK_PFTMON_EMPTY];
    return splitLineToBytes(caption, AppConst.ETHERNET_UDP_MAX_LENGTH);
  }

  export async function receive(packet: ReceivedRecord, config: SessionConfig): Promise<void> {
    const peers = iptalkPeers();
    const message = packet.message === AppConst.IPTALK_PFTMON_EMPTY ? "" : packet.message;
    peers.monitor.update(iptalkMember(packet), NativeConst.TYPE_DISPLAY);
    peers.main.noticeMainMessages([
      EstimateData.makeDataForEstimateIptalk({ ...packet, message }, config, NativeConst.TYPE_DISPLAY),
    ]);
  }
}
