// The log-in of this member: name, card, channel and group.

import type { NicRecord } from "../../frame/ex_api";

export interface SessionConfig {
  userName: string;
  nic: NicRecord;
  channel: number;
  group: string;
}

// The settings keys a log-in is made from.
export interface SessionSettings {
  comm_name: string;
  comm_channel: number;
  comm_group: string;
}

export namespace SessionConfig {
  export const OFFLINE_NIC: Readonly<NicRecord> = {
    nic_name: "",
    ip: "192.168.254.254",
    netmask: "255.255.0.0",
    broadcast: "192.168.0.1",
  };

  export function make(nic: NicRecord, settings: SessionSettings): SessionConfig {
    return {
      userName: settings.comm_name,
      nic: { ...nic },
      channel: settings.comm_channel,
      group: settings.comm_group,
    };
  }

  export function makeOfflineConfig(): SessionConfig {
    return { userName: "", nic: { ...OFFLINE_NIC }, channel: 0, group: "A" };
  }
}
