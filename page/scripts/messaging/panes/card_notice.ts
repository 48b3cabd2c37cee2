// The operator's notice of a LAN card that goes away while logged in. The
// host watches the card the sockets are tied to, tells the page through the
// event "nic_state" when it goes and when it is back with its name and
// address, and binds the ports on it again by itself: the log-in, the
// heartbeat and the member list go on as they were. While it is away the
// window title, the one sign of the log-in, says so after the log-in; the
// chat pane gets one line of the program's own when it goes and one when it
// is back (the chat log keeps them with their times).
import { L10n } from "../../frame/l10n";
import type { NicStateChange } from "../../frame/ex_api";
import { PaneManager } from "../../frame/pane_manager";
import { seam } from "../../frame/seam";
import { NetManager } from "../team/net_manager";
import { PaneChat } from "./pane_chat";

export interface CardNoticePeers {
  // The current log-in (its moment) and its card's address; none while unbound.
  loginTimestamp(): number | undefined;
  ipAddress(): string | undefined;
  updateTitlebar(): Promise<void>;
  systemLine(text: string): void;
}

// Own-layer defaults; tests give their own.
const noticePeers = seam<CardNoticePeers>("CardNotice.peers", {
  initial: {
    loginTimestamp: () => NetManager.getLoginTimestamp(),
    ipAddress: () => NetManager.getIpAddress(),
    updateTitlebar: () => PaneManager.obj().updateTitlebar(),
    systemLine: (text) => PaneChat.noticeSystemMessage(text),
  },
});

// The log-in during whose run the card went away; a new log-in (on another
// card, or on this one once it is back) starts without the notice.
let goneDuring: number | undefined;

function isGone(): boolean {
  return goneDuring !== undefined && goneDuring === noticePeers.get().loginTimestamp();
}

export namespace CardNotice {
  export const peers = noticePeers;

  // What the window title shows after the log-in while the card is away.
  export function titleText(): string {
    return isGone() ? ` (${L10n.t("LAN card lost", "Login")})` : "";
  }

  export async function onNicState(change: NicStateChange): Promise<void> {
    const p = noticePeers.get();
    const login = p.loginTimestamp();
    // A change of a card that the page no longer uses (it has logged off or
    // in anew meanwhile) says nothing about the one it uses.
    if (login === undefined || change.ip !== p.ipAddress()) return;
    const card = `${change.name} (${change.ip})`;
    if (change.state === "gone") {
      if (isGone()) return;
      goneDuring = login;
      p.systemLine(
        `${L10n.t("LAN card lost", "Login")}: ${card} ${L10n.t("Nothing is sent or received until it is back.", "Login")}`,
      );
    } else {
      if (!isGone()) return;
      goneDuring = undefined;
      p.systemLine(`${L10n.t("LAN card back", "Login")}: ${card}`);
    }
    await p.updateTitlebar();
  }
}
