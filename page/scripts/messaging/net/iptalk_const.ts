// The ports of the IPtalk protocol: their bases, which double as conntype
// values, the step between channels and the encoding of their texts. The
// port binder, the member list and the message records need them beside the
// IPtalk adapters.
export namespace IptalkConst {
  export const PORT0_IPTALK_DISPLAY = 6711;
  export const PORT0_IPTALK_GROSS = 6713;
  export const PORT0_IPTALK_RESPONSE = 6718;
  export const PORT0_IPTALK_MONITOR = 6721;
  // Also the member type of IPtalk members and records.
  export const PORT0_IPTALK_LOGIN = 6722;
  export const PORT0_IPTALK_UNDO_ERASE = 6723;
  export const PORT0_IPTALK_LOGOFF = 6724;
  export const PORT0_IPTALK_CHAT = 6727;
  export const PORT0_IPTALK_PFT_BELOW = 6734;
  export const PORT0_IPTALK_PFT_ABOVE = 6735;

  export const PORT0_IPTALK_ALL: readonly number[] = [
    PORT0_IPTALK_DISPLAY,
    PORT0_IPTALK_GROSS,
    PORT0_IPTALK_RESPONSE,
    PORT0_IPTALK_MONITOR,
    PORT0_IPTALK_LOGIN,
    PORT0_IPTALK_UNDO_ERASE,
    PORT0_IPTALK_LOGOFF,
    PORT0_IPTALK_CHAT,
    PORT0_IPTALK_PFT_BELOW,
    PORT0_IPTALK_PFT_ABOVE,
  ];
  export const IPTALK_PORT_INTERVAL = 100;
  export const ENCODING_IPTALK = "shift_jis";
}
