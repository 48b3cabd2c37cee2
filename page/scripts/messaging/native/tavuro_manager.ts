// The native protocol: the builders that compose and send each message type,
// and the reception that checks a received datagram, updates the member list,
// answers new members and hands captions and chat lines on.
import { AppConst } from "../../frame/app_const";
import type { TransmitPacket } from "../../frame/ex_api";
import { Log } from "../../frame/log";
import { RepeatGate } from "../../frame/repeat_gate";
import { makeErrorResult, makeErrorResultFromText, makeValueResult, type OpResult } from "../../frame/result";
import { seam } from "../../frame/seam";
import { Util } from "../../frame/util";
import { Counters } from "./counters";
import { EstimateData, type ReceivedRecord } from "../net/estimate_data";
import * as IpHex from "../net/ip_hex";
import {
  concatTextUntilMtu,
  fitMonitorText,
  fitName,
  fitPftAboveText,
  fitPftBelowText,
  makeFirstPartText,
  MAX_DATAGRAM_UNITS,
  parseDatagram,
  withLineFeeds,
} from "./native_datagram";
import { NativeConst } from "../net/native_const";
import type { MainDisplay } from "../net/main_display";
import type { MemberRecord, MemberUpdateResult } from "../net/member_list";
import type { SessionConfig } from "../net/session_config";

// Everything the native protocol calls outside itself.
export interface NativePeers {
  monitor: {
    update(record: MemberRecord, type: string): MemberUpdateResult;
    remove(ip: string): unknown;
    increasePacketReceiveCount(ip: string, n: number): void;
    increasePacketLossCount(ip: string, n: number): void;
  };
  main: MainDisplay;
  chat: {
    noticeChatMessage(record: EstimateData): string;
    getComplements(n: number): string[];
  };
  getCurrentInput(): string;
  trySendMessage(transmits: TransmitPacket[]): Promise<void>;
  now(): number;
}

// The last own send time taken (ms since the epoch).
let lastSendTime = -Infinity;

// The response to a log-in or to a new member: each sender is answered at
// once, and what it sends within the next second that asks for one more by
// one response at its end, so a flood of log-ins is not answered datagram by
// datagram. Beyond the senders the gate follows at once, the log says how
// many went unanswered.
const makeResponseGate = () =>
  new RepeatGate<SessionConfig>({
    onRepeated: (_kind, _from, _more, config) => void TavuroManager.sendResponse(config),
    onOverflow: (more) =>
      Log.w(`log-in answers : ${more} log-ins from other senders in the last second left unanswered`),
  });
let responses = makeResponseGate();

const CRLF = "\r\n";

export namespace TavuroManager {
  export const hexIpToDecimalIp = IpHex.hexIpToDecimalIp;
  export const decimalIpToHexIp = IpHex.decimalIpToHexIp;

  // Handed over by the page's start-up; tests give their own. The send
  // clock and the responses start afresh with each set of peers.
  export const peers = seam<NativePeers>("TavuroManager.peers", {
    onChange: () => {
      lastSendTime = -Infinity;
      responses = makeResponseGate();
    },
  });

  // The log-off: a response that the gate holds back is not sent.
  export function forgetResponses(): void {
    responses.clear();
  }

  // ---- builders ----

  export function makeFirstPart(
    type: string,
    config: SessionConfig,
    body: string,
    time: number = takeSendTime(),
  ): string {
    return makeFirstPartText(type, config.group, time, body);
  }

  export function sendLogin(config: SessionConfig): Promise<OpResult<null>> {
    return sendNative(config, makeFirstPart(NativeConst.TYPE_LOGIN, config, fitName(config.userName)));
  }

  export function sendLogoff(config: SessionConfig): Promise<OpResult<null>> {
    return sendNative(config, makeFirstPart(NativeConst.TYPE_LOGOFF, config, ""));
  }

  export function sendResponse(config: SessionConfig): Promise<OpResult<null>> {
    return sendNative(config, makeFirstPart(NativeConst.TYPE_RESPONSE, config, fitName(config.userName)));
  }

