// Text as it travels on the IPtalk ports: the characters that Linux input
// methods type in their JIS-standard forms turned into the forms that the
// Shift_JIS encoder knows, the encoded size, and cutting or splitting a text
// so that its datagram stays within the limit. No DOM, no host.
import { AppConst } from "../frame/app_const";

// The standard's Shift_JIS encoder refuses the left-hand forms (the host would
// send "?"); IPtalk users' PCs type and show the right-hand ones.
export const JIS_FORMS: ReadonlyMap<string, string> = new Map([
  ["\u301C", "\uFF5E"], // WAVE DASH → FULLWIDTH TILDE
  ["\u2016", "\u2225"], // DOUBLE VERTICAL LINE → PARALLEL TO
  ["\u2014", "\u2015"], // EM DASH → HORIZONTAL BAR
  ["\u00A2", "\uFFE0"], // CENT SIGN → FULLWIDTH CENT SIGN
  ["\u00A3", "\uFFE1"], // POUND SIGN → FULLWIDTH POUND SIGN
  ["\u00AC", "\uFFE2"], // NOT SIGN → FULLWIDTH NOT SIGN
  ["\u00A6", "\uFFE4"], // BROKEN BAR → FULLWIDTH BROKEN BAR
]);

const JIS_FORM_PATTERN = /[\u301C\u2016\u2014\u00A2\u00A3\u00AC\u00A6]/g;

export function toShiftJisForms(text: string): string {
  return text.replace(JIS_FORM_PATTERN, (c) => JIS_FORMS.get(c)!);
}

// Bytes the host's Shift_JIS encoder writes for one UTF-16 code unit: one for
// ASCII, U+0080, the yen sign, the overline and the halfwidth katakana; two
// for everything else. A character it cannot hold becomes one "?", so two
// per code unit never undercounts; the JIS forms and their replacements take
// two bytes alike, so the count holds before and after the mapping.
function unitBytes(c: number): number {
  if (c <= 0x80 || c === 0xa5 || c === 0x203e || (c >= 0xff61 && c <= 0xff9f)) return 1;
  return 2;
}

export function shiftJisLength(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) n += unitBytes(text.charCodeAt(i));
  return n;
}

function isHighSurrogate(c: number): boolean {
  return c >= 0xd800 && c <= 0xdbff;
}

// Whether a cut before index i keeps surrogate pairs and CR LF whole.
function isCleanCut(text: string, i: number): boolean {
  if (i <= 0 || i >= text.length) return true;
  const before = text.charCodeAt(i - 1);
  const after = text.charCodeAt(i);
  if (isHighSurrogate(before) && after >= 0xdc00 && after <= 0xdfff) return false;
  return !(before === 0x0d && after === 0x0a);
}

// The end of the longest clean piece from start within maxBytes (start itself
// when not even one character fits).
function fitEnd(text: string, start: number, maxBytes: number): number {
  let end = start;
  let bytes = 0;
  while (end < text.length && bytes + unitBytes(text.charCodeAt(end)) <= maxBytes) {
    bytes += unitBytes(text.charCodeAt(end));
    end++;
  }
  while (end > start && !isCleanCut(text, end)) end--;
  return end;
}

// Consecutive pieces of the text of at most maxBytes each (maxBytes of 4 or
// more), cut between code points and never inside CR LF; an empty text gives
// one empty piece.
export function splitToBytes(text: string, maxBytes: number): string[] {
  const pieces: string[] = [];
  let start = 0;
  do {
    let end = fitEnd(text, start, maxBytes);
    if (end === start) end = Math.min(text.length, start + 2);
    pieces.push(text.slice(start, end));
    start = end;
  } while (start < text.length);
  return pieces;
}

// The head of the text that fits in maxBytes.
export function fitHeadToBytes(text: string, maxBytes: number): string {
  return text.slice(0, fitEnd(text, 0, maxBytes));
}

// The tail of the text that fits in maxBytes.
export function fitTailToBytes(text: string, maxBytes: number): string {
  let start = text.length;
  let bytes = 0;
  while (start > 0 && bytes + unitBytes(text.charCodeAt(start - 1)) <= maxBytes) {
    bytes += unitBytes(text.charCodeAt(start - 1));
    start--;
  }
  while (start < text.length && !isCleanCut(text, start)) start++;
  return text.slice(start);
}

// Room left in one datagram next to a fixed text.
export function bytesLeftBeside(fixed: string): number {
  return AppConst.ETHERNET_UDP_MAX_LENGTH - shiftJisLength(toShiftJisForms(fixed));
}
