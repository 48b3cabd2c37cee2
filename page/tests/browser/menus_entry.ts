// The page with the monitor's hooks, plus a record of the sections that the
// application menu asks the settings dialog to open.
import "./monitor_entry";
import { ContextMenu } from "../../scripts/frame/context_menu";

const sections: string[] = [];
ContextMenu.peers.set({ ...ContextMenu.peers.get(), showSettings: (paneName) => void sections.push(paneName) });

const hook = { sections: (): string[] => [...sections] };
export type MenusHook = typeof hook;

(globalThis as unknown as { __menusTest: MenusHook }).__menusTest = hook;
