// The page as it starts, plus hooks that bind as the log-in flow does and
// send and take back as the input lines do: the caption tests log in
// through them, and send through them where no key is pressed.
import "../../src/main";
import { HttpServerManager } from "../../scripts/display/http_server_manager";
import { PaneMain } from "../../scripts/display/pane_main";
import { ZoomManager } from "../../scripts/display/zoom_manager";
import { NetManager } from "../../scripts/messaging/team/net_manager";
import type { SessionConfig } from "../../scripts/messaging/net/session_config";

export const captionTest = {
  bind: async (config: SessionConfig) => (await NetManager.tryBind(config)).error ?? null,
  // "Enable Web Server" in the settings dialog: "" when it started.
  startWebServer: async () => (await HttpServerManager.obj().startServer(8080, "en")).error,
  // "Set" of the Zoom controls.
  setZoom: async (uri: string) => (await ZoomManager.setUri(uri)).error ?? null,
  // Enter on an input line.
  sendMain: async (text: string, continueLine: boolean) =>
    (await NetManager.trySendMain(text, continueLine)).error ?? null,
  // F9 on an input line: the text that comes back into the line, or null.
  undo: async () => {
    const record = PaneMain.undoLastMessage(1);
    if (record === null) return null;
    await NetManager.trySendUndo(record);
    return record.content;
  },
};
export type CaptionTest = typeof captionTest;

const g = globalThis as unknown as { __captionTest: CaptionTest; captionTest(): CaptionTest };
g.__captionTest = captionTest;
g.captionTest = () => captionTest;
