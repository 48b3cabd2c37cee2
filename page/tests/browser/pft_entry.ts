// The page with the caption hook, plus what the pre-formatted text tests
// reach besides keys and clicks: the pane's commands as its menu calls them,
// the editors' file records, the function-key texts the editors read, and a
// change of the panes' settings as the settings dialog makes it.
import "./caption_entry";
import { ConfigManager } from "../../scripts/frame/config_manager";
import type { Config } from "../../scripts/frame/config";
import type { FileInfo } from "../../scripts/frame/ex_api";
import { PanePFT } from "../../scripts/messaging/panes/pane_pft";
import { PanePftMon } from "../../scripts/messaging/panes/pane_pft_mon";

let fkeys: string[] = [];
PanePFT.peers.set({ ...PanePFT.peers.get(), getFKey: (index) => fkeys[index] ?? "" });

const hook = {
  exec: (command: string): Promise<boolean> => PanePFT.obj().execCommand(command),
  file: (index: number): FileInfo | undefined => PanePFT.obj().getFileInfo(index),
  current: (): number => PanePFT.obj().getCurrentIndex(),
  // The texts of F1 to F12 (index = key number - 1).
  setFKeys: (texts: string[]): void => {
    fkeys = texts;
  },
  applySettings: (partial: Partial<Config>): void => {
    ConfigManager.updateByObject(partial);
    PanePFT.obj().configToScreen();
    PanePftMon.obj().configToScreen();
  },
};
export type PftHook = typeof hook;

(globalThis as unknown as { __pftTest: PftHook }).__pftTest = hook;
