// The chat list, as far as the native protocol needs it: lines are entered
// without duplicates and the latest native ones are offered as history items.
import { EstimateData } from "./estimate_data";
import { NativeConst } from "./native_const";
import { SessionConfig } from "./session_config";

export type ChatNoticeResult = "dismissed" | "found" | "added" | "too-old";

export class PaneChat {
  private static instance: PaneChat | undefined;
  private readonly lines: EstimateData[] = [];
  private loginTimestamp: () => number | undefined = () => undefined;

  static obj(): PaneChat {
    if (PaneChat.instance === undefined) PaneChat.instance = new PaneChat();
    return PaneChat.instance;
  }

  // The network manager names the source of the current login time.
  static setLoginTimestampSource(source: () => number | undefined): void {
    PaneChat.obj().loginTimestamp = source;
  }

  static noticeChatMessage(record: EstimateData): ChatNoticeResult {
    const self = PaneChat.obj();
    const login = self.loginTimestamp();
    if (login !== undefined && record.estimatedRecvMsec < login) return "dismissed";
    if (self.lines.some((l) => EstimateData.isSame(l, record))) return "found";
    self.lines.push(record);
    return "added";
  }

  static noticeSystemMessage(text: string): void {
    PaneChat.obj().lines.push(
      EstimateData.makeDataForEstimateOnSend(
        text,
        SessionConfig.makeOfflineConfig(),
        Date.now(),
        NativeConst.TYPE_CHAT_SYSTEM,
        NativeConst.FLAG_NORMAL,
      ),
    );
  }

  static getComplements(n: number): string[] {
    const self = PaneChat.obj();
    const login = self.loginTimestamp();
    if (login === undefined) return [];
    const result: string[] = [];
    for (let i = self.lines.length - 1; i >= 0 && result.length < n; i--) {
      const line = self.lines[i]!;
      if (line.memberType !== NativeConst.PORT0_TAVURO || line.contentType !== NativeConst.TYPE_CHAT) continue;
      if (line.estimatedRecvMsec < login) break;
      result.push(line.complement);
    }
    return result;
  }
}
