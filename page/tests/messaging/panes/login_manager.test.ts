import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { makeDefaultConfig, type Config } from "../../../scripts/frame/config";
import type { NicRecord } from "../../../scripts/frame/ex_api";
import { L10n } from "../../../scripts/frame/l10n";
import { Log } from "../../../scripts/frame/log";
import { makeErrorResultFromText, makeValueResult, type OpResult } from "../../../scripts/frame/result";
import type { LoginChoice, LoginDialogClosed } from "../../../scripts/messaging/panes/dialog_login";
import { LoginManager, type LoginPeers } from "../../../scripts/messaging/panes/login_manager";
import type { SessionConfig } from "../../../scripts/messaging/net/session_config";

const ETH0: NicRecord = {
  nic_name: "Intel Ethernet",
  ip: "192.168.1.10",
  netmask: "255.255.255.0",
  broadcast: "192.168.1.255",
};
const WLAN: NicRecord = { nic_name: "Wireless", ip: "10.0.0.5", netmask: "255.0.0.0", broadcast: "10.255.255.255" };

const OCCUPIED = "The network port is occupied by other application.\nSelect another channel and login.";
const NETWORK_ERROR = "Network error occurs. Make sure network connection.";
const SHOW_DIALOG = "i: Multiple NICs found or name not set. Show dialog.";
const SUCCESS: OpResult<null> = makeValueResult(null);

const bindCall = ({ userName, nic, channel, group }: SessionConfig): string =>
  `bind ${JSON.stringify({ userName, nic, channel, group })}`;

interface FakeLogin extends LoginPeers {
  // Every call, in order: "bind {json}" (see bindCall), "login", "disconnect", "dialog", "set nics", "box {title}: {message}", "focus".
  calls: string[];
  dialogs: { onClosed: LoginDialogClosed; nics: NicRecord[]; settings: Config }[];
  nics: NicRecord[] | string;
  settings: Config;
  bindResult: OpResult<null>;
  loginResult: OpResult<null>;
  // When set, the bind waits for it.
  bindGate: Promise<void> | undefined;
  // Whether the note-taker has chosen a field or pane since the focus was marked.
  focusChosen: boolean;
}

function makeFake(): FakeLogin {
  const fake: FakeLogin = {
    calls: [],
    dialogs: [],
    nics: [],
    settings: makeDefaultConfig(),
    bindResult: SUCCESS,
    loginResult: SUCCESS,
    bindGate: undefined,
    focusChosen: false,
    async enumerateNics() {
      if (typeof fake.nics === "string") throw fake.nics;
      return fake.nics.map((n) => ({ ...n }));
    },
    showDialog(onClosed, nics, settings) {
      fake.calls.push("dialog");
      fake.dialogs.push({ onClosed, nics, settings });
    },
    setNics(nics) {
      fake.calls.push(`set nics ${nics.map((n) => n.ip).join(",")}`);
    },
    async tryBind(config: SessionConfig) {
      fake.calls.push(bindCall(config));
      await fake.bindGate;
      return fake.bindResult;
    },
    async tryLogin() {
      fake.calls.push("login");
      return fake.loginResult;
    },
    async tryDisconnect() {
      fake.calls.push("disconnect");
      return SUCCESS;
    },
    async showErrorDialog(message, title) {
      fake.calls.push(`box ${title}: ${message}`);
    },
    getConfig: () => structuredClone(fake.settings),
    markFocus: () => ({ presses: 0, pane: null }),
    focusChosenSince: () => fake.focusChosen,
    focusLastPane() {
      fake.calls.push("focus");
    },
  };
  return fake;
}

const box = (message: string): string => `box Error: ${message}`;

let fake: FakeLogin;
let logs: string[];
let restore: () => void;

beforeEach(() => {
  fake = makeFake();
  restore = LoginManager.peers.set(fake);
  logs = [];
  for (const level of ["e", "i", "w"] as const) {
    vi.spyOn(Log, level).mockImplementation((t) => void logs.push(`${level}: ${t}`));
  }
});

afterEach(() => {
  restore();
  L10n.setLocale("en");
  vi.restoreAllMocks();
});

