// The page with the caption hook, plus what the chat tests reach that no
// key, click or datagram of the page does yet: function-key texts, a
// system line as the Zoom feed's failure makes it, the chat log text written
// at exit, and a change of the pane's settings as the settings dialog makes
// it.
import "./caption_entry";
import { ConfigManager } from "../../scripts/frame/config_manager";
import type { Config } from "../../scripts/frame/config";
import { PaneChat } from "../../scripts/messaging/panes/pane_chat";
import { FKEY_FIELD_IDS, fkeyFieldIndex } from "../../scripts/messaging/panes/pane_fkey";

const hook = {
  // Fills the function-key pane's fields (made when the page has none) with
  // the texts of F1 to F12 (index = key number - 1).
  setFKeys: (texts: string[]): void => {
    texts.forEach((text, index) => {
      const field = fkeyFieldIndex(index + 1);
      if (field < 0) return;
      const id = FKEY_FIELD_IDS[field]!;
      let input = document.getElementById(id) as HTMLInputElement | null;
      if (input === null) {
        input = document.createElement("input");
        input.id = id;
        document.body.appendChild(input);
      }
      input.value = text;
    });
  },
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
