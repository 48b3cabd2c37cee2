// Shared helpers of the IPtalk tests: fake peers that keep a member list and
// note every call, and received records on the IPtalk ports.
import type { TransmitPacket } from "../../../scripts/frame/ex_api";
import type { EstimateData, ReceivedRecord } from "../../../scripts/messaging/net/estimate_data";
import type { IptalkPeers } from "../../../scripts/messaging/iptalk/iptalk_peers";
import type { MemberRecord } from "../../../scripts/messaging/panes/pane_monitor";
import { at } from "../native/native_fixtures";

export interface FakeIptalkPeers extends IptalkPeers {
  members: Map<string, MemberRecord>;
  updates: { record: MemberRecord; type: string }[];
  removed: string[];
  mainBatches: EstimateData[][];
  chatRecords: EstimateData[];
  // One entry per call of the host.
  calls: TransmitPacket[][];
  clock: number;
  rejectWith: string | undefined;
}

export function makeFakeIptalkPeers(): FakeIptalkPeers {
  const fake: FakeIptalkPeers = {
    members: new Map(),
    updates: [],
    removed: [],
    mainBatches: [],
    chatRecords: [],
    calls: [],
    clock: at(5_000_000),
    rejectWith: undefined,
    monitor: {
      update(record, type) {
        fake.updates.push({ record, type });
        const stored = fake.members.get(record.ip);
        fake.members.set(record.ip, { ...stored, ...record });
        return stored === undefined ? "new" : "modify";
      },
      remove(ip) {
        fake.removed.push(ip);
        return fake.members.delete(ip);
      },
      getMemberClone(ip) {
        const m = fake.members.get(ip);
        return m === undefined ? undefined : { ...m };
      },
      getAllIptalkMember: () => [...fake.members.values()].filter((m) => m.conntype === 6722),
    },
    main: {
      noticeMainMessages(records) {
        fake.mainBatches.push(records);
        return records.map(() => "added-iptalk");
      },
      getComplements: () => [],
      isParagraphOpen: () => false,
    },
    chat: {
      noticeChatMessage(record) {
        fake.chatRecords.push(record);
        return "added";
      },
    },
    async trySendMessage(transmits) {
      if (fake.rejectWith !== undefined) throw fake.rejectWith;
      fake.calls.push(transmits);
    },
    now: () => fake.clock,
  };
  return fake;
}

// Lists IPtalk members (or, with conntype 6633, native ones) directly.
export function listMembers(fake: FakeIptalkPeers, ips: readonly string[], conntype = 6722): void {
  for (const ip of ips) fake.members.set(ip, { conntype, ip, lastUpdate: 0 });
}

// Every datagram sent, as "conntype ip message".
export function sentLines(fake: FakeIptalkPeers): string[] {
  return fake.calls.flat().map((t) => `${t.conntype} ${t.ip} ${t.message}`);
}

export function iptalkPacket(
  conntype: number,
  message: string,
  sender = "192.168.1.31",
  timestamp = at(6_000_000),
): ReceivedRecord {
  return { conntype, sender_ip: sender, message, timestamp };
}
