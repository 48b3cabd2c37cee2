// The choice of network card, name, channel and group: at start-up, from the
// log-in dialog (Ctrl+L), and turning a choice into a bound, logged-in
// member, with an error box when that fails.
import { AppConst } from "../../frame/app_const";
import type { Config } from "../../frame/config";
import { ConfigManager } from "../../frame/config_manager";
import { ExApi, type NicRecord } from "../../frame/ex_api";
import { FocusChoice, type FocusMark } from "../../frame/focus_choice";
import { L10n } from "../../frame/l10n";
import { Log } from "../../frame/log";
import { PaneManager } from "../../frame/pane_manager";
import { describeThrown, type OpResult } from "../../frame/result";
import { seam } from "../../frame/seam";
import { DialogLogin, type LoginChoice, type LoginDialogClosed } from "./dialog_login";
import { NetManager } from "../team/net_manager";
import { NicCache } from "./nic_cache";
import { SessionConfig } from "../net/session_config";

// Everything the log-in flow calls.
export interface LoginPeers {
  // Rejects with the host's text when the listing is refused.
  enumerateNics(): Promise<NicRecord[]>;
  showDialog(onClosed: LoginDialogClosed, nics: NicRecord[], settings: Config): void;
  setNics(nics: NicRecord[]): void;
  tryBind(config: SessionConfig): Promise<OpResult<null>>;
  tryLogin(): Promise<OpResult<null>>;
  tryDisconnect(): Promise<OpResult<null>>;
  showErrorDialog(message: string, title: string): Promise<void>;
  getConfig(): Config;
  // The keyboard's place now, and whether the note-taker has chosen a field
  // or a pane since.
  markFocus(): FocusMark;
  focusChosenSince(mark: FocusMark): boolean;
  focusLastPane(): void;
}

// Own-layer defaults; tests give their own.
const loginPeers = seam<LoginPeers>("LoginManager.peers", {
  initial: {
    enumerateNics: () => NicCache.update(),
    showDialog: (onClosed, nics, settings) => DialogLogin.showModal(onClosed, nics, settings),
    setNics: (nics) => DialogLogin.setNics(nics),
    tryBind: (config) => NetManager.tryBind(config),
    tryLogin: () => NetManager.tryLogin(),
    tryDisconnect: () => NetManager.tryDisconnect(),
    showErrorDialog: (message, title) => ExApi.showErrorDialog(message, title),
    getConfig: () => ConfigManager.get(),
    markFocus: () => FocusChoice.mark(),
    focusChosenSince: (mark) => FocusChoice.chosenSince(mark),
    focusLastPane: () => PaneManager.focusLastPane(),
  },
});

const ENUMERATION_FAILED = "Error in enumerating network interfaces.";
const PORT_OCCUPIED = "The network port is occupied by other application.\nSelect another channel and login.";
const NETWORK_ERROR = "Network error occurs. Make sure network connection.";

// The changes of the log-in run one after the other, so that a log-in never
// overlaps another or a log-off; `finished` once the page is closing.
let queue: Promise<unknown> = Promise.resolve();
let finished = false;

function inTurn<T>(change: () => Promise<T>): Promise<T> {
  const run = queue.then(change);
  queue = run.catch(() => undefined);
  return run;
}

async function showError(text: string): Promise<void> {
  try {
    await loginPeers.get().showErrorDialog(L10n.t(text, "Login"), L10n.t("Error", "General"));
  } catch (e) {
    Log.e(`LoginManager : error box not shown : ${describeThrown(e)}`);
  }
}

// The cards listed anew; undefined when the host refused the listing, which
// the operator is told.
async function listNics(): Promise<NicRecord[] | undefined> {
  try {
    return await loginPeers.get().enumerateNics();
  } catch (e) {
    Log.e(typeof e === "string" ? e : describeThrown(e));
    await showError(ENUMERATION_FAILED);
    return undefined;
  }
}

// The text of the error box for a failed bind or log-in; undefined when
// the member is bound and announced.
async function bindThenLogin(config: SessionConfig): Promise<string | undefined> {
  try {
    const bound = await loginPeers.get().tryBind(config);
    if (bound.error !== undefined) {
      return bound.error.category === AppConst.ERRORKIND_ADDR_IN_USE ? PORT_OCCUPIED : NETWORK_ERROR;
    }
    const login = await loginPeers.get().tryLogin();
    return login.error !== undefined ? NETWORK_ERROR : undefined;
  } catch (e) {
    // Not a refusal the network manager reports: still a failed log-in.
    Log.e(`LoginManager.bindAndLogin failed : ${describeThrown(e)}`);
    return NETWORK_ERROR;
  }
}

export namespace LoginManager {
  export const peers = loginPeers;

  // The start-up choice: offline without a card, an immediate log-in with one
  // card and a saved name (whatever card name the settings hold), else the
  // dialog, which this does not wait for.
  export async function selectInitialNetworkSetting(): Promise<void> {
    Log.i("selectInitialNetworkSetting : invoke nic enumeration...");
    const config = loginPeers.get().getConfig();
    const nics = await listNics();
    if (nics === undefined) return;
    if (nics.length === 0) {
      Log.i("No NIC found. offline.");
      return;
    }
    if (nics.length === 1 && config.comm_name !== "") {
      Log.i("Single NIC found. login...");
      loginPeers.get().setNics(nics);
      await bindAndLogin(SessionConfig.make(nics[0]!, config));
      return;
    }
    Log.i("Multiple NICs found or name not set. Show dialog.");
    loginPeers.get().showDialog(closeHandler, nics, config);
  }

  // Lists the cards again and opens the dialog (Ctrl+L, the settings
  // dialog's log-in button).
  export async function invokeLoginDialog(): Promise<void> {
    Log.i("invokeLoginDialog : invoke nic enumeration...");
    const config = loginPeers.get().getConfig();
    const nics = await listNics();
    if (nics === undefined) return;
    loginPeers.get().showDialog(closeHandler, nics, config);
  }

  // Binds the choice's channel on its card and announces the member; an
  // error box tells a failure. After finish, nothing is bound any more.
  export async function bindAndLogin(config: SessionConfig): Promise<void> {
    const failure = await inTurn(async () => (finished ? undefined : bindThenLogin(config)));
    if (failure !== undefined) await showError(failure);
  }

  // The dialog's result: nothing changes on Cancel or Esc; a Login always
  // logs off and unbinds first, also when nothing was changed, then binds
  // the choice unless it names no card. The focus returns to the pane that
  // had it, unless the note-taker has chosen another place for the keyboard
  // while the log-in was under way.
  export async function closeHandler(choice: LoginChoice | undefined): Promise<void> {
    const focus = loginPeers.get().markFocus();
    try {
      if (choice === undefined) {
        Log.i("login dialog cancelled.");
        return;
      }
      const failure = await inTurn(async () => {
        if (finished) return undefined;
        await loginPeers.get().tryDisconnect();
        const { nic, ...entered } = choice;
        if (nic === null) {
          Log.i("login dialog OKed but no NIC selected.");
          return undefined;
        }
        Log.i("login dialog selected : login...");
        return bindThenLogin({ ...entered, nic });
      });
      if (failure !== undefined) await showError(failure);
    } finally {
      if (!loginPeers.get().focusChosenSince(focus)) loginPeers.get().focusLastPane();
    }
  }

  // The page is closing: no log-in from now on, and the one under way has
  // ended when this resolves, so that the log-off that follows is the last
  // word.
  export async function finish(): Promise<void> {
    finished = true;
    await queue;
  }
}
