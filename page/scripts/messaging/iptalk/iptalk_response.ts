// IPtalk log-in answers (port 6718): the answer to a request, and the probe
// and its answer.
import { AppConst } from "../../frame/app_const";
import type { OpResult } from "../../frame/result";
import type { ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { answerIptalk, iptalkMember, iptalkPeers, sendIptalk, warnIptalk } from "./iptalk_peers";
import { bytesLeftBeside, fitHeadToBytes } from "./iptalk_text";
import { IptalkWords } from "./iptalk_words";
import { NativeConst } from "../net/native_const";
import type { SessionConfig } from "../net/session_config";

// Own address, requester address, name (any characters, commas included),
// and a closing word of letters.
const ANSWER = /^([0-9.]+),([0-9.]+),([^\r\n]*),([A-Za-z]+)$/;
const ORIGIN = "IptalkResponse.receive";

export namespace IptalkResponse {
  // "{own address},{requester address},{own name},Ans"; a name too long for
  // one datagram is cut.
  export function makeResponseOk(ownAddress: string, requester: string, ownName: string): string {
    const fixed = `${ownAddress},${requester},,${IptalkWords.LOGIN_ANSWER}`;
    const name = fitHeadToBytes(ownName, bytesLeftBeside(fixed));
    return `${ownAddress},${requester},${name},${IptalkWords.LOGIN_ANSWER}`;
  }

  export function send(address: string, text: string): Promise<OpResult<null>> {
    return sendIptalk(IptalkConst.PORT0_IPTALK_RESPONSE, [address], text);
  }

  export async function receive(packet: ReceivedRecord, _config: SessionConfig): Promise<void> {
    const text = packet.message;
    if (text === IptalkWords.PROBE) {
      await answerIptalk("probe", packet.sender_ip, IptalkWords.PROBE_ANSWER);
      return;
    }
    const m = ANSWER.exec(text);
    if (m === null) {
      warnIptalk(ORIGIN, AppConst.ERRORKIND_INVALID_DATA, "illegal format", text, packet.sender_ip);
      return;
    }
    const name = m[3]!;
    if (m[4] === IptalkWords.LOGIN_GROUP_FULL) {
      warnIptalk(
        ORIGIN,
        AppConst.ERRORKIND_IPTALK_GROUP_FULL,
        `Warning: full member said by ${name}`,
        undefined,
        packet.sender_ip,
      );
    }
    iptalkPeers().monitor.update(iptalkMember(packet, { name }), NativeConst.TYPE_RESPONSE);
  }
}
