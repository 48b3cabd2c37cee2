// The page as it starts, plus a hook that binds a channel the way the log-in
// flow will: the caption tests log in through it before they inject datagrams.
import "../../src/main";
import { PaneMain } from "../../scripts/display/pane_main";
import { NetManager } from "../../scripts/messaging/net_manager";
import type { SessionConfig } from "../../scripts/messaging/session_config";

(globalThis as unknown as { __captionTest: unknown }).__captionTest = {
  bind: async (config: SessionConfig) => (await NetManager.tryBind(config)).error ?? null,
  lastContent: () => PaneMain.getLastContent(),
};
