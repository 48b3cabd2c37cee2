// What the IPtalk adapters call outside themselves, and the one way their
// datagrams leave: every text is put into the Shift_JIS forms, checked
// against the datagram limit and handed to the host in one call.
import { AppConst } from "../../frame/app_const";
import type { TransmitPacket } from "../../frame/ex_api";
import { Log } from "../../frame/log";
import { RepeatGate } from "../../frame/repeat_gate";
import { makeErrorResult, makeErrorResultFromText, makeValueResult, type OpResult } from "../../frame/result";
import { seam } from "../../frame/seam";
import type { EstimateData, ReceivedRecord } from "../net/estimate_data";
import { IptalkConst } from "../net/iptalk_const";
import { shiftJisLength, toShiftJisForms } from "./iptalk_text";
import type { MainDisplay } from "../net/main_display";
import type { MemberRecord, MemberUpdateResult } from "../net/member_list";

export interface IptalkPeers {
  monitor: {
    update(record: MemberRecord, type: string): MemberUpdateResult;
    remove(ip: string): unknown;
    getMemberClone(ip: string): MemberRecord | undefined;
    getAllIptalkMember(): readonly MemberRecord[];
  };
  main: MainDisplay;
  chat: { noticeChatMessage(record: EstimateData): string };
  trySendMessage(transmits: TransmitPacket[]): Promise<void>;
  now(): number;
}

// Handed over by the page (tests give their own); the answers start afresh
// with each set of peers. A caption that arrives before is an error, not a
// silent loss.
export const iptalkSeam = seam<IptalkPeers>("IptalkPeers", {
  onChange: () => {
    answers = makeAnswerGate();
  },
});

export const iptalkPeers = (): IptalkPeers => iptalkSeam.get();

// A member record of an IPtalk sender, as of this datagram.
export function iptalkMember(packet: ReceivedRecord, fields: Partial<MemberRecord> = {}): MemberRecord {
  return { ...fields, conntype: IptalkConst.PORT0_IPTALK_LOGIN, ip: packet.sender_ip, lastUpdate: packet.timestamp };
}

// A received text longer than any datagram IPtalk sends is logged only up to
// this length, so that junk on the ports cannot fill the log.
const MAX_LOGGED_TEXT = 2000;

// "origin:{origin}, category:{category}, message:{message}", then the
// received text on a line of its own where one is given.
// The warning for a received datagram names its sender: a sender that
// repeats a fault is written once in full and then counted, one line a
// second.
export function warnIptalk(
  origin: string,
  category: string,
  message: string,
  received?: string,
  sender?: string,
): void {
  const line = `origin:${origin}, category:${category}, message:${message}`;
  const text = () => {
    if (received === undefined) return line;
    if (received.length <= MAX_LOGGED_TEXT) return `${line}\n${received}`;
    return `${line}\n${received.slice(0, MAX_LOGGED_TEXT)}… (${received.length} characters)`;
  };
  if (sender === undefined) Log.w(text());
  else Log.wRepeating(line, sender, text);
}

// One datagram of the text to each address, in one call to the host. An
// empty text or one over the limit is refused without sending: the callers
// fit their texts, so this only guards against a slip.
export async function sendIptalk(
  conntype: number,
  addresses: readonly string[],
  text: string,
): Promise<OpResult<null>> {
  if (addresses.length === 0) return makeValueResult(null);
  const message = toShiftJisForms(text);
  const bytes = shiftJisLength(message);
  if (bytes === 0 || bytes > AppConst.ETHERNET_UDP_MAX_LENGTH) {
    const error = {
      origin: "Iptalk.send",
      category: AppConst.ERRORKIND_INVALID_INPUT,
      message: `datagram of ${bytes} bytes not sent (1 to ${AppConst.ETHERNET_UDP_MAX_LENGTH} allowed)`,
    };
    warnIptalk(error.origin, error.category, error.message);
    return makeErrorResult(error);
  }
  try {
    await iptalkPeers().trySendMessage(addresses.map((ip) => ({ conntype, ip, message })));
    return makeValueResult(null);
  } catch (e) {
    const reason = typeof e === "string" ? e : String(e);
    Log.w(reason);
    return makeErrorResultFromText(reason);
  }
}

// The answers to log-in requests and probes: each sender is answered at
// once, and the like requests it sends within the next second by one answer
// at its end, so a flood of requests is not answered datagram by datagram.
// Beyond the senders the gate follows at once, the log says how many went
// unanswered.
const makeAnswerGate = () =>
  new RepeatGate<{ address: string; text: string }>({
    onRepeated: (_kind, _from, _more, last) =>
      void sendIptalk(IptalkConst.PORT0_IPTALK_RESPONSE, [last.address], last.text),
    onOverflow: (more) =>
      Log.w(`IPtalk answers : ${more} requests from other senders in the last second left unanswered`),
  });
let answers = makeAnswerGate();

// The log-off: an answer that the gate holds back is not sent.
export function forgetIptalkAnswers(): void {
  answers.clear();
}

export async function answerIptalk(kind: string, address: string, text: string): Promise<OpResult<null>> {
  if (!answers.admit(kind, address, { address, text })) return makeValueResult(null);
  return sendIptalk(IptalkConst.PORT0_IPTALK_RESPONSE, [address], text);
}

// To every IPtalk member, in the member list's order; nothing to send and
// success when there is none.
export function sendToIptalkMembers(conntype: number, text: string): Promise<OpResult<null>> {
  return sendIptalk(
    conntype,
    iptalkPeers()
      .monitor.getAllIptalkMember()
      .map((m) => m.ip),
    text,
  );
}

// The sequence of texts under way on each port, until it is done.
const sequences = new Map<number, Promise<OpResult<null>>>();

// The texts one after the other, each waited for; a failed one does not stop
// the rest. The result is the error of the last that failed, or success.
// Sequences on one port go one after the other: the members join the lines
// of an item (a gross block, a PFT view) as they come from the sender, so
// the lines of two items must never mix.
export function sendEachToIptalkMembers(conntype: number, texts: readonly string[]): Promise<OpResult<null>> {
  const send = async (): Promise<OpResult<null>> => {
    let result: OpResult<null> = makeValueResult(null);
    for (const text of texts) {
      const sent = await sendToIptalkMembers(conntype, text);
      if (sent.error !== undefined) result = sent;
    }
    return result;
  };
  const previous = sequences.get(conntype);
  const sequence = previous === undefined ? send() : previous.then(send, send);
  sequences.set(conntype, sequence);
  void sequence.finally(() => {
    if (sequences.get(conntype) === sequence) sequences.delete(conntype);
  });
  return sequence;
}
