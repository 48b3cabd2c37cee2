// The Zoom controls in the "Advanced" part of the settings dialog: the field
// for the meeting's caption address, "Set", "Halt" and the result text. The
// address is typed for each run and never saved. Its query carries the
// meeting's access token, so it is never logged, and the field shows the
// address masked (page/assets/main.css), like the key its label calls it:
// people often share their screen in a meeting.
import { DomUtil } from "../frame/dom_util";
import { ExApi } from "../frame/ex_api";
import { L10n } from "../frame/l10n";
import { Log } from "../frame/log";
import type { OpResult } from "../frame/result";
import { ZoomManager } from "./zoom_manager";

export const ZOOM_CONTROL_IDS = {
  field: "config-misc-zoom-api",
  set: "config-misc-zoom-api-set",
  halt: "config-misc-zoom-api-halt",
  result: "config-misc-zoom-api-set-result",
} as const;

const SCHEME = "https://";

// What the controls call; ZoomManager and ExApi in the program.
export interface ZoomControlPeers {
  setUri(address: string): Promise<OpResult<number>>;
  showErrorDialog(message: string, title: string): Promise<void>;
}

const PROGRAM_PEERS: ZoomControlPeers = {
  setUri: (address) => ZoomManager.setUri(address),
  showErrorDialog: (message, title) => ExApi.showErrorDialog(message, title),
};

const { requireElement } = DomUtil;

function withoutQuery(address: string): string {
  const mark = address.indexOf("?");
  return mark < 0 ? address : address.slice(0, mark);
}

// Installs the controls' handlers, once; gives the way to remove them.
export function installZoomControls(peers: ZoomControlPeers = PROGRAM_PEERS): () => void {
  const field = requireElement(ZOOM_CONTROL_IDS.field, HTMLInputElement);
  const setButton = requireElement(ZOOM_CONTROL_IDS.set, HTMLButtonElement);
  const haltButton = requireElement(ZOOM_CONTROL_IDS.halt, HTMLButtonElement);
  const result = requireElement(ZOOM_CONTROL_IDS.result, HTMLElement);

  const onInput = (): void => {
    setButton.disabled = !field.value.startsWith(SCHEME);
    result.textContent = "";
  };

  const onSet = async (): Promise<void> => {
    const address = field.value;
    Log.i(`[DialogConfig.setEventHandlers] Zoom API set button pressed. uri=${withoutQuery(address)}`);
    if (!address.startsWith(SCHEME)) return;
    result.textContent = L10n.t("Connecting...", "Config|Misc");
    const r = await peers.setUri(address);
    if (r.error !== undefined) {
      result.textContent = L10n.t("Error", "General");
      await peers.showErrorDialog(
        `${L10n.t("Setting Zoom API failed", "Config|Misc")}\n\n${r.error.message}`,
        L10n.t("Error", "General"),
      );
      return;
    }
    result.textContent = L10n.t("OK", "General");
    field.disabled = true;
    setButton.disabled = true;
    haltButton.disabled = false;
  };

  const onHalt = (): void => {
    Log.i("[DialogConfig.setEventHandlers] Zoom API halt button pressed.");
    void peers.setUri("");
    result.textContent = "";
    field.disabled = false;
    setButton.disabled = false;
    haltButton.disabled = true;
  };
  const onSetClick = (): void => void onSet();

  field.addEventListener("input", onInput);
  const stopSelectAll = DomUtil.enableSelectAllInInput(field);
  setButton.addEventListener("click", onSetClick);
  haltButton.addEventListener("click", onHalt);
  return () => {
    field.removeEventListener("input", onInput);
    stopSelectAll();
    setButton.removeEventListener("click", onSetClick);
    haltButton.removeEventListener("click", onHalt);
  };
}
