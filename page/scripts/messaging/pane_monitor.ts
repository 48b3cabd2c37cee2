// The member list, as far as the native reception needs it: members are
// entered, updated and removed by address, and their receive and loss counts
// kept. The table that shows the list comes with the member monitor pane.
import { PftMonitorLink } from "./pft_monitor_link";

export interface MemberRecord {
  conntype: number;
  ip: string;
  name?: string;
  group?: string;
  lastUpdate: number;
  input?: string;
  pftAbove?: string;
  pftBelow?: string;
  nPacketLost?: number;
  nPacketReceived?: number;
}

export type MemberUpdateResult = "new" | "change-type" | "modify" | "skip";

const OPTIONAL_FIELDS = ["name", "group", "input", "pftAbove", "pftBelow"] as const;
const MEMBER_TYPE_NATIVE = 6633;
const MEMBER_TYPE_IPTALK = 6722;
const PFT_VIEW_TYPES: ReadonlySet<string> = new Set(["A", "B"]);

export class PaneMonitor {
  private static instance: PaneMonitor | undefined;
  private readonly members: MemberRecord[] = [];

  static obj(): PaneMonitor {
    if (PaneMonitor.instance === undefined) PaneMonitor.instance = new PaneMonitor();
    return PaneMonitor.instance;
  }

  static update(record: MemberRecord | undefined, type: string): MemberUpdateResult {
    return PaneMonitor.obj().update(record, type);
  }
  static remove(ip: string): boolean {
    return PaneMonitor.obj().remove(ip);
  }
  static clear(): void {
    PaneMonitor.obj().members.length = 0;
  }
  static hasMember(ip: string): boolean {
    return PaneMonitor.obj().find(ip) !== undefined;
  }
  static getMemberClone(ip: string): MemberRecord | undefined {
    const m = PaneMonitor.obj().find(ip);
    return m === undefined ? undefined : { ...m };
  }
  static getAllIptalkMember(): MemberRecord[] {
    return PaneMonitor.obj().members.filter((m) => m.conntype === MEMBER_TYPE_IPTALK);
  }
  static increasePacketReceiveCount(ip: string, n: number): void {
    const m = PaneMonitor.obj().find(ip);
    if (m !== undefined) m.nPacketReceived = (m.nPacketReceived ?? 0) + n;
  }
  static increasePacketLossCount(ip: string, n: number): void {
    const m = PaneMonitor.obj().find(ip);
    if (m !== undefined) m.nPacketLost = (m.nPacketLost ?? 0) + n;
  }

  private find(ip: string): MemberRecord | undefined {
    return this.members.find((m) => m.ip === ip);
  }

  private update(record: MemberRecord | undefined, type: string): MemberUpdateResult {
    if (record === undefined) return "skip";
    const stored = this.find(record.ip);
    if (stored === undefined) {
      this.members.push({ ...record, nPacketLost: 0, nPacketReceived: 0 });
      return "new";
    }
    if (stored.conntype === MEMBER_TYPE_NATIVE && record.conntype === MEMBER_TYPE_IPTALK) {
      if (type !== "L") return "skip";
      this.refresh(stored, record);
      return "change-type";
    }
    if (stored.conntype === MEMBER_TYPE_IPTALK && record.conntype === MEMBER_TYPE_NATIVE) {
      this.refresh(stored, record);
      return "change-type";
    }
    this.refresh(stored, record);
    // A member's pre-formatted text view: the merged record, so that a view
    // of one side only keeps the other side it showed before.
    if (PFT_VIEW_TYPES.has(type)) PftMonitorLink.update(stored);
    return "modify";
  }

  private refresh(stored: MemberRecord, record: MemberRecord): void {
    stored.lastUpdate = record.lastUpdate;
    stored.conntype = record.conntype;
    for (const key of OPTIONAL_FIELDS) {
      const value = record[key];
      if (value !== undefined) stored[key] = value;
    }
  }

  private remove(ip: string): boolean {
    const i = this.members.findIndex((m) => m.ip === ip);
    if (i < 0) return false;
    this.members.splice(i, 1);
    return true;
  }
}
