// The IPtalk protocol as the network manager reaches it, which may not
// import it (the page's wiring hands this over as NetManager.iptalk): the
// receiver of each IPtalk port and the sends that go beside the native ones.
import type { ReceivedHandler } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import type { SessionConfig } from "../net/session_config";
import { IptalkChat } from "./iptalk_chat";
import { IptalkDisplay } from "./iptalk_display";
import { IptalkGross } from "./iptalk_gross";
import { IptalkLogin } from "./iptalk_login";
import { IptalkLogoff } from "./iptalk_logoff";
import { IptalkMonitor } from "./iptalk_monitor";
import { forgetIptalkAnswers } from "./iptalk_peers";
import { IptalkPftMonitor } from "./iptalk_pft_monitor";
import { IptalkResponse } from "./iptalk_response";
import { IptalkUndoErase } from "./iptalk_undo_erase";

export const IptalkAdapters = {
  receivedHandlers: new Map<number, ReceivedHandler>([
    [IptalkConst.PORT0_IPTALK_LOGIN, (packet, config) => IptalkLogin.receive(packet, config)],
    [IptalkConst.PORT0_IPTALK_LOGOFF, (packet) => IptalkLogoff.receive(packet)],
    [IptalkConst.PORT0_IPTALK_RESPONSE, (packet, config) => IptalkResponse.receive(packet, config)],
    [IptalkConst.PORT0_IPTALK_DISPLAY, (packet, config) => IptalkDisplay.receive(packet, config)],
    [IptalkConst.PORT0_IPTALK_UNDO_ERASE, (packet, config) => IptalkUndoErase.receive(packet, config)],
    [IptalkConst.PORT0_IPTALK_GROSS, (packet, config) => IptalkGross.receive(packet, config)],
    [IptalkConst.PORT0_IPTALK_MONITOR, (packet) => IptalkMonitor.receive(packet)],
    [IptalkConst.PORT0_IPTALK_CHAT, (packet, config) => IptalkChat.receive(packet, config)],
    [IptalkConst.PORT0_IPTALK_PFT_ABOVE, (packet) => IptalkPftMonitor.receiveAbove(packet)],
    [IptalkConst.PORT0_IPTALK_PFT_BELOW, (packet) => IptalkPftMonitor.receiveBelow(packet)],
  ]),
  sendLogin: (config: SessionConfig) => IptalkLogin.send(config),
  sendLogoff: (config: SessionConfig) => IptalkLogoff.send(config),
  forgetAnswers: () => forgetIptalkAnswers(),
  sendMonitor: (config: SessionConfig, text: string) => IptalkMonitor.send(config, text),
  sendMain: (text: string) => IptalkDisplay.send(text),
  captionsOf: (text: string) => IptalkDisplay.captionsOf(text),
  sendGross: (lines: readonly string[]) => IptalkGross.send(lines),
  sendUndo: () => IptalkUndoErase.sendUndo(),
  sendErase: () => IptalkUndoErase.sendErase(),
  sendChatPieces: (pieces: readonly string[]) => IptalkChat.sendPieces(pieces),
  sendPftmon: (aboveLines: readonly string[], belowLines: readonly string[]) =>
    IptalkPftMonitor.sendPftmon(aboveLines, belowLines),
};
