// Application constants shared across the page.
export namespace AppConst {
  export const APP_NAME = "tavuro2";
  export const EXT_CONFIG = ".tv2";

  export const N_CHANNELS = 12;
  export const N_GROUPS = 26;
  export const ETHERNET_UDP_MAX_LENGTH = 1470;

  export const GROSS_END_INDICATOR = "`@";
  export const IPTALK_PFTMON_RESET = "$消去$";
  export const IPTALK_PFTMON_EMPTY = "$改行$";
  export const IPTALK_GROSS_EMPTY = "$null$";
  export const IPTALK_GROSS_REWRITE_NOTIFY = "＜エラー＞行数違い！";

  export const MAX_INNER_WIDTH = 100000;
  export const MIN_INNER_WIDTH = 30;
  export const MIN_INNER_HEIGHT = 30;
  export const MIN_LINE_HEIGHT = 50;
  export const MIN_FONT_SIZE = 6;
  export const MAX_FONT_SIZE = 50;
  export const MIN_FONT_SIZE_MAIN = 10;
  export const MAX_FONT_SIZE_MAIN = 200;

  export const CONTENTS_UPDATE_RESULT_CHANGED_BY_TAVURO: readonly string[] = ["added", "inserted", "undoed"];
  export const CONTENTS_UNCHANGED_RESULTS: readonly string[] = ["dismissed", "found", "ignored", "illegal", "too-old"];

  export const INPUT_MONITOR_UPDATE_WAIT = 50;
  export const CHAT_NOTICE_PERIOD = 30;
  export const CHAT_TIMER_MIN = 1;
  export const CHAT_TIMER_MAX = 60;
  export const CHAT_TIMER_DEFAULT = 5;
  export const CHAT_FLASH_PERIOD = 500;
  export const CHAT_SEARCH_RANGE = 30;

  export const PANE_NAME_MAIN = "main";
  export const PANE_NAME_INPUT = "input";
  export const PANE_NAME_CHAT = "chat";
  export const PANE_NAME_MONITOR = "monitor";
  export const PANE_NAME_FKEY = "fkey";
  export const PANE_NAME_PFT = "pft";
  export const PANE_NAME_PFTMON = "pftmon";
  export const PANE_NAME_LOG = "log";

  export const ENCODING_UTF8 = "utf-8";

  export const ERRORKIND_NOT_FOUND = "NotFound";
  export const ERRORKIND_ADDR_IN_USE = "AddrInUse";
  export const ERRORKIND_ALREADY_EXISTS = "AlreadyExists";
  export const ERRORKIND_INVALID_INPUT = "InvalidInput";
  export const ERRORKIND_INVALID_DATA = "InvalidData";
  export const ERRORKIND_IPTALK_GROUP_FULL = "IptalkGroupFull";
}

export type PaneName = "main" | "input" | "chat" | "monitor" | "fkey" | "pft" | "pftmon" | "log";
