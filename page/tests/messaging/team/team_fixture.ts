// A team of members in one process. Each member loads its own copy of the
// page's messaging modules (its own network manager, send clock, counters
// and chat list) with a real main display ordering, logs in on the same
// channel and group, and hands its datagrams to a wire; deliver() takes each
// datagram to every other member's reception, unless the test drops it.
// The wall clock is vitest's fake one, so the heartbeat never beats by
// itself.
import { vi } from "vitest";
import { installFakeHost, type FakeHost } from "../../browser/fake_host";
import { fragmentsOf, paragraphsOf } from "../../display/paragraph_model";
import type { EstimateData } from "../../../scripts/messaging/net/estimate_data";
import type { SessionConfig } from "../../../scripts/messaging/net/session_config";

type NetManagerClass = typeof import("../../../scripts/messaging/team/net_manager").NetManager;
type TavuroManagerSpace = typeof import("../../../scripts/messaging/native/tavuro_manager").TavuroManager;
type MainOrderingClass = typeof import("../../../scripts/display/main_ordering").MainOrdering;
type IptalkSeam = typeof import("../../../scripts/messaging/iptalk/iptalk_peers").iptalkSeam;

// UTC midnight of the team's day; every member's page loaded at 08:00.
export const DAY = Date.UTC(2026, 11, 15);
const LAUNCH = DAY + 8 * 3_600_000;

export interface Datagram {
  from: Member;
  message: string;
  // position among all datagrams sent on the wire, from 0
  index: number;
}

export interface Member {
  name: string;
  ip: string;
  config: SessionConfig;
  net: NetManagerClass;
  tavuro: TavuroManagerSpace;
  // this member's IPtalk peers (none of its members is IPtalk at first)
  iptalk: IptalkSeam;
  ordering: InstanceType<MainOrderingClass>;
  // gives this member an empty main display (the same log-in)
  newDisplay(): void;
  // chat lines in the order they were added to this member's chat
  chat: string[];
  // datagrams of other members this one filled in from history items, per sender
  lost: Map<string, number>;
  // the text with which the host rejects this member's sends, if any
  rejectWith: string | undefined;
  // "send" when a send reaches the host, "sent" when the host has answered
  hostEvents: string[];
  // the paragraphs on this member's main display
  paragraphs(): string[];
  // F9 on this member's input line: take the last caption back and send the undo
  undo(): Promise<EstimateData | null>;
}

export class Team {
  readonly members: Member[] = [];
  readonly wire: Datagram[] = [];
  readonly host: FakeHost;
  // Whether a datagram does not reach a member.
  drop: (datagram: Datagram, to: Member) => boolean = () => false;
  private readonly queue: Datagram[] = [];

  private constructor() {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"], now: LAUNCH + 3_600_000 });
    for (const method of ["error", "warn", "info", "debug"] as const) {
      vi.spyOn(console, method).mockImplementation(() => undefined);
    }
    this.host = installFakeHost(globalThis);
  }

  // A team of the named members, logged in one after the other; a name
  // that starts with "-" stays offline (never logs in).
  static async start(...names: string[]): Promise<Team> {
    const team = new Team();
    for (const name of names) await team.join(name.replace(/^-/, ""), !name.startsWith("-"));
    await team.deliver();
    return team;
  }

  // Ends the fake clock; call after each test.
  static stop(): void {
    vi.useRealTimers();
    vi.restoreAllMocks();
  }

  // Every member with an empty main display and nothing lost; the wire
  // empty and nothing dropped. The members stay logged in.
  async afresh(): Promise<void> {
    await this.deliver();
    this.drop = () => false;
    this.wire.length = 0;
    for (const m of this.members) {
      m.newDisplay();
      m.lost.clear();
    }
  }

  member(name: string): Member {
    return this.members.find((m) => m.name === name)!;
  }

  // Moves the wall clock on (ms).
  tick(ms: number): void {
    vi.setSystemTime(Date.now() + ms);
  }

  // The error and warning lines of the host log.
  problems(): string[] {
    return this.host.state.logs.filter((l) => l.level >= 3).map((l) => l.message);
  }

  // Hands every queued datagram (and those they cause, such as replies) to
  // every other member, in the order they were sent, or first those queued
  // now in the order that `order` gives them; `afterEach` looks at the
  // members after each datagram.
  async deliver(order?: (queued: Datagram[]) => Datagram[], afterEach?: (d: Datagram) => void): Promise<void> {
    if (order !== undefined) this.queue.splice(0, this.queue.length, ...order([...this.queue]));
    for (let d = this.queue.shift(); d !== undefined; d = this.queue.shift()) {
      for (const to of this.members) {
        if (to === d.from || !to.net.isBound() || this.drop(d, to)) continue;
        const packet = { conntype: 6633, sender_ip: d.from.ip, message: d.message, timestamp: Date.now() };
        await to.tavuro.receive(packet, to.config);
      }
      afterEach?.(d);
    }
  }

