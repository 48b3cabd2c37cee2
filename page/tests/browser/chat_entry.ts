// The page with the caption hook, plus what the chat tests reach that no
// key, click or datagram of the page does yet: the function-key texts, a
// system line as the Zoom feed's failure makes it, the chat log text written
// at exit, and a change of the pane's settings as the settings dialog makes
// it.
import "./caption_entry";
import { ConfigManager } from "../../scripts/frame/config_manager";
import type { Config } from "../../scripts/frame/config";
import { PaneChat } from "../../scripts/messaging/pane_chat";

// The texts of F1 to F12 (index = key number - 1); F8 to F10 have none.
export const FKEY_TEXTS = ["<F1>", "F2 text", "", "", "", "", "F7 text", "", "", "", "F11 text", "F12 text"];

PaneChat.usePeers({ getFKey: (index) => FKEY_TEXTS[index] ?? "" });

const hook = {
  systemLine: (text: string): void => PaneChat.noticeSystemMessage(text),
  chatLog: (): Promise<string> => PaneChat.getChatLog(),
  period: (): number => ConfigManager.get().chat_timer_period,
  applySettings: (partial: Partial<Config>): void => {
    ConfigManager.updateByObject(partial);
    PaneChat.obj().configToScreen();
  },
};
export type ChatHook = typeof hook;

(globalThis as unknown as { __chatTest: ChatHook }).__chatTest = hook;