  export function sendMonitor(config: SessionConfig, text: string): Promise<OpResult<null>> {
    const first = makeFirstPart(NativeConst.TYPE_MONITOR, config, fitMonitorText(text));
    return sendNative(config, concatTextUntilMtu([first, ...chooseComplements()]));
  }

  // Each of these sends one message with the body as given; a caption too
  // long for one datagram is split into pieces by the network manager, which
  // keeps one record per piece.
  export function sendMain(config: SessionConfig, text: string, time: number): Promise<OpResult<null>> {
    return sendNative(config, makeDisplayMessage(NativeConst.TYPE_DISPLAY, config, text, time));
  }

  export function sendGross(config: SessionConfig, text: string, time: number): Promise<OpResult<null>> {
    return sendNative(config, makeDisplayMessage(NativeConst.TYPE_GROSS, config, text, time));
  }

  export function sendChat(config: SessionConfig, text: string, time: number): Promise<OpResult<null>> {
    return sendNative(config, makeChatMessage(config, text, time));
  }

  export function sendUndo(config: SessionConfig, body: string, time: number): Promise<OpResult<null>> {
    return sendNative(config, makeDisplayMessage(NativeConst.TYPE_UNDO, config, body, time));
  }

  export function sendErase(config: SessionConfig, time: number): Promise<OpResult<null>> {
    return sendNative(config, makeDisplayMessage(NativeConst.TYPE_ERASE, config, "", time));
  }

  // The text of a D, G, U or E: the first part, then the history items that
  // are carried first (the records an undo takes back), then the display
  // list without them. Reads the display list now.
  export function makeDisplayMessage(
    type: string,
    config: SessionConfig,
    body: string,
    time: number,
    carried: readonly string[] = [],
  ): string {
    const list = peers
      .get()
      .main.getComplements(NativeConst.TAVURO_MAX_HISTORIES)
      .filter((c) => !carried.includes(c));
    return concatTextUntilMtu([makeFirstPart(type, config, body, time), ...withLineFeeds([...carried, ...list])]);
  }

  // The text of a C: the first part, then the chat list. Reads the chat list
  // now.
  export function makeChatMessage(config: SessionConfig, text: string, time: number): string {
    return concatTextUntilMtu([makeFirstPart(NativeConst.TYPE_CHAT, config, text, time), ...chatList()]);
  }

  // The time of the next own message, with count - 1 more reserved after it
  // for the pieces of a split caption: always past every time taken before,
  // also when the wall clock stands still or goes back, so that no two own
  // messages share their identity (sender and send time).
  export function takeSendTime(count = 1): number {
    const t = Math.max(peers.get().now(), lastSendTime + 1);
    lastSendTime = t + count - 1;
    return t;
  }

  // The undo body names the undone record: its send time, group, protocol and
  // address.
  export function makeUndoBody(record: EstimateData): string {
    const protocol = record.memberType === NativeConst.PORT0_TAVURO ? "-" : "i";
    return [String(record.sentTime).padStart(8, "0"), record.group.charAt(0), protocol, record.address].join(",");
  }

  // A then B: the text above the caret, and from the caret line down. Each
  // carries the other as its first history item.
  export async function sendPftmon(
    config: SessionConfig,
    aboveText: string,
    belowText: string,
  ): Promise<OpResult<null>> {
    const t0 = takeSendTime();
    const chosen = chooseComplements();
    const above = fitPftAboveText(aboveText);
    const aboveBody = above === "" ? "" : above + CRLF;
    const belowBody = fitPftBelowText(belowText) + CRLF + CRLF;
    const itemOf = (body: string, type: string) =>
      "\n" + EstimateData.makeDataForEstimateOnSend(body, config, t0, type, NativeConst.FLAG_NORMAL).complement;
    const a = await sendNative(
      config,
      concatTextUntilMtu([
        makeFirstPart(NativeConst.TYPE_PFT_ABOVE, config, aboveBody, t0),
        itemOf(belowBody, NativeConst.TYPE_PFT_BELOW),
        ...chosen,
      ]),
    );
    if (a.error !== undefined) return a;
    return sendNative(
      config,
      concatTextUntilMtu([
        makeFirstPart(NativeConst.TYPE_PFT_BELOW, config, belowBody),
        itemOf(aboveBody, NativeConst.TYPE_PFT_ABOVE),
        ...chosen,
      ]),
    );
  }

