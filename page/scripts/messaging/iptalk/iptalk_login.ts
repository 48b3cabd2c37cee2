// IPtalk log-in requests (port 6722): the own request by broadcast, and the
// requests of IPtalk members of the own group, which are listed and answered.
import { AppConst } from "../../frame/app_const";
import { ConfigUtil } from "../../frame/config_util";
import { makeErrorResult, type OpResult } from "../../frame/result";
import type { ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { answerIptalk, iptalkMember, iptalkPeers, sendIptalk, warnIptalk } from "./iptalk_peers";
import { IptalkResponse } from "./iptalk_response";
import { bytesLeftBeside, fitHeadToBytes } from "./iptalk_text";
import { IptalkWords } from "./iptalk_words";
import { NativeConst } from "../net/native_const";
import type { SessionConfig } from "../net/session_config";

// Address, name (any characters, commas included), "Req", group number.
const REQUEST = /^([0-9.]+),([^\r\n]*),Req,([0-9]+)$/;
const ORIGIN = "IptalkLogin.receive";

export namespace IptalkLogin {
  // "{own address},{own name},Req,{group number}" to the card's broadcast
  // address, whether or not any IPtalk member is known.
  export function send(config: SessionConfig): Promise<OpResult<null>> {
    const group = ConfigUtil.getGroupNumber(config.group);
    if (group === undefined) {
      return Promise.resolve(
        makeErrorResult({
          origin: "IptalkLogin.send",
          category: AppConst.ERRORKIND_INVALID_INPUT,
          message: `invalid group [${config.group}]`,
        }),
      );
    }
    const ip = config.nic.ip;
    const tail = `${IptalkWords.LOGIN_REQUEST},${group}`;
    const name = fitHeadToBytes(config.userName, bytesLeftBeside(`${ip},,${tail}`));
    return sendIptalk(IptalkConst.PORT0_IPTALK_LOGIN, [config.nic.broadcast], `${ip},${name},${tail}`);
  }

  // The address written in the request is not used: the datagram's sender is.
  export async function receive(packet: ReceivedRecord, config: SessionConfig): Promise<void> {
    const m = REQUEST.exec(packet.message);
    if (m === null) {
      warnIptalk(ORIGIN, AppConst.ERRORKIND_INVALID_DATA, "illegal format", packet.message, packet.sender_ip);
      return;
    }
    const number = Number(m[3]);
    if (!(number >= 1 && number <= AppConst.N_GROUPS)) {
      warnIptalk(ORIGIN, AppConst.ERRORKIND_INVALID_DATA, "illegal group number", packet.message, packet.sender_ip);
      return;
    }
    const group = ConfigUtil.getGroupLetter(number);
    if (group !== config.group) return;
    iptalkPeers().monitor.update(iptalkMember(packet, { name: m[2]!, group }), NativeConst.TYPE_LOGIN);
    await answerIptalk(
      "answer",
      packet.sender_ip,
      IptalkResponse.makeResponseOk(config.nic.ip, packet.sender_ip, config.userName),
    );
  }
}
