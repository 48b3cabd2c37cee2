import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeDefaultConfig, type Config } from "../../../scripts/frame/config";
import type { PortInfo, SettingsConnection, TransmitPacket } from "../../../scripts/frame/ex_api";
import { Log } from "../../../scripts/frame/log";
import { iptalkSeam } from "../../../scripts/messaging/iptalk/iptalk_peers";
import {
  NetManager,
  sendOneAfterTheOther,
  sendTogether,
  type NetPanes,
  type NetPeers,
} from "../../../scripts/messaging/team/net_manager";
import type { PftMonitorRecord } from "../../../scripts/messaging/native/pft_monitor_link";
import type { SessionConfig } from "../../../scripts/messaging/net/session_config";
import { TavuroManager } from "../../../scripts/messaging/native/tavuro_manager";
import { iptalkPacket, listMembers, makeFakeIptalkPeers, type FakeIptalkPeers } from "../iptalk/iptalk_fixtures";
import { at, makeConfig, makeFakePeers, type FakePeers } from "../native/native_fixtures";

// Card 192.168.1.10 / 192.168.1.255, channel index 2, group B, name taker1.
const config = makeConfig();
const NOW = at(5_000_000);

interface FakeNet extends NetPeers, NetPanes {
  calls: string[];
  binds: { conn: SettingsConnection; ports: PortInfo[] }[];
  settings: Partial<Config>[];
  views: PftMonitorRecord[];
  bindRejection: string | undefined;
  unbindRejection: string | undefined;
}

function makeFakeNet(): FakeNet {
  const fake: FakeNet = {
    calls: [],
    binds: [],
    settings: [],
    views: [],
    bindRejection: undefined,
    unbindRejection: undefined,
    async tryBindNetwork(conn, ports) {
      fake.calls.push("bind");
      if (fake.bindRejection !== undefined) throw fake.bindRejection;
      fake.binds.push({ conn, ports });
    },
    async tryUnbindNetwork() {
      fake.calls.push("unbind");
      if (fake.unbindRejection !== undefined) throw fake.unbindRejection;
    },
    getConfig: () => ({ ...makeDefaultConfig(), comm_name: "taker1" }),
    updateConfig(values) {
      fake.settings.push(values);
    },
    clearMembers() {
      fake.calls.push("clear members");
    },
    async updateTitlebar() {
      fake.calls.push(`title ${NetManager.getChannelGroupNameText()}`);
    },
    showPftView(record) {
      fake.views.push(record);
    },
    chat: { noticeChatMessage: () => "" },
  };
  return fake;
}

let net: FakeNet;
let native: FakePeers;
let iptalk: FakeIptalkPeers;
// Every datagram either protocol hands to the host, in order.
let wire: string[];
let errors: string[];
let infos: string[];
let warnings: string[];
const restores: (() => void)[] = [];
let undoMainDisplay: () => void;

function recordTo(list: string[], rejection: () => string | undefined) {
  return async (transmits: TransmitPacket[]) => {
    const r = rejection();
    if (r !== undefined) throw r;
    for (const t of transmits) list.push(`${t.conntype} ${t.ip} ${t.message}`);
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  net = makeFakeNet();
  native = makeFakePeers();
  native.now = () => Date.now();
  iptalk = makeFakeIptalkPeers();
  iptalk.clock = NOW;
  wire = [];
  native.trySendMessage = recordTo(wire, () => native.rejectWith);
  iptalk.trySendMessage = recordTo(wire, () => iptalk.rejectWith);
  undoMainDisplay = NetManager.main.set({
    noticeMainMessages: () => [],
    getComplements: () => [],
    isParagraphOpen: () => false,
  });
  restores.push(
    NetManager.peers.set(net),
    NetManager.panes.set(net),
    undoMainDisplay,
    TavuroManager.peers.set(native),
    iptalkSeam.set(iptalk),
  );
  errors = [];
  infos = [];
  warnings = [];
  vi.spyOn(Log, "e").mockImplementation((t) => void errors.push(t));
  vi.spyOn(Log, "i").mockImplementation((t) => void infos.push(t));
  vi.spyOn(Log, "w").mockImplementation((t) => void warnings.push(t));
});

