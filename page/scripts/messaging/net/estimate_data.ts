// One message as the display and the chat hold it, with the local moment at
// which it is taken to have arrived and its own history-item text.
import { decimalIpToHexIp } from "./ip_hex";
import { Util } from "../../frame/util";
import { NativeConst } from "./native_const";
import type { SessionConfig } from "./session_config";
import { TimeOfDay } from "./time_of_day";
import { IptalkConst } from "./iptalk_const";

// The fields a record is made from; the derived ones are added by toEstimate.
export interface EstimateSource {
  address: string;
  receivedMsec: number;
  channel: number;
  group: string;
  sentTime: number;
  memberType: number;
  contentType: string;
  flag: number;
  length: number;
  content: string;
  addressOriginal?: string;
  sentTimeOriginal?: number;
  receivedTimeOriginal?: number;
  // An undo's copy of a long caption: copies of every piece taken back, in
  // the order they were sent.
  pieces?: readonly EstimateData[];
}

export interface EstimateData extends EstimateSource {
  estimatedRecvMsec: number;
  addressAnyway: string;
  sentTimeAnyway: number;
  complement: string;
}

export interface EstimateComparison {
  sameSender: boolean;
  sameUnits: boolean;
  dt: number;
}

// A received datagram as the page hands it on: the host's payload plus the
// arrival time.
export interface ReceivedRecord {
  conntype: number;
  sender_ip: string;
  message: string;
  timestamp: number;
}

// The receiver of one port's datagrams, given the log-in they arrived under
// (the network manager's dispatch table holds one per conntype).
export type ReceivedHandler = (packet: ReceivedRecord, config: SessionConfig) => Promise<void>;

const MS_PER_DAY = 86_400_000;
const HALF_DAY = 43_200_000;
// Written in place of an address that is not dotted IPv4, so that the history
// item keeps its fixed layout and receivers can still read the datagram.
const UNKNOWN_HEX_IP = "00000000";

export namespace EstimateData {
  export function makeDataForEstimateOnSend(
    content: string,
    config: SessionConfig,
    time: number,
    type: string,
    flag: number,
  ): EstimateData {
    return toEstimate({
      address: config.nic.ip,
      receivedMsec: time,
      channel: config.channel,
      group: config.group,
      sentTime: TimeOfDay.tToTDay(time),
      memberType: NativeConst.PORT0_TAVURO,
      contentType: type,
      flag,
      length: content.length,
      content,
    });
  }

  export function makeDataForEstimateIptalk(packet: ReceivedRecord, config: SessionConfig, type: string): EstimateData {
    return toEstimate({
      address: packet.sender_ip,
      receivedMsec: packet.timestamp,
      channel: config.channel,
      group: config.group,
      sentTime: TimeOfDay.tToTDay(packet.timestamp),
      memberType: IptalkConst.PORT0_IPTALK_LOGIN,
      contentType: type,
      flag: NativeConst.FLAG_NORMAL,
      length: packet.message.length,
      content: Util.toLf(packet.message),
    });
  }

  // A copy of the record with the derived fields (re)computed.
  export function toEstimate(record: EstimateSource): EstimateData {
    const copy: EstimateData = {
      ...record,
      estimatedRecvMsec: estimateReceiveTime(record),
      addressAnyway: record.addressOriginal ?? record.address,
      sentTimeAnyway: record.sentTimeOriginal ?? record.sentTime,
      complement: "",
    };
    copy.complement = makeComplement(copy);
    return copy;
  }

  export function updateFlag(record: EstimateData, flag: number): void {
    record.flag = flag;
    record.complement = makeComplement(record);
  }

  export function isSame(a: EstimateData, b: EstimateData): boolean {
    return a.addressAnyway === b.addressAnyway && a.sentTimeAnyway === b.sentTimeAnyway;
  }

  export function compare(a: EstimateData, b: EstimateData): EstimateComparison {
    return {
      sameSender: a.addressAnyway === b.addressAnyway,
      sameUnits: isSame(a, b),
      dt: a.estimatedRecvMsec - b.estimatedRecvMsec,
    };
  }

  // The relaying member's receipt, moved onto this member's clock. The two
  // times of day come from the relaying member's clock, which may have fallen
  // back a whole day in between.
  function estimateReceiveTime(r: EstimateSource): number {
    if (r.memberType !== NativeConst.PORT0_TAVURO || r.receivedTimeOriginal === undefined) return r.receivedMsec;
    let d = r.sentTime - r.receivedTimeOriginal;
    if (d > HALF_DAY) d -= MS_PER_DAY;
    if (d < -HALF_DAY) d += MS_PER_DAY;
    return r.receivedMsec - d;
  }

  // Joined into one string of its own: concatenated, it would stay a tree of
  // its seven parts, some five times its length, in every record kept.
  function makeComplement(r: EstimateData): string {
    const body = Util.toCrLf(r.content);
    return [
      decimalIpToHexIp(r.addressAnyway) ?? UNKNOWN_HEX_IP,
      TimeOfDay.tDayToString(r.sentTimeAnyway),
      TimeOfDay.tToTDayString(r.receivedMsec, TimeOfDay.DIGIT),
      r.contentType.charAt(0),
      String(r.flag).slice(-1),
      String(body.length).padStart(4, "0"),
      body,
    ].join("");
  }
}