  // Hands a datagram from a sender outside the team (a member of another
  // program, or one recorded elsewhere) to every member logged in.
  async receiveFrom(ip: string, message: string): Promise<void> {
    for (const to of this.members) {
      if (!to.net.isBound()) continue;
      await to.tavuro.receive({ conntype: 6633, sender_ip: ip, message, timestamp: Date.now() }, to.config);
    }
  }

  private async join(name: string, logIn: boolean): Promise<Member> {
    vi.resetModules();
    const { NetManager } = await import("../../../scripts/messaging/team/net_manager");
    const { TavuroManager } = await import("../../../scripts/messaging/native/tavuro_manager");
    const { PaneChat } = await import("../../../scripts/messaging/panes/pane_chat");
    const { TimeOfDay } = await import("../../../scripts/messaging/net/time_of_day");
    const { EMPTY_FEED_CONTENT, MainOrdering } = await import("../../../scripts/display/main_ordering");
    const { iptalkSeam } = await import("../../../scripts/messaging/iptalk/iptalk_peers");
    const { PaneMonitor } = await import("../../../scripts/messaging/panes/pane_monitor");
    const { ExApi } = await import("../../../scripts/frame/ex_api");
    TimeOfDay.setLaunchTimeForTest(LAUNCH);

    const ip = `10.0.0.${this.members.length + 1}`;
    const config: SessionConfig = {
      userName: name,
      nic: { nic_name: "eth0", ip, netmask: "255.255.255.0", broadcast: "10.0.0.255" },
      channel: 0,
      group: "A",
    };
    const newOrdering = () =>
      new MainOrdering(
        {
          insertFragmentToPane: () => undefined,
          removeFragment: () => undefined,
          startScrollIfNecessary: () => undefined,
          getDivsAndSpans: () => EMPTY_FEED_CONTENT,
          getNumberOfLines: () => 5,
        },
        {
          loginTimestamp: () => NetManager.getLoginTimestamp(),
          isAllNewline: () => false,
          updateHttp: () => undefined,
          addZoomMain: () => undefined,
          addZoomGross: () => undefined,
          noticeZoomError: () => undefined,
        },
      );
    const member: Member = {
      name,
      ip,
      config,
      net: NetManager,
      tavuro: TavuroManager,
      iptalk: iptalkSeam,
      ordering: newOrdering(),
      newDisplay() {
        member.ordering = newOrdering();
      },
      chat: [],
      lost: new Map(),
      rejectWith: undefined,
      hostEvents: [],
      paragraphs: () => paragraphsOf(fragmentsOf(member.ordering.logs)),
      async undo() {
        const record = member.ordering.undoLastMessage(1);
        if (record !== null) await NetManager.trySendUndo(record);
        return record;
      },
    };
    const chat = {
      noticeChatMessage(record: EstimateData) {
        const result = PaneChat.noticeChatMessage(record);
        if (result === "added") member.chat.push(record.content);
        return result;
      },
      getComplements: (n: number) => PaneChat.getComplements(n),
    };
    const display = {
      noticeMainMessages: (records: EstimateData[]) => member.ordering.noticeMainMessages(records),
      getComplements: (n: number) => member.ordering.getComplements(n),
      isParagraphOpen: () => member.ordering.isParagraphOpen(),
    };
    PaneChat.peers.set({
      loginTimestamp: () => NetManager.getLoginTimestamp(),
      trySendChat: (text) => NetManager.trySendChat(text),
    });
    TavuroManager.peers.set({
      monitor: {
        update: () => "modify",
        remove: () => undefined,
        increasePacketReceiveCount: () => undefined,
        increasePacketLossCount: (from, n) => member.lost.set(from, (member.lost.get(from) ?? 0) + n),
      },
      main: display,
      chat,
      getCurrentInput: () => "",
      trySendMessage: async (transmits) => {
        member.hostEvents.push("send");
        await Promise.resolve();
        member.hostEvents.push("sent");
        if (member.rejectWith !== undefined) throw member.rejectWith;
        for (const t of transmits) {
          const datagram = { from: member, message: t.message, index: this.wire.length };
          this.wire.push(datagram);
          this.queue.push(datagram);
        }
      },
      now: () => Date.now(),
    });
    // The window title is the frame's, which needs the page's markup.
    NetManager.peers.set({ ...NetManager.peers.get(), updateTitlebar: async () => undefined });
    NetManager.panes.set({ clearMembers: () => PaneMonitor.clear(), chat });
    NetManager.main.set(display);
    iptalkSeam.set({
      monitor: PaneMonitor,
      main: display,
      chat,
      trySendMessage: (transmits) => ExApi.trySendMessage(transmits),
      now: () => Date.now(),
    });
    if (logIn) {
      const bound = await NetManager.tryBind(config);
      if (bound.error !== undefined) throw new Error(`${name} could not log in: ${JSON.stringify(bound.error)}`);
    }
    this.members.push(member);
    this.tick(10);
    return member;
  }
}
