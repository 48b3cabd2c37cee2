// The caption entry, plus a hook that opens the log pane as the settings
// dialog's button does.
import "./caption_entry";
import { PaneLog } from "../../scripts/display/pane_log";

const g = globalThis as unknown as { __logTest: { show(): Promise<void> } };
g.__logTest = {
  // Hides the pane and shows it again, which refills it.
  show: async () => {
    PaneLog.obj().hide();
    await PaneLog.obj().show();
  },
};
