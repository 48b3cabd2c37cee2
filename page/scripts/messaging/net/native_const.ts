// Constants of the program's own (native) message protocol between members.
export namespace NativeConst {
  export const PORT0_TAVURO = 6633;

  export const TYPE_LOGIN = "L";
  export const TYPE_RESPONSE = "R";
  export const TYPE_DISPLAY = "D";
  export const TYPE_GROSS = "G";
  export const TYPE_CHAT = "C";
  export const TYPE_MONITOR = "M";
  export const TYPE_PFT_ABOVE = "A";
  export const TYPE_PFT_BELOW = "B";
  export const TYPE_UNDO = "U";
  export const TYPE_ERASE = "E";
  export const TYPE_HB = "H";
  export const TYPE_LOGOFF = "F";
  // Accepted from peers, never sent by this program.
  export const TYPE_STYLE = "Y";
  // Local chat records made by the program itself; never sent, refused on receipt.
  export const TYPE_CHAT_SYSTEM = "c";

  export const TYPES: readonly string[] = ["L", "R", "D", "G", "C", "M", "A", "B", "U", "E", "H", "F", "Y"];
  export const TYPES_ON_DISPLAY: readonly string[] = ["D", "G", "U", "E"];
  export const TYPES_TO_JUMP: readonly string[] = ["G", "E"];
  export const TYPES_CANNOT_UNDO: readonly string[] = ["G", "E"];

  export const FLAG_NORMAL = 0;
  export const FLAG_UNDO_FROM_TAVURO = 1;
  export const FLAG_UNDO_FROM_IPTALK = 2;

  // The empty label makes the host encode the native port as UTF-16LE.
  export const ENCODING_TAVURO = "";
  // Appended to a display body whose line continues the current paragraph.
  export const IDENT_CONTINUE_LINE = "\u200B";
  // Ties the pieces of a body too long for one datagram together (the word
  // joiner; see the pieces in native_datagram).
  export const IDENT_JOIN_PIECE = "\u2060";

  export const TAVURO_HB_INTERVAL = 2000;
  export const TAVURO_NO_RESPONSE_SEC = 10;
  export const TAVURO_MAX_HISTORIES = 5;

  export const LayoutPaneNames: readonly string[] = ["main", "monitor", "chat", "fkey", "pft", "pftmon"];

  // Field widths of the datagram text, in UTF-16 code units.
  export const FIRST_HEADER_LENGTH = 14;
  export const COMPLEMENT_HEADER_LENGTH = 31;
  // A datagram carries at most this many history items that the receiver reads.
  export const MAX_COMPLEMENTS_READ = 10;
  // The host sends the native text as UTF-16LE: two bytes per code unit.
  export const BYTES_PER_CODE_UNIT = 2;
}
