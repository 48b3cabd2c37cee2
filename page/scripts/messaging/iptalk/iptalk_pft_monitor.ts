// IPtalk pre-formatted text views (ports 6735 above the caret line, 6734 from
// the caret line down): "$消去$" starts a view, then one datagram per line.
import { AppConst } from "../../frame/app_const";
import type { OpResult } from "../../frame/result";
import type { ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { IptalkFragmentBuffer } from "./iptalk_fragment_buffer";
import { iptalkMember, iptalkPeers, sendEachToIptalkMembers } from "./iptalk_peers";
import { fitHeadToBytes } from "./iptalk_text";
import { NativeConst } from "../net/native_const";

type Side = "pftAbove" | "pftBelow";

const SIDES = {
  pftAbove: {
    port: IptalkConst.PORT0_IPTALK_PFT_ABOVE,
    type: NativeConst.TYPE_PFT_ABOVE,
    buffer: new IptalkFragmentBuffer(() => iptalkPeers().now()),
  },
  pftBelow: {
    port: IptalkConst.PORT0_IPTALK_PFT_BELOW,
    type: NativeConst.TYPE_PFT_BELOW,
    buffer: new IptalkFragmentBuffer(() => iptalkPeers().now()),
  },
} as const;

// "$消去$", then each line ("$改行$" for an empty one; a line too long for one
// datagram is cut, as the view only shows where the reader is).
function sendView(side: Side, lines: readonly string[]): Promise<OpResult<null>> {
  const texts = [
    AppConst.IPTALK_PFTMON_RESET,
    ...lines.map((line) =>
      line === "" ? AppConst.IPTALK_PFTMON_EMPTY : fitHeadToBytes(line, AppConst.ETHERNET_UDP_MAX_LENGTH),
    ),
  ];
  return sendEachToIptalkMembers(SIDES[side].port, texts);
}

// Only from a sender that the member list holds as an IPtalk member.
async function receiveView(side: Side, packet: ReceivedRecord): Promise<void> {
  const peers = iptalkPeers();
  const sender = packet.sender_ip;
  if (peers.monitor.getMemberClone(sender)?.conntype !== IptalkConst.PORT0_IPTALK_LOGIN) return;
  const { buffer, type } = SIDES[side];
  if (packet.message === AppConst.IPTALK_PFTMON_RESET) {
    buffer.remove(sender);
    return;
  }
  buffer.add(sender, packet.message === AppConst.IPTALK_PFTMON_EMPTY ? " " : packet.message);
  peers.monitor.update(iptalkMember(packet, { [side]: buffer.getText(sender) }), type);
}

// The view above, then the view below; the result is the below side's
// error if it had one, else the above side's.
async function sendViews(aboveLines: readonly string[], belowLines: readonly string[]): Promise<OpResult<null>> {
  const above = await sendView("pftAbove", aboveLines);
  const below = await sendView("pftBelow", belowLines);
  return below.error !== undefined ? below : above;
}

// One view at a time goes out. Views come faster than their lines leave
// (two for each key typed), and the members show only the latest: a view
// that waits for its turn is replaced by a newer one.
let sending: Promise<unknown> = Promise.resolve();
let waiting: { above: readonly string[]; below: readonly string[]; sent: Promise<OpResult<null>> } | null = null;

export namespace IptalkPftMonitor {
  // Resolves once this view, or a newer one that replaced it, has been sent,
  // with that send's result.
  export function sendPftmon(aboveLines: readonly string[], belowLines: readonly string[]): Promise<OpResult<null>> {
    if (waiting !== null) {
      waiting.above = aboveLines;
      waiting.below = belowLines;
      return waiting.sent;
    }
    const send = () => {
      const view = waiting!;
      waiting = null;
      return sendViews(view.above, view.below);
    };
    const sent = sending.then(send, send);
    waiting = { above: aboveLines, below: belowLines, sent };
    sending = sent;
    return sent;
  }

  export function receiveAbove(packet: ReceivedRecord): Promise<void> {
    return receiveView("pftAbove", packet);
  }

  export function receiveBelow(packet: ReceivedRecord): Promise<void> {
    return receiveView("pftBelow", packet);
  }
}
