// The modal log-in dialog: network card, name, channel and group. It gives
// the operator's choice, or nothing when the dialog was cancelled, to the
// callback of the opening.
import { AppConst } from "../../frame/app_const";
import type { Config } from "../../frame/config";
import { ConfigUtil } from "../../frame/config_util";
import { DomUtil } from "../../frame/dom_util";
import type { NicRecord } from "../../frame/ex_api";
import { L10n } from "../../frame/l10n";
import { Log } from "../../frame/log";
import { NicCache } from "./nic_cache";
import type { SessionConfig } from "../net/session_config";

// A log-in choice; a choice without a card means offline.
export interface LoginChoice extends Omit<SessionConfig, "nic"> {
  nic: NicRecord | null;
}

export type LoginDialogClosed = (choice: LoginChoice | undefined) => unknown;

// The settings the dialog preselects from.
export type LoginDialogSettings = Pick<Config, "comm_nic" | "comm_name" | "comm_channel" | "comm_group">;

const LOGIN_VALUE = "Login";

const { requireElement } = DomUtil;

const cardText = (nic: NicRecord): string => `${nic.ip} ${nic.nic_name}`;

export class DialogLogin {
  private static instance: DialogLogin | undefined;

  private readonly dialog = requireElement("login", HTMLDialogElement);
  private readonly nicList = requireElement("login-nics", HTMLSelectElement);
  private readonly handle = requireElement("login-handle", HTMLInputElement);
  private readonly channelList = requireElement("login-channel", HTMLSelectElement);
  private readonly groupList = requireElement("login-group", HTMLSelectElement);
  private readonly loginButton = requireElement("login-login", HTMLButtonElement);
  // The cards the list shows, in the order listed.
  private nics: NicRecord[] = [];
  private onClosed: LoginDialogClosed | undefined;

  private constructor() {
    for (let channel = 1; channel <= AppConst.N_CHANNELS; channel++) {
      DomUtil.addOptionToSelect(this.channelList, String(channel), String(channel));
    }
    for (let group = 1; group <= AppConst.N_GROUPS; group++) {
      const letter = ConfigUtil.getGroupLetter(group);
      DomUtil.addOptionToSelect(this.groupList, letter, letter);
    }
    // The page's own keys take Ctrl+A from every field; the name field
    // selects its text with it all the same.
    DomUtil.enableSelectAllInInput(this.handle);
    this.dialog.addEventListener("close", () => this.closed());
  }

  static obj(): DialogLogin {
    DialogLogin.instance ??= new DialogLogin();
    return DialogLogin.instance;
  }

  // Fills the dialog from the cards and the settings and opens it with the
  // Login button focused, so that Enter logs in with what is preselected.
  // While the dialog is open already, it stays as the operator left it.
  static showModal(onClosed: LoginDialogClosed, nics: readonly NicRecord[], settings: LoginDialogSettings): void {
    const self = DialogLogin.obj();
    if (self.dialog.open) return;
    self.onClosed = onClosed;
    self.fillNics(nics);
    const found = self.nics.findIndex((nic) => nic.nic_name === settings.comm_nic);
    Log.i(`DialogLogin.showModal NIC(${settings.comm_nic}) -> index(found)=${found}`);
    self.nicList.selectedIndex = Math.max(found, 0);
    self.handle.value = settings.comm_name;
    self.channelList.selectedIndex = settings.comm_channel;
    if (self.channelList.selectedIndex < 0) self.channelList.selectedIndex = 0;
    if (DomUtil.selectOption(self.groupList, settings.comm_group) < 0) self.groupList.selectedIndex = 0;
    self.dialog.returnValue = "";
    self.dialog.showModal();
    self.loginButton.focus();
  }

  static setNics(nics: readonly NicRecord[]): void {
    DialogLogin.obj().fillNics(nics);
  }

  // Copies of the cards the dialog lists; lists them first when the dialog
  // has none yet.
  static async getNics(): Promise<NicRecord[]> {
    const self = DialogLogin.obj();
    if (self.nics.length === 0) self.fillNics(await NicCache.update());
    return self.nics.map((nic) => ({ ...nic }));
  }

  private fillNics(nics: readonly NicRecord[]): void {
    DomUtil.clearSelect(this.nicList);
    this.nics = nics.map((nic) => ({ ...nic }));
    if (this.nics.length === 0) {
      DomUtil.addOptionToSelect(this.nicList, "", L10n.t("(No Network Available)", "Login"));
    }
    for (const nic of this.nics) DomUtil.addOptionToSelect(this.nicList, cardText(nic), cardText(nic));
  }

  private closed(): void {
    const onClosed = this.onClosed;
    this.onClosed = undefined;
    void onClosed?.(this.choice());
  }

  // The choice the dialog closed with: nothing unless closed by Login.
  private choice(): LoginChoice | undefined {
    const value = this.dialog.returnValue;
    if (value !== LOGIN_VALUE) {
      Log.i(`login dialog closed. returnValue=[${value}]`);
      return undefined;
    }
    const entered = {
      userName: this.handle.value,
      channel: Math.max(this.channelList.selectedIndex, 0),
      group: this.groupList.value,
    };
    if (this.nics.length === 0) {
      Log.i("login button pressed (no NIC = offline)");
      return { ...entered, nic: null };
    }
    const nic = this.nics[this.nicList.selectedIndex];
    if (nic === undefined) {
      const text = this.nicList.selectedOptions[0]?.text ?? "";
      Log.e(`login button pressed but NIC not found. specified name:[${text}]`);
      return { ...entered, nic: null };
    }
    Log.i(`login button pressed : NIC (ip:${nic.ip} name:${nic.nic_name})`);
    return { ...entered, nic: { ...nic } };
  }
}
