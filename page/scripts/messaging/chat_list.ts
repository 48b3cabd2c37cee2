// The chat's lines in the order they were accepted: every line shown (own,
// received, system), and apart from them the lines of the own protocol,
// which the native messages carry as history items. A line is accepted once:
// a copy that comes again in a later datagram's history items is "found",
// and one older than every recent line is "too-old". Nothing here touches
// the page: the chat pane draws what is accepted.
import { AppConst } from "../frame/app_const";
import { Util } from "../frame/util";
import { EstimateData } from "./estimate_data";
import { NativeConst } from "./native_const";

export type ChatNoticeResult = "dismissed" | "found" | "added" | "too-old";

// How much earlier than a line that came before it a line may be estimated
// and still count as not older. A member's own clock gives its messages send
// times at least 1 ms apart, ahead of real time when a long line goes out as
// pieces in one moment; a history item rides at most this many messages
// later than its own, so the arrival of the piece that carries it, less the
// send times between them, can fall these few ms before the arrival of the
// pieces sent before it.
const ESTIMATE_SLACK_MSEC = NativeConst.TAVURO_MAX_HISTORIES;

export class ChatList {
  // every line shown, oldest first
  private readonly _chatMessages: EstimateData[] = [];
  // the accepted lines of the own protocol (own and received native lines)
  private readonly _chatMessagesFromTavuro: EstimateData[] = [];

  get length(): number {
    return this._chatMessages.length;
  }

  // Enters a received or own line. `loginTimestamp` is undefined while not
  // logged in.
  notice(record: EstimateData, loginTimestamp: number | undefined): ChatNoticeResult {
    if (loginTimestamp !== undefined && record.estimatedRecvMsec < loginTimestamp) return "dismissed";
    const lines = this._chatMessages;
    // An IPtalk line is stamped with its arrival, not a send time of its
    // sender's, and IPtalk sends nothing twice: two lines of one IPtalk
    // member handed over in the same millisecond are two lines.
    const mayRepeat = record.memberType === NativeConst.PORT0_TAVURO;
    let earlierOrEqual = false;
    const stop = Math.max(0, lines.length - AppConst.CHAT_SEARCH_RANGE);
    for (let i = lines.length - 1; i >= stop; i--) {
      const line = lines[i]!;
      if (mayRepeat && EstimateData.compare(line, record).sameUnits) return "found";
      if (line.estimatedRecvMsec <= record.estimatedRecvMsec + ESTIMATE_SLACK_MSEC) earlierOrEqual = true;
    }
    if (lines.length > 0 && !earlierOrEqual) return "too-old";
    lines.push(record);
    if (record.memberType === NativeConst.PORT0_TAVURO) this._chatMessagesFromTavuro.push(record);
    return "added";
  }

  // A local line: no duplicate search, never a history item.
  addSystem(record: EstimateData): void {
    this._chatMessages.push(record);
  }

  // The history-item texts of the last n native lines since the login,
  // newest first; none while not logged in.
  complements(n: number, loginTimestamp: number | undefined): string[] {
    const native = this._chatMessagesFromTavuro;
    const result: string[] = [];
    if (loginTimestamp === undefined) return result;
    for (let i = native.length - 1; i >= 0 && result.length < n; i--) {
      const line = native[i]!;
      if (line.estimatedRecvMsec < loginTimestamp) break;
      result.push(line.complement);
    }
    return result;
  }

  // One row per line: the local time it was received (sent, for own lines;
  // made, for system lines) as hhmmss.mmm, a blank, the line, the newline.
  logText(newline: string): string {
    return this._chatMessages
      .map((r) => `${Util.makeShortSubSecondLocalTimeString(new Date(r.receivedMsec))} ${r.content}${newline}`)
      .join("");
  }
}
