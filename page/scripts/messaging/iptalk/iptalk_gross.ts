// IPtalk gross items (port 6713): a block of lines, one datagram per line,
// closed by the end mark.
import { AppConst } from "../../frame/app_const";
import type { OpResult } from "../../frame/result";
import { EstimateData, type ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { IptalkFragmentBuffer } from "./iptalk_fragment_buffer";
import { iptalkMember, iptalkPeers, sendEachToIptalkMembers } from "./iptalk_peers";
import { splitToBytes } from "./iptalk_text";
import { NativeConst } from "../net/native_const";
import type { SessionConfig } from "../net/session_config";

const buffer = new IptalkFragmentBuffer(() => iptalkPeers().now());

export namespace IptalkGross {
  // Each line in turn ("$null$" for an empty one; a line too long for one
  // datagram as several lines), then the end mark.
  export function send(lines: readonly string[]): Promise<OpResult<null>> {
    const texts = lines.flatMap((line) =>
      line === "" ? [AppConst.IPTALK_GROSS_EMPTY] : splitToBytes(line, AppConst.ETHERNET_UDP_MAX_LENGTH),
    );
    texts.push(AppConst.GROSS_END_INDICATOR);
    return sendEachToIptalkMembers(IptalkConst.PORT0_IPTALK_GROSS, texts);
  }

  export async function receive(packet: ReceivedRecord, config: SessionConfig): Promise<void> {
    const peers = iptalkPeers();
    const sender = packet.sender_ip;
    peers.monitor.update(iptalkMember(packet), NativeConst.TYPE_DISPLAY);
    switch (packet.message) {
      case AppConst.GROSS_END_INDICATOR: {
        const text = buffer.getText(sender);
        buffer.remove(sender);
        if (text !== undefined) {
          peers.main.noticeMainMessages([
            EstimateData.makeDataForEstimateIptalk({ ...packet, message: text }, config, NativeConst.TYPE_GROSS),
          ]);
        }
        return;
      }
      case AppConst.IPTALK_GROSS_REWRITE_NOTIFY:
        buffer.remove(sender);
        return;
      case AppConst.IPTALK_GROSS_EMPTY:
        buffer.add(sender, "");
        return;
      default:
        buffer.add(sender, packet.message);
    }
  }
}