  // Odd beats send an M, even ones (the first included) an H that carries the
  // current input as an M item.
  export function sendHeartbeat(config: SessionConfig): Promise<OpResult<null>> {
    const beat = Counters.obj().getIncrementalCounter(Counters.KEY_HEARTBEAT);
    const input = peers.get().getCurrentInput();
    if (beat % 2 === 1) return sendMonitor(config, input);
    const now = takeSendTime();
    const first = makeFirstPart(NativeConst.TYPE_HB, config, fitName(config.userName), now);
    // Keep the end of a long input so that its item still fits after the H.
    const room = MAX_DATAGRAM_UNITS - first.length - 1 - NativeConst.COMPLEMENT_HEADER_LENGTH;
    const monitor = EstimateData.makeDataForEstimateOnSend(
      fitMonitorText(input, Math.max(room, 0)),
      config,
      now,
      NativeConst.TYPE_MONITOR,
      NativeConst.FLAG_NORMAL,
    );
    return sendNative(config, concatTextUntilMtu([first, "\n" + monitor.complement, ...chooseComplements()]));
  }

  export function chooseComplements(): string[] {
    return Counters.obj().isChatComplementNow() ? chatList() : displayList();
  }

  export function sendNative(config: SessionConfig, text: string): Promise<OpResult<null>> {
    return sendNativeSeries(config, [text]);
  }

  // Sends the texts in order, in one call of the host. Nothing else goes
  // out between them: a message built meanwhile (the input monitor's 50 ms
  // after a line, a heartbeat) carries the newest display records as its
  // history items, so it would announce the pieces still to come as lost
  // and fill them in before their turn. Never sends an empty datagram (the
  // host's stop signal for the receiving thread of the sender's own
  // address) nor one over the size limit: a series with either is not sent
  // at all.
  export async function sendNativeSeries(config: SessionConfig, texts: readonly string[]): Promise<OpResult<null>> {
    const wrong = texts
      .map((text) => text.length * NativeConst.BYTES_PER_CODE_UNIT)
      .find((bytes) => bytes === 0 || bytes > AppConst.ETHERNET_UDP_MAX_LENGTH);
    if (wrong !== undefined) {
      const error = {
        origin: "TavuroManager.sendNative",
        category: AppConst.ERRORKIND_INVALID_INPUT,
        message: `datagram of ${wrong} bytes not sent (1 to ${AppConst.ETHERNET_UDP_MAX_LENGTH} allowed)`,
      };
      Log.e(`origin:${error.origin}, category:${error.category}, message:${error.message}`);
      return makeErrorResult(error);
    }
    try {
      await peers
        .get()
        .trySendMessage(
          texts.map((message) => ({ conntype: NativeConst.PORT0_TAVURO, ip: config.nic.broadcast, message })),
        );
      return makeValueResult(null);
    } catch (e) {
      const reason = typeof e === "string" ? e : String(e);
      Log.e(reason);
      return makeErrorResultFromText(reason);
    }
  }

  // ---- reception ----

