// IPtalk undo and erase (port 6723): "undo" takes back the last caption,
// "cls" erases the display.
import type { OpResult } from "../../frame/result";
import { EstimateData, type ReceivedRecord } from "../native/estimate_data";
import { IptalkConst } from "./iptalk_const";
import { iptalkMember, iptalkPeers, sendToIptalkMembers } from "./iptalk_peers";
import { NativeConst } from "../native/native_const";
import type { SessionConfig } from "../native/session_config";

const TYPE_OF_TEXT: ReadonlyMap<string, string> = new Map([
  [IptalkConst.UNDO, NativeConst.TYPE_UNDO],
  [IptalkConst.ERASE, NativeConst.TYPE_ERASE],
]);

export namespace IptalkUndoErase {
  export function sendUndo(): Promise<OpResult<null>> {
    return sendToIptalkMembers(IptalkConst.PORT0_IPTALK_UNDO_ERASE, IptalkConst.UNDO);
  }

  export function sendErase(): Promise<OpResult<null>> {
    return sendToIptalkMembers(IptalkConst.PORT0_IPTALK_UNDO_ERASE, IptalkConst.ERASE);
  }

  // Any other text is ignored without a word.
  export async function receive(packet: ReceivedRecord, config: SessionConfig): Promise<void> {
    const type = TYPE_OF_TEXT.get(packet.message);
    if (type === undefined) return;
    const peers = iptalkPeers();
    peers.monitor.update(iptalkMember(packet), type);
    peers.main.noticeMainMessages([EstimateData.makeDataForEstimateIptalk(packet, config, type)]);
  }
}