describe("the start-up choice", () => {
  it.each<[string, NicRecord[], Partial<Config>, string[], string]>([
    ["no card: offline without a dialog", [], { comm_name: "taker1" }, [], "i: No NIC found. offline."],
    [
      "one card and a saved name: logs in at once on it, whatever card name is saved",
      [ETH0],
      { comm_name: "taker1", comm_nic: "Some other card", comm_channel: 11, comm_group: "Z" },
      ["set nics 192.168.1.10", bindCall({ userName: "taker1", nic: ETH0, channel: 11, group: "Z" }), "login"],
      "i: Single NIC found. login...",
    ],
    ["one card and no saved name: the dialog", [ETH0], { comm_name: "" }, ["dialog"], SHOW_DIALOG],
    ["several cards: the dialog", [ETH0, WLAN], { comm_name: "taker1" }, ["dialog"], SHOW_DIALOG],
  ])("%s", async (_name, nics, settings, calls, line) => {
    fake.nics = nics;
    fake.settings = { ...makeDefaultConfig(), ...settings };
    await LoginManager.selectInitialNetworkSetting();
    expect(fake.calls).toEqual(calls);
    expect(logs).toEqual(["i: selectInitialNetworkSetting : invoke nic enumeration...", line]);
  });

  it("hands the dialog every card and the settings, and handles its result", async () => {
    fake.nics = [ETH0, WLAN];
    fake.settings = { ...makeDefaultConfig(), comm_name: "taker1", comm_nic: "Wireless" };
    await LoginManager.selectInitialNetworkSetting();
    const { onClosed, nics, settings } = fake.dialogs[0]!;
    expect(nics).toEqual([ETH0, WLAN]);
    expect(settings).toEqual(fake.settings);
    fake.calls.length = 0;
    await onClosed({ userName: "x", nic: WLAN, channel: 0, group: "A" });
    expect(fake.calls).toEqual([
      "disconnect",
      bindCall({ userName: "x", nic: WLAN, channel: 0, group: "A" }),
      "login",
      "focus",
    ]);
  });

  it("shows the enumeration error box and stays offline when the host refuses the listing", async () => {
    fake.nics = "nic_manager|InvalidData|getifaddrs failed: Permission denied";
    await LoginManager.selectInitialNetworkSetting();
    expect(fake.calls).toEqual([box("Error in enumerating network interfaces.")]);
    expect(logs).toEqual([
      "i: selectInitialNetworkSetting : invoke nic enumeration...",
      "e: nic_manager|InvalidData|getifaddrs failed: Permission denied",
    ]);
  });
});

describe("opening the dialog again (Ctrl+L)", () => {
  it("lists the cards anew each time and opens the dialog with them", async () => {
    fake.nics = [ETH0];
    await LoginManager.invokeLoginDialog();
    fake.nics = [];
    await LoginManager.invokeLoginDialog();
    expect(fake.dialogs.map((d) => d.nics)).toEqual([[ETH0], []]);
    expect(logs).toEqual(Array(2).fill("i: invokeLoginDialog : invoke nic enumeration..."));
  });

  it("shows the enumeration error box instead of the dialog, changing nothing", async () => {
    fake.nics = "refused";
    await LoginManager.invokeLoginDialog();
    expect(fake.calls).toEqual([box("Error in enumerating network interfaces.")]);
  });
});

describe("bind and log-in", () => {
  const choice: SessionConfig = { userName: "taker1", nic: ETH0, channel: 2, group: "B" };

  it.each<[string, Partial<Pick<FakeLogin, "bindResult" | "loginResult">>, string[]]>([
    ["bound and announced: no box", {}, [bindCall(choice), "login"]],
    [
      "a port of the channel held by another program: the occupied box, no log-in",
      { bindResult: makeErrorResultFromText("bind|AddrInUse|Address already in use (os error 98)") },
      [bindCall(choice), box(OCCUPIED)],
    ],
    [
      "any other refusal of the bind: the network error box",
      { bindResult: makeErrorResultFromText("bind|AddrNotAvailable|Cannot assign requested address (os error 99)") },
      [bindCall(choice), box(NETWORK_ERROR)],
    ],
    [
      "log-in messages not sent: the network error box, the member stays bound",
      { loginResult: makeErrorResultFromText("send_to|NetworkUnreachable|Network is unreachable (os error 101)") },
      [bindCall(choice), "login", box(NETWORK_ERROR)],
    ],
  ])("%s", async (_name, results, calls) => {
    Object.assign(fake, results);
    await LoginManager.bindAndLogin(choice);
    expect(fake.calls).toEqual(calls);
  });

  it("writes the error boxes in the page's language", async () => {
    L10n.setLocale("ja");
    fake.bindResult = makeErrorResultFromText("bind|AddrInUse|in use");
    await LoginManager.bindAndLogin(choice);
    expect(fake.calls.at(-1)).toBe(
      "box エラー: 同じネットワークポートが別のプログラムに使われています。\n別チャンネルを指定して再ログインしてみてください。",
    );
  });

  it("takes a bind that throws for a failed log-in", async () => {
    fake.tryBind = () => Promise.reject(new TypeError("x is undefined"));
    await LoginManager.bindAndLogin(choice);
    expect(fake.calls).toEqual([box(NETWORK_ERROR)]);
    expect(logs).toEqual(['e: LoginManager.bindAndLogin failed : {"name":"TypeError","message":"x is undefined"}']);
  });

  it("logs an error box the host could not show, and goes on", async () => {
    fake.bindResult = makeErrorResultFromText("bind|Other|x");
    fake.showErrorDialog = () => Promise.reject("dialog.message|Other|no window");
    await expect(LoginManager.bindAndLogin(choice)).resolves.toBeUndefined();
    expect(logs).toEqual(['e: LoginManager : error box not shown : "dialog.message|Other|no window"']);
  });
});

