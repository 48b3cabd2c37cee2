// IPtalk undo and erase (port 6723): "undo" takes back the last caption,
// "cls" erases the display.
import type { OpResult } from "../../frame/result";
import { EstimateData, type ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { iptalkMember, iptalkPeers, sendToIptalkMembers } from "./iptalk_peers";
import { IptalkWords } from "./iptalk_words";
import { NativeConst } from "../net/native_const";
import type { SessionConfig } from "../net/session_config";

const TYPE_OF_TEXT: ReadonlyMap<string, string> = new Map([
  [IptalkWords.UNDO, NativeConst.TYPE_UNDO],
  [IptalkWords.ERASE, NativeConst.TYPE_ERASE],
]);

export namespace IptalkUndoErase {
  export function sendUndo(): Promise<OpResult<null>> {
    return sendToIptalkMembers(IptalkConst.PORT0_IPTALK_UNDO_ERASE, IptalkWords.UNDO);
  }

  export function sendErase(): Promise<OpResult<null>> {
    return sendToIptalkMembers(IptalkConst.PORT0_IPTALK_UNDO_ERASE, IptalkWords.ERASE);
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
