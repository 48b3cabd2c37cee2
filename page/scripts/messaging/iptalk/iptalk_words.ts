// The fixed texts of the IPtalk datagrams.
export namespace IptalkWords {
  export const LOGIN_REQUEST = "Req";
  export const LOGIN_ANSWER = "Ans";
  export const LOGIN_GROUP_FULL = "Ful";
  export const PROBE = "$UPP1$";
  export const PROBE_ANSWER = "$UPP2$";
  export const LOGOFF_WORD = "離脱";
  // Stands for each line end of the current input.
  export const MONITOR_LINE_END = "■";
  export const UNDO = "undo";
  export const ERASE = "cls";
}
