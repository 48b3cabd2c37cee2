// The page with the caption hook, plus the member monitor's calls that no
// key, click or datagram of the page reaches: the application menu's row
// moves (the menu's answers at each right click are recorded), a member
// record larger than any datagram, and a change of the pane's settings as
// the settings dialog makes it.
import "./caption_entry";
import { ConfigManager } from "../../scripts/frame/config_manager";
import type { Config } from "../../scripts/frame/config";
import type { ContextMenuItems } from "../../scripts/frame/pane";
import { PaneMonitor, type MemberRecord } from "../../scripts/messaging/panes/pane_monitor";

const menus: ContextMenuItems[] = [];

const hook = {
  lastMenu: (): ContextMenuItems | undefined => menus.at(-1),
  update: (record: MemberRecord, type: string): string => PaneMonitor.update(record, type),
  moveUp: (): void => PaneMonitor.moveRowUpByContextMenu(),
  moveDown: (): void => PaneMonitor.moveRowDownByContextMenu(),
  columnWidths: (): number[] => {
    const c = ConfigManager.get();
    return [
      c.monitor_column_name_width,
      c.monitor_column_input_width,
      c.monitor_column_state_width,
      c.monitor_column_ip_width,
    ];
  },
  applySettings: (partial: Partial<Config>): void => {
    ConfigManager.updateByObject(partial);
    PaneMonitor.obj().configToScreen();
  },
};
export type MonitorHook = typeof hook;

document.addEventListener("contextmenu", (event) => {
  event.preventDefault();
  menus.push(PaneMonitor.obj().getContextMenuItemsIfClicked(event));
});

(globalThis as unknown as { __monitorTest: MonitorHook }).__monitorTest = hook;
