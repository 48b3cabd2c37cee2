// Shared helpers of the native-protocol tests: a known launch day, log-in
// records, message records and fake peers that note every call.
import type { TransmitPacket } from "../../../scripts/frame/ex_api";
import { EstimateData, type EstimateSource, type ReceivedRecord } from "../../../scripts/messaging/net/estimate_data";
import { NativeConst } from "../../../scripts/messaging/net/native_const";
import type { ContentsUpdateResult } from "../../../scripts/messaging/net/main_display";
import type { MemberRecord, MemberUpdateResult } from "../../../scripts/messaging/panes/pane_monitor";
import type { SessionConfig } from "../../../scripts/messaging/net/session_config";
import type { NativePeers } from "../../../scripts/messaging/native/tavuro_manager";
import { TimeOfDay } from "../../../scripts/messaging/net/time_of_day";

// UTC midnight of the launch day used by every test; the page "loads" at 09:00.
export const DAY0 = Date.UTC(2026, 11, 15);
TimeOfDay.setLaunchTimeForTest(DAY0 + 9 * 3_600_000);

// The moment whose time of day is tday.
export function at(tday: number): number {
  return DAY0 + tday;
}

export function makeConfig(ip = "192.168.1.10", group = "B", userName = "taker1"): SessionConfig {
  return {
    userName,
    nic: { nic_name: "eth0", ip, netmask: "255.255.255.0", broadcast: "192.168.1.255" },
    channel: 2,
    group,
  };
}

// A native record as the reception makes it; override any field.
export function nativeRecord(fields: Partial<EstimateSource> = {}): EstimateData {
  return EstimateData.toEstimate({
    address: "192.168.1.20",
    receivedMsec: at(1_000_000),
    channel: 2,
    group: "B",
    sentTime: 1_000_000,
    memberType: NativeConst.PORT0_TAVURO,
    contentType: "D",
    flag: 0,
    length: 3,
    content: "abc",
    ...fields,
  });
}

// A history item about a message first sent by `original` at `sentOriginal`,
// relayed by `address` in a datagram sent at `sentTime`.
export function historyRecord(fields: Partial<EstimateSource> & { sentTimeOriginal: number }): EstimateData {
  return nativeRecord({
    addressOriginal: fields.address ?? "192.168.1.20",
    receivedTimeOriginal: fields.sentTimeOriginal,
    ...fields,
  });
}

export function packet(message: string, sender = "192.168.1.20", timestamp = at(2_000_000)): ReceivedRecord {
  return { conntype: NativeConst.PORT0_TAVURO, sender_ip: sender, message, timestamp };
}

export interface FakePeers extends NativePeers {
  sent: string[];
  calls: string[];
  displayComplements: string[];
  chatComplements: string[];
  input: string;
  clock: number;
  memberAnswer: MemberUpdateResult;
  mainResults: (records: EstimateData[]) => ContentsUpdateResult[];
  chatResult: (record: EstimateData) => string;
  updates: { record: MemberRecord; type: string }[];
  mainBatches: EstimateData[][];
  chatRecords: EstimateData[];
  rejectWith: string | undefined;
}

export function makeFakePeers(): FakePeers {
  const fake: FakePeers = {
    sent: [],
    calls: [],
    displayComplements: [],
    chatComplements: [],
    input: "",
    clock: at(5_000_000),
    memberAnswer: "modify",
    mainResults: (records) => records.map(() => "found"),
    chatResult: () => "found",
    updates: [],
    mainBatches: [],
    chatRecords: [],
    rejectWith: undefined,
    monitor: {
      update(record, type) {
        fake.updates.push({ record, type });
        fake.calls.push(`update:${type}`);
        return fake.memberAnswer;
      },
      remove(ip) {
        fake.calls.push(`remove:${ip}`);
      },
      increasePacketReceiveCount(ip, n) {
        fake.calls.push(`received:${ip}:${n}`);
      },
      increasePacketLossCount(ip, n) {
        fake.calls.push(`lost:${ip}:${n}`);
      },
    },
    main: {
      noticeMainMessages(records) {
        fake.mainBatches.push(records);
        return fake.mainResults(records);
      },
      getComplements: (n) => fake.displayComplements.slice(0, n),
      isParagraphOpen: () => false,
    },
    chat: {
      noticeChatMessage(record) {
        fake.chatRecords.push(record);
        return fake.chatResult(record);
      },
      getComplements: (n) => fake.chatComplements.slice(0, n),
    },
    getCurrentInput: () => fake.input,
    async trySendMessage(transmits: TransmitPacket[]) {
      if (fake.rejectWith !== undefined) throw fake.rejectWith;
      for (const t of transmits) {
        fake.calls.push(`send:${t.conntype}:${t.ip}`);
        fake.sent.push(t.message);
      }
    },
    now: () => fake.clock,
  };
  return fake;
}