describe("the dialog's result", () => {
  const current: LoginChoice = { userName: "taker1", nic: ETH0, channel: 2, group: "B" };

  it.each<[string, LoginChoice | undefined, string[], string[]]>([
    ["Cancel or Esc keeps the member as it is", undefined, ["focus"], ["i: login dialog cancelled."]],
    [
      "Login without a card logs off and unbinds, and stays offline",
      { ...current, nic: null },
      ["disconnect", "focus"],
      ["i: login dialog OKed but no NIC selected."],
    ],
    [
      "Login with the values in use still logs off, unbinds, binds and logs in again",
      current,
      ["disconnect", bindCall({ ...current, nic: ETH0 }), "login", "focus"],
      ["i: login dialog selected : login..."],
    ],
    [
      "an empty name is logged in with as typed",
      { ...current, userName: "" },
      ["disconnect", bindCall({ ...current, userName: "", nic: ETH0 }), "login", "focus"],
      ["i: login dialog selected : login..."],
    ],
  ])("%s", async (_name, choice, calls, lines) => {
    await LoginManager.closeHandler(choice);
    expect(fake.calls).toEqual(calls);
    expect(logs).toEqual(lines);
  });

  it("gives the focus back after the error box of a failed bind", async () => {
    fake.bindResult = makeErrorResultFromText("bind|AddrInUse|in use");
    await LoginManager.closeHandler(current);
    expect(fake.calls).toEqual(["disconnect", bindCall({ ...current, nic: ETH0 }), box(OCCUPIED), "focus"]);
  });
});

describe("log-ins one after the other, and the page's closing", () => {
  const choice: SessionConfig = { userName: "taker1", nic: ETH0, channel: 2, group: "B" };

  it("starts a Login of the dialog only once the log-in under way has ended", async () => {
    let open!: () => void;
    fake.bindGate = new Promise((r) => (open = r));
    const first = LoginManager.bindAndLogin(choice);
    const second = LoginManager.closeHandler({ ...choice, channel: 3 });
    await vi.waitFor(() => expect(fake.calls).toEqual([bindCall(choice)]));
    open();
    await Promise.all([first, second]);
    expect(fake.calls).toEqual([
      bindCall(choice),
      "login",
      "disconnect",
      bindCall({ ...choice, channel: 3 }),
      "login",
      "focus",
    ]);
  });

  it("waits at closing for the log-in under way, and binds nothing afterwards", async () => {
    // A module of its own: the page's closing is for good.
    vi.resetModules();
    const { LoginManager } = await import("../../../scripts/messaging/panes/login_manager");
    const back = LoginManager.peers.set(fake);
    onTestFinished(back);
    let open!: () => void;
    fake.bindGate = new Promise((r) => (open = r));
    const underWay = LoginManager.bindAndLogin(choice);
    await vi.waitFor(() => expect(fake.calls).toEqual([bindCall(choice)]));
    let finished = false;
    const finishing = LoginManager.finish().then(() => (finished = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(finished).toBe(false);
    open();
    await finishing;
    expect(fake.calls).toEqual([bindCall(choice), "login"]);
    await underWay;

    fake.calls.length = 0;
    await LoginManager.bindAndLogin(choice);
    await LoginManager.closeHandler(choice);
    expect(fake.calls).toEqual(["focus"]);
  });
});
