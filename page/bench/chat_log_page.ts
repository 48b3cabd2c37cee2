// Bundled into the chat benchmark's browser page: the chat pane's own code
// drawing lines into a log styled by the page's style sheet, and beside it
// a plain text area whose text grows by each line, as a baseline.
import { EstimateData } from "../scripts/messaging/net/estimate_data";
import { PaneChat } from "../scripts/messaging/panes/pane_chat";
import { SessionConfig } from "../scripts/messaging/net/session_config";

PaneChat.peers.set({ loginTimestamp: () => undefined, trySendChat: async () => undefined });

const config = { ...SessionConfig.makeOfflineConfig(), nic: { ...SessionConfig.OFFLINE_NIC, ip: "10.213.0.2" } };
let sent = 0;
const text = (i: number) => `B : line ${i} of the chat, as long as a usual one いつもの長さの連絡`;

// Enters n lines and waits for the frame that shows them; gives the ms.
function timed(enter: (i: number) => void, n: number): Promise<number> {
  const start = performance.now();
  for (let i = 0; i < n; i++) enter(i);
  return new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now() - start)));
}

const area = document.getElementById("baseline") as HTMLTextAreaElement;

(globalThis as unknown as Record<string, unknown>).__chatBench = {
  pane: (n: number) =>
    timed((i) => {
      sent += 1;
      PaneChat.noticeChatMessage(EstimateData.makeDataForEstimateOnSend(text(i), config, Date.now() + sent, "C", 0));
    }, n),
  // The text area filled at once (not timed): only the step is the baseline.
  fillBaseline: (n: number) => {
    const lines = Array.from({ length: n }, (_, i) => text(i));
    area.value = area.value === "" ? lines.join("\n") : [area.value, ...lines].join("\n");
  },
  baseline: (n: number) =>
    timed((i) => {
      area.value = area.value === "" ? text(i) : `${area.value}\n${text(i)}`;
      area.scrollTop = area.scrollHeight;
    }, n),
};