afterEach(async () => {
  net.unbindRejection = undefined;
  native.rejectWith = undefined;
  iptalk.rejectWith = undefined;
  await NetManager.tryDisconnect();
  while (restores.length > 0) restores.pop()!();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function bind(c: SessionConfig = config): Promise<void> {
  expect(await NetManager.tryBind(c)).toEqual({ value: null });
  net.calls.length = 0;
  wire.length = 0;
  errors.length = 0;
  infos.length = 0;
}

// Runs an operation through the log-in's 300 ms (and no heartbeat).
async function settle<T>(operation: Promise<T>): Promise<T> {
  await vi.advanceTimersByTimeAsync(300);
  return operation;
}

describe("binding", () => {
  it("binds the eleven ports of channel 12 in their order, notes the log-in and renews the title", async () => {
    const c = { ...makeConfig(), channel: 11, group: "Z" };
    expect(await NetManager.tryBind(c)).toEqual({ value: null });
    expect(net.binds).toEqual([
      {
        conn: { ip: "192.168.1.10" },
        ports: [
          { port: 6644, conntype: 6633, encoding: "" },
          ...[7811, 7813, 7818, 7821, 7822, 7823, 7824, 7827, 7834, 7835].map((port) => ({
            port,
            conntype: port - 1100,
            encoding: "shift_jis",
          })),
        ],
      },
    ]);
    expect(net.settings).toEqual([{ comm_name: "taker1", comm_nic: "eth0", comm_channel: 11, comm_group: "Z" }]);
    expect(net.calls).toEqual(["bind", "clear members", "title [taker1] Channel [12], Group [Z]"]);
    expect(infos).toEqual([
      `NetManager::tryBind begins. parameter=${JSON.stringify(c)}`,
      "NetManager::tryBind success",
    ]);
    expect([NetManager.isBound(), NetManager.getLoginTimestamp(), NetManager.getIpAddress()]).toEqual([
      true,
      NOW,
      "192.168.1.10",
    ]);
  });

  it("refuses a second bind while bound and changes nothing", async () => {
    await bind();
    expect(await NetManager.tryBind({ ...config, channel: 5 })).toEqual({
      error: { origin: "tryBind", category: "AlreadyExists", message: "already bound!" },
    });
    expect(errors).toEqual(["NetManager::tryBind called while already bound!"]);
    expect(net.calls).toEqual([]);
    expect(NetManager.getChannelText()).toBe("Channel [3]");
  });

  it("stays unbound when the host refuses, and returns the host's error", async () => {
    net.bindRejection = "bind|AddrInUse|Address already in use (os error 98)";
    const error = { origin: "bind", category: "AddrInUse", message: "Address already in use (os error 98)" };
    expect(await NetManager.tryBind(config)).toEqual({ error });
    expect(errors).toEqual([net.bindRejection, `NetManager::tryBind failed. message=${JSON.stringify(error)}`]);
    expect(NetManager.isBound()).toBe(false);
    expect(net.calls).toEqual(["bind"]);
  });

  it("beats every 2000 ms from the bind on, H first, and goes on after a failed beat", async () => {
    await bind();
    await vi.advanceTimersByTimeAsync(1999);
    expect(wire).toEqual([]);
    native.rejectWith = "send|Other|down";
    await vi.advanceTimersByTimeAsync(1);
    expect(errors).toContain(
      `Failed in NetManager.tryHB. message:${JSON.stringify({ origin: "send", category: "Other", message: "down" })}`,
    );
    native.rejectWith = undefined;
    await vi.advanceTimersByTimeAsync(4000);
    expect(wire.map((l) => l.split(" ")[2]!.charAt(9))).toEqual(["M", "H"]);
  });
});

describe("log-in and log-off", () => {
  it("sends the IPtalk request by broadcast, and the native L 300 ms after it", async () => {
    await bind();
    const login = NetManager.tryLogin();
    await vi.advanceTimersByTimeAsync(299);
    expect(wire).toEqual(["6722 192.168.1.255 192.168.1.10,taker1,Req,2"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await login).toEqual({ value: null });
    expect(wire).toEqual(["6722 192.168.1.255 192.168.1.10,taker1,Req,2", "6633 192.168.1.255 B05000300L0012taker1"]);
  });

  it("sends the IPtalk log-off to each IPtalk member, then the native F by broadcast", async () => {
    await bind();
    listMembers(iptalk, ["192.168.1.31", "192.168.1.32"]);
    expect(await NetManager.tryLogoff()).toEqual({ value: null });
    expect(wire).toEqual([
      "6724 192.168.1.31 192.168.1.10,taker1,離脱",
      "6724 192.168.1.32 192.168.1.10,taker1,離脱",
      "6633 192.168.1.255 B05000000F0000",
    ]);
  });

  const IPTALK_ERROR = { origin: "send", category: "NotFound", message: "ipt" };
  const NATIVE_ERROR = { origin: "send", category: "NotFound", message: "nat" };
  // The operation, the word of its log lines, which protocols fail, and the
  // result.
  const failures: ["tryLogin" | "tryLogoff", string, string[], object][] = [
    ["tryLogin", "login", ["IPtalk"], IPTALK_ERROR],
    ["tryLogin", "login", ["tavuro"], NATIVE_ERROR],
    ["tryLogin", "login", ["IPtalk", "tavuro"], NATIVE_ERROR],
    ["tryLogoff", "logoff", ["IPtalk"], IPTALK_ERROR],
    ["tryLogoff", "logoff", ["IPtalk", "tavuro"], NATIVE_ERROR],
  ];
  it.each(failures)(
    "%s logs the failed sends (%s as %j) and returns the native error over the IPtalk one",
    async (op, word, failing, result) => {
      await bind();
      listMembers(iptalk, ["192.168.1.31"]);
      if (failing.includes("IPtalk")) iptalk.rejectWith = "send|NotFound|ipt";
      if (failing.includes("tavuro")) native.rejectWith = "send|NotFound|nat";
      expect(await settle(NetManager[op]())).toEqual({ error: result });
      const lines = errors.filter((e) => e.startsWith("Failed"));
      expect(lines).toEqual(
        failing.map(
          (p) =>
            `Failed in NetManager.${op} / sending ${word} as ${p}. message:${JSON.stringify(p === "IPtalk" ? IPTALK_ERROR : NATIVE_ERROR)}`,
        ),
      );
    },
  );

  it.each(["tryLogin", "tryLogoff", "tryHB"] as const)("%s sends nothing while unbound", async (op) => {
    expect(await settle(NetManager[op]())).toEqual({ value: null });
    expect(wire).toEqual([]);
  });

  it("announces nothing natively when disconnected during the 300 ms", async () => {
    await bind();
    const login = NetManager.tryLogin();
    await NetManager.tryDisconnect();
    wire.length = 0;
    await settle(login);
    expect(wire).toEqual([]);
  });
});

describe("disconnecting", () => {
  it("logs off, stops the heartbeat, unbinds, empties the member list and renews the title", async () => {
    await bind();
    expect(await NetManager.tryDisconnect()).toEqual({ value: null });
    expect(infos).toEqual(["NetManager::tryDisconnect begins."]);
    expect(wire).toEqual(["6633 192.168.1.255 B05000000F0000"]);
    expect(net.calls).toEqual(["unbind", "clear members", "title "]);
    expect(NetManager.isBound()).toBe(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(wire.length).toBe(1);
  });

  it("answers nothing and beats no more once the log-off is under way: the F is the last word", async () => {
    await bind();
    await vi.advanceTimersByTimeAsync(1_900);
    wire.length = 0;
    // The log-off waits on the host while another member's L arrives and
    // the heartbeat falls due.
    let release!: () => void;
    const host = new Promise<void>((r) => (release = r));
    const send = native.trySendMessage.bind(native);
    native.trySendMessage = async (transmits) => {
      await send(transmits);
      await host;
    };
    const disconnecting = NetManager.tryDisconnect();
    const receiving = NetManager.handleReceived({
      conntype: 6633,
      sender_ip: "192.168.1.20",
      message: "B05000000L0004ab",
      timestamp: NOW,
    });
    await vi.advanceTimersByTimeAsync(2_000);
    release();
    expect(await disconnecting).toEqual({ value: null });
    await receiving;
    expect(wire).toEqual(["6633 192.168.1.255 B05001900F0000"]);
    expect(native.updates).toEqual([]);
  });

  it("succeeds at once while unbound", async () => {
    expect(await NetManager.tryDisconnect()).toEqual({ value: null });
    expect(net.calls).toEqual([]);
  });

  it("stays bound without heartbeat when the host refuses the unbind", async () => {
    await bind();
    net.unbindRejection = "State.write|PoisonError|poisoned lock: another task failed inside";
    expect(await NetManager.tryDisconnect()).toEqual({
      error: { origin: "State.write", category: "PoisonError", message: "poisoned lock: another task failed inside" },
    });
    expect(errors).toEqual([net.unbindRejection]);
    expect(net.calls).toEqual(["unbind"]);
    expect(NetManager.isBound()).toBe(true);
    wire.length = 0;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(wire).toEqual([]);
  });
});

// A log-in from a sender in either protocol, and how the answers to it
// look on the wire.
const LOGINS = [
  {
    protocol: "native",
    login: (ip: string) => ({ conntype: 6633, sender_ip: ip, message: "B05000000L0004ab", timestamp: NOW }),
    isAnswer: (line: string) => line.startsWith("6633 ") && line.split(" ")[2]!.charAt(9) === "R",
    unanswered: "log-in answers : 8 log-ins from other senders in the last second left unanswered",
  },
  {
    protocol: "IPtalk",
    login: (ip: string) => iptalkPacket(6722, `${ip},taker2,Req,2`, ip),
    isAnswer: (line: string) => line.startsWith("6718 "),
    unanswered: "IPtalk answers : 8 requests from other senders in the last second left unanswered",
  },
];

describe.each(LOGINS)("answers to $protocol log-ins", ({ login, isAnswer, unanswered }) => {
  it("are not sent after the log-off, also one that the limit held back", async () => {
    await bind();
    await NetManager.handleReceived(login("192.168.1.20"));
    await NetManager.handleReceived(login("192.168.1.20"));
    expect(wire.filter(isAnswer)).toHaveLength(1);
    await NetManager.tryDisconnect();
    const afterLogoff = wire.length;
    await vi.advanceTimersByTimeAsync(3_000);
    expect(wire.slice(afterLogoff)).toEqual([]);
    expect(wire.filter(isAnswer)).toHaveLength(1);
  });

  it("go to the first 16 senders of a second, and the log says once a second how many others were left unanswered", async () => {
    await bind();
    for (let round = 0; round < 2; round += 1) {
      for (let n = 1; n <= 20; n += 1) await NetManager.handleReceived(login(`192.168.2.${n}`));
    }
    expect(wire.filter(isAnswer)).toHaveLength(16);
    expect(warnings).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(warnings).toEqual([unanswered]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(warnings).toHaveLength(1);
  });
});

describe("received datagrams", () => {
  // What each conntype's handler visibly did with a valid datagram.
  function effects(): string[] {
    return [
      ...iptalk.updates.map((u) => `update ${u.type}`),
      ...iptalk.removed.map((ip) => `remove ${ip}`),
      ...iptalk.mainBatches.map((b) => `display ${b[0]!.contentType}`),
      ...iptalk.chatRecords.map((r) => `chat ${r.content}`),
    ];
  }

  it.each([
    [6722, "192.168.1.31,taker2,Req,2", ["update L"]],
    [6724, "192.168.1.31,taker2,離脱", ["remove 192.168.1.31"]],
    [6718, "192.168.1.31,192.168.1.10,taker2,Ans", ["update R"]],
    [6711, "字幕", ["update D", "display D"]],
    [6723, "cls", ["update E", "display E"]],
    [6713, "一行", ["update D"]],
    [6721, "192.168.1.31,入力中", ["update M"]],
    [6727, "taker2 : チャット", ["chat taker2 : チャット"]],
    [6735, "上の行", ["update A"]],
    [6734, "下の行", ["update B"]],
  ])("go on conntype %i to its IPtalk handler", async (conntype, message, done) => {
    await bind();
    listMembers(iptalk, ["192.168.1.31"]);
    await NetManager.handleReceived(iptalkPacket(conntype, message));
    expect(effects()).toEqual(done);
  });

  it("go on conntype 6633 to the native reception", async () => {
    await bind();
    await NetManager.handleReceived({
      conntype: 6633,
      sender_ip: "192.168.1.20",
      message: "B05000000H0004ab",
      timestamp: NOW,
    });
    expect(native.updates.map((u) => [u.record.name, u.type])).toEqual([["ab", "H"]]);
  });

  // The own card's broadcasts reach its own sockets too: taken as another
  // member's, an own caption would come back as a copy or a filled-in gap,
  // and the own address would join the member list.
  it.each([
    [6633, "B05000000H0004ab"],
    [6722, "192.168.1.10,taker1,Req,2"],
    [6711, "字幕"],
    [6727, "taker1 : チャット"],
  ])("from the own address are dropped on conntype %i", async (conntype, message) => {
    await bind();
    listMembers(iptalk, ["192.168.1.31"]);
    await NetManager.handleReceived(iptalkPacket(conntype, message, "192.168.1.10"));
    expect([effects(), native.updates, wire, errors]).toEqual([[], [], [], []]);
  });

  it("are logged with their number and dropped when their conntype has no handler", async () => {
    await bind();
    await NetManager.handleReceived(iptalkPacket(6712, "x"));
    expect(errors).toEqual(["origin:NetManager.handleReceived, category:NotFound, message:conntype 6712 not found."]);
  });

  it("are dropped without a word while unbound", async () => {
    await NetManager.handleReceived(iptalkPacket(6711, "字幕"));
    await NetManager.handleReceived(iptalkPacket(1, "x"));
    expect([effects(), errors]).toEqual([[], []]);
  });
});

describe("the current input and the pre-formatted text view", () => {
  it("send the input natively, then to each IPtalk member", async () => {
    await bind();
    listMembers(iptalk, ["192.168.1.31"]);
    expect(await NetManager.trySendMonitor("入力\r\n中")).toEqual({ value: null });
    expect(wire.map((l) => l.split(" ").slice(0, 2).join(" "))).toEqual(["6633 192.168.1.255", "6721 192.168.1.31"]);
    expect(wire[1]).toBe("6721 192.168.1.31 192.168.1.10,入力■中");
  });

  it("send the views natively as A and B, then to each IPtalk member above and below", async () => {
    await bind();
    listMembers(iptalk, ["192.168.1.31"]);
    expect(await NetManager.trySendPftmon(["上1", "上2"], ["行", "下"])).toEqual({ value: null });
    expect(
      wire.map((l) => l.slice(0, 4) + (l.startsWith("6633") ? l.split(" ")[2]!.charAt(9) : " " + l.split(" ")[2])),
    ).toEqual(["6633A", "6633B", "6735 $消去$", "6735 上1", "6735 上2", "6734 $消去$", "6734 行", "6734 下"]);
    expect(wire[0]).toContain("A0016上1\r\n上2\r\n");
  });

  it("show the own view on the PFT monitor also while unbound, and send nothing then", async () => {
    expect(await NetManager.trySendPftmon(["a", ""], ["b"])).toEqual({ value: null });
    expect(await NetManager.trySendMonitor("typing")).toEqual({ value: null });
    expect(net.views).toEqual([{ name: "taker1", pftAbove: "a\n", pftBelow: "b" }]);
    expect(wire).toEqual([]);
  });

  it("send nothing to IPtalk while no IPtalk member is known", async () => {
    await bind();
    listMembers(iptalk, ["192.168.1.20"], 6633);
    await NetManager.trySendMonitor("typing");
    await NetManager.trySendPftmon(["a"], ["b"]);
    await NetManager.tryLogoff();
    expect(wire.every((l) => l.startsWith("6633 "))).toBe(true);
  });
});

describe("an own caption", () => {
  it("fails, naming the missing main display, and sends nothing while none is handed over", async () => {
    await bind();
    wire.length = 0;
    undoMainDisplay();
    await expect(async () => NetManager.trySendMain("lost?", false)).rejects.toThrow(
      "NetManager.main : not handed over",
    );
    expect(wire).toEqual([]);
  });
});

describe("the order of the two protocols' sends", () => {
  // A send that notes when it begins and ends, a few turns apart.
  function noted(events: string[], name: string, error?: string) {
    return async () => {
      events.push(`begin ${name}`);
      for (let i = 0; i < 3; i++) await Promise.resolve();
      events.push(`end ${name}`);
      return error === undefined ? { value: null } : { error: { origin: name, category: "Other", message: error } };
    };
  }

  it("begins both before waiting for either when started together, the native one first", async () => {
    const events: string[] = [];
    await sendTogether("trySendMain", noted(events, "native"), noted(events, "iptalk"));
    expect(events.slice(0, 2)).toEqual(["begin native", "begin iptalk"]);
  });

  it("waits for the native send before the IPtalk one begins when one after the other", async () => {
    const events: string[] = [];
    await sendOneAfterTheOther("trySendErase", noted(events, "native"), noted(events, "iptalk"));
    expect(events).toEqual(["begin native", "end native", "begin iptalk", "end iptalk"]);
  });

  it.each([
    ["both", "n", "i", "native"],
    ["the IPtalk one", undefined, "i", "iptalk"],
    ["the native one", "n", undefined, "native"],
  ])(
    "logs IPtalk's failure, then the native one, and returns the native error when %s failed",
    async (_name, n, i, origin) => {
      const events: string[] = [];
      const result = await sendTogether("trySendChat", noted(events, "native", n), noted(events, "iptalk", i));
      expect(result.error?.origin).toBe(origin);
      expect(errors).toEqual(
        [
          i &&
            `Failed in NetManager.trySendChat/IPtalk. message:${JSON.stringify({ origin: "iptalk", category: "Other", message: i })}`,
          n &&
            `Failed in NetManager.trySendChat/tavuro. message:${JSON.stringify({ origin: "native", category: "Other", message: n })}`,
        ].filter((l) => l !== undefined),
      );
    },
  );
});

describe("the window title's login texts", () => {
  it("are empty while unbound", () => {
    expect([
      NetManager.getChannelText(),
      NetManager.getGroupText(),
      NetManager.getUserNameText(),
      NetManager.getChannelGroupNameText(),
    ]).toEqual(["", "", "", ""]);
  });

  it("name the user, the channel counted from 1 and the group while bound", async () => {
    await bind(makeConfig("192.168.1.10", "B", "taker1"));
    expect([
      NetManager.getChannelText(),
      NetManager.getGroupText(),
      NetManager.getUserNameText(),
      NetManager.getChannelGroupNameText(),
    ]).toEqual(["Channel [3]", "Group [B]", "taker1", "[taker1] Channel [3], Group [B]"]);
  });
});