  export async function receive(packet: ReceivedRecord, config: SessionConfig): Promise<void> {
    const parsed = parseDatagram(packet, config);
    if (parsed.kind === "dropped") {
      const warning = parsed.warning;
      if (warning !== undefined) {
        // Like faults differ only in the figures in brackets.
        const kind = `origin:${warning.origin}, category:${AppConst.ERRORKIND_INVALID_INPUT}, message:`;
        Log.wRepeating(kind + warning.message.replace(/ \(.*$/s, ""), packet.sender_ip, () => kind + warning.message);
      }
      return;
    }
    const first = parsed.first;
    const sender = packet.sender_ip;
    // Oldest first: the history items from the last to the first, then the
    // first part.
    const ordered = [...parsed.items].reverse();
    ordered.push(first);

    let answer: MemberUpdateResult | undefined;
    if (first.contentType === NativeConst.TYPE_LOGOFF) {
      peers.get().monitor.remove(sender);
    } else {
      answer = peers.get().monitor.update(makeMemberRecord(packet, first, ordered), first.contentType);
    }
    if (answer === "new" || answer === "change-type" || first.contentType === NativeConst.TYPE_LOGIN) {
      if (responses.admit("response", sender, config)) await sendResponse(config);
    }

    handOverToMain(packet, first, ordered);
    handOverToChat(packet, first, ordered);
  }

  function makeMemberRecord(packet: ReceivedRecord, first: EstimateData, ordered: EstimateData[]): MemberRecord {
    const contentOf = (type: string) => ordered.find((r) => r.contentType === type)?.content;
    const record: MemberRecord = {
      conntype: NativeConst.PORT0_TAVURO,
      ip: packet.sender_ip,
      group: first.group,
      lastUpdate: packet.timestamp,
    };
    const name = contentOf(NativeConst.TYPE_LOGIN) ?? contentOf(NativeConst.TYPE_HB);
    const input = contentOf(NativeConst.TYPE_MONITOR);
    const above = contentOf(NativeConst.TYPE_PFT_ABOVE);
    const below = contentOf(NativeConst.TYPE_PFT_BELOW);
    if (name !== undefined) record.name = name;
    if (input !== undefined) record.input = input;
    if (above !== undefined) record.pftAbove = Util.deleteLastNewline(above);
    if (below !== undefined) record.pftBelow = Util.deleteLastNewline(below);
    return record;
  }

  function handOverToMain(packet: ReceivedRecord, first: EstimateData, ordered: EstimateData[]): void {
    const sender = packet.sender_ip;
    const items = ordered.filter((r) => NativeConst.TYPES_ON_DISPLAY.includes(r.contentType));
    const results = peers.get().main.noticeMainMessages(items);
    // Each result is paired with its record, so that the own message's copies
    // can be set aside.
    const pairs = items.map((record, i) => ({ record, result: results[i] }));
    if (NativeConst.TYPES_ON_DISPLAY.includes(first.contentType)) {
      pairs.pop();
      peers.get().monitor.increasePacketReceiveCount(sender, 1);
      if (first.contentType === NativeConst.TYPE_UNDO) {
        if (pairs[pairs.length - 1]?.result === "undoed") pairs.pop();
      } else {
        const own = pairs.findIndex(
          (p) => p.record.addressOriginal === sender && p.record.sentTimeOriginal === first.sentTime,
        );
        if (own >= 0) pairs.splice(own, 1);
      }
    }
    const n = pairs.filter((p) => isFilledIn(p.result)).length;
    if (n > 0) {
      peers.get().monitor.increasePacketLossCount(sender, n);
      Log.i(
        `TavuroCommon.receive(main) : ${n} packet lost(s) found from[${sender}] type[${packet.conntype}] message[${packet.message}]`,
      );
    }
  }

  function handOverToChat(packet: ReceivedRecord, first: EstimateData, ordered: EstimateData[]): void {
    const items = ordered.filter((r) => r.contentType === NativeConst.TYPE_CHAT);
    if (items.length === 0) return;
    const results = items.map((r) => peers.get().chat.noticeChatMessage(r));
    const x = first.contentType === NativeConst.TYPE_CHAT ? 1 : 0;
    const n = results.filter(isFilledIn).length - x;
    if (x === 1) peers.get().monitor.increasePacketReceiveCount(packet.sender_ip, 1);
    if (n > 0) {
      peers.get().monitor.increasePacketLossCount(packet.sender_ip, n);
      Log.i(`TavuroCommon.receive(chat) : ${n} packet lost(s) found from ${packet.sender_ip}`);
    }
  }

  function isFilledIn(result: string | undefined): boolean {
    return result !== undefined && AppConst.CONTENTS_UPDATE_RESULT_CHANGED_BY_TAVURO.includes(result);
  }

  function displayList(): string[] {
    return withLineFeeds(peers.get().main.getComplements(NativeConst.TAVURO_MAX_HISTORIES));
  }

  function chatList(): string[] {
    return withLineFeeds(peers.get().chat.getComplements(NativeConst.TAVURO_MAX_HISTORIES));
  }
}
