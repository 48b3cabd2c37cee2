// The member list: the other members, keyed by address, in the order in
// which they were first heard from (changed only by the row moves), with
// what each is typing, its pre-formatted text views and the counts of its
// received and filled-in messages; and the state that the monitor shows for
// each. Nothing here touches the page: the member monitor pane draws it.
import { IptalkConst } from "./iptalk_const";
import { NativeConst } from "./native_const";

export interface MemberRecord {
  // NativeConst.PORT0_TAVURO or IptalkConst.PORT0_IPTALK_LOGIN
  conntype: number;
  ip: string;
  name?: string;
  group?: string;
  // ms since the epoch: arrival of the last message that updated the record
  lastUpdate: number;
  input?: string;
  pftAbove?: string;
  pftBelow?: string;
  // history items of this member that filled a lost message in
  nPacketLost?: number;
  // display, undo, erase and chat messages received as a datagram's first part
  nPacketReceived?: number;
}

export type MemberUpdateResult = "new" | "change-type" | "modify" | "skip";

// The stored record behind an answer other than "skip".
export interface MemberUpdate {
  result: MemberUpdateResult;
  member?: MemberRecord;
}

// The fields a message may or may not carry; the record keeps the old value
// of each one that it does not.
const OPTIONAL_FIELDS = ["name", "group", "input", "pftAbove", "pftBelow"] as const;

// State of an IPtalk member: its silence is not watched.
export const STATE_NOT_WATCHED = -1;

// 0 while the member was heard from in the last 10 s, else its silence in
// whole seconds rounded down to tens.
export function memberStateNumber(member: MemberRecord, now: number): number {
  if (member.conntype === IptalkConst.PORT0_IPTALK_LOGIN) return STATE_NOT_WATCHED;
  const step = NativeConst.TAVURO_NO_RESPONSE_SEC;
  const seconds = Math.trunc((now - member.lastUpdate) / 1000);
  return seconds < step ? 0 : Math.trunc(seconds / step) * step;
}

export function memberStateText(state: number): string {
  if (state === STATE_NOT_WATCHED) return "";
  return state === 0 ? "OK" : String(state);
}

// "{word}:{lost}/{lost + received}", word being the translated "Complements".
export function complementsText(word: string, member: MemberRecord): string {
  const lost = member.nPacketLost ?? 0;
  return `${word}:${lost}/${lost + (member.nPacketReceived ?? 0)}`;
}

export const ROW_UP = "monitor-row-up";
export const ROW_DOWN = "monitor-row-down";

// The row moves offered over row `row` of a table whose row 0 is the header
// and which has `rowCount` rows in all.
export function rowMoveItems(row: number, rowCount: number): string[] {
  if (row < 1 || row >= rowCount) return [];
  const items: string[] = [];
  if (row > 1) items.push(ROW_UP);
  if (row < rowCount - 1) items.push(ROW_DOWN);
  return items;
}

// Two heartbeats: a native member heard within this is still running this program.
const NATIVE_FRESH_MS = 2 * NativeConst.TAVURO_HB_INTERVAL;

export class MemberList {
  // Far more members than a team has: datagrams from many made-up senders
  // cannot grow the list (and the monitor's table) without end.
  static readonly MAX_MEMBERS = 128;

  private readonly members: MemberRecord[] = [];

  get length(): number {
    return this.members.length;
  }

  // The live records in list order.
  entries(): readonly MemberRecord[] {
    return this.members;
  }

  find(ip: string): MemberRecord | undefined {
    return this.members.find((m) => m.ip === ip);
  }

  indexOf(member: MemberRecord): number {
    return this.members.indexOf(member);
  }

  iptalkMembers(): MemberRecord[] {
    return this.members.filter((m) => m.conntype === IptalkConst.PORT0_IPTALK_LOGIN);
  }

  // `type` is the message type letter that carried the record. A member of
  // one protocol heard in the other is taken over ("change-type"), except
  // that a native member is taken over by an IPtalk log-in only, and not
  // while its own heartbeat is still fresh: a member of this program greets
  // IPtalk PCs with an IPtalk log-in of its own at every log-in, and taking
  // it over then would send it every caption and chat line twice.
  update(record: MemberRecord | undefined, type: string): MemberUpdate {
    if (record === undefined) return { result: "skip" };
    const stored = this.find(record.ip);
    if (stored === undefined) {
      const member = { ...record, nPacketLost: 0, nPacketReceived: 0 };
      if (this.members.length >= MemberList.MAX_MEMBERS) this.forgetLongestSilent();
      this.members.push(member);
      return { result: "new", member };
    }
    const storedNative = stored.conntype === NativeConst.PORT0_TAVURO;
    const recordNative = record.conntype === NativeConst.PORT0_TAVURO;
    if (storedNative && !recordNative) {
      const heardNatively = record.lastUpdate - stored.lastUpdate < NATIVE_FRESH_MS;
      if (type !== NativeConst.TYPE_LOGIN || heardNatively) return { result: "skip" };
    }
    refresh(stored, record);
    return { result: storedNative === recordNative ? "modify" : "change-type", member: stored };
  }

  remove(ip: string): boolean {
    const i = this.members.findIndex((m) => m.ip === ip);
    if (i < 0) return false;
    this.members.splice(i, 1);
    return true;
  }

  clear(): void {
    this.members.length = 0;
  }

  // False when no member has that address.
  addReceived(ip: string, n: number): boolean {
    const m = this.find(ip);
    if (m === undefined) return false;
    m.nPacketReceived = (m.nPacketReceived ?? 0) + n;
    return true;
  }

  addLost(ip: string, n: number): boolean {
    const m = this.find(ip);
    if (m === undefined) return false;
    m.nPacketLost = (m.nPacketLost ?? 0) + n;
    return true;
  }

  // Makes room for a new member: the team's members are heard from every
  // heartbeat, so the one heard from longest ago is the likeliest to be gone.
  private forgetLongestSilent(): void {
    let oldest = 0;
    this.members.forEach((m, i) => {
      if (m.lastUpdate < this.members[oldest]!.lastUpdate) oldest = i;
    });
    this.members.splice(oldest, 1);
  }

  // Moves entry `from` to index `to`; false when either is out of range.
  move(from: number, to: number): boolean {
    const n = this.members.length;
    if (from < 0 || from >= n || to < 0 || to >= n) return false;
    const [member] = this.members.splice(from, 1);
    this.members.splice(to, 0, member!);
    return true;
  }
}

function refresh(stored: MemberRecord, record: MemberRecord): void {
  stored.lastUpdate = record.lastUpdate;
  stored.conntype = record.conntype;
  for (const key of OPTIONAL_FIELDS) {
    const value = record[key];
    if (value !== undefined) stored[key] = value;
  }
}
