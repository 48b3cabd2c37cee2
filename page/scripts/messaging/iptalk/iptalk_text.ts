// Text as it travels on the IPtalk ports: the characters that Linux input
// methods type in their JIS-standard forms turned into the forms that the
// Shift_JIS encoder knows, the encoded size, and cutting or splitting a text
// so that its datagram stays within the limit. No DOM, no host.
import { AppConst } from "../../frame/app_const";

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

// The native protocol's marks (the continue mark, the word joiner that ties
// the pieces of a long caption), which show as nothing and which Shift_JIS
// would send as "?".
const NATIVE_MARKS = /[\u200B\u2060]/g;

export function withoutNativeMarks(text: string): string {
  return text.replace(NATIVE_MARKS, "");
}

export function toShiftJisForms(text: string): string {
  return withoutNativeMarks(text).replace(JIS_FORM_PATTERN, (c) => JIS_FORMS.get(c)!);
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

// Where a caption line may end when it has to be cut: after these.
const ENDS_OF_WORDS = new Set(["、", "。", " ", "\u3000"]);

// Code units of the line break that starts at i: 2 for CR LF, 1 for a lone
// CR or LF, else 0.
function lineBreakAt(text: string, i: number): number {
  const c = text.charCodeAt(i);
  if (c === 0x0d) return text.charCodeAt(i + 1) === 0x0a ? 2 : 1;
  return c === 0x0a && text.charCodeAt(i - 1) !== 0x0d ? 1 : 0;
}

// The first index from start at which the text from start takes bytes bytes.
function indexAtBytes(text: string, start: number, bytes: number): number {
  let i = start;
  for (let n = 0; i < text.length && n < bytes; i++) n += unitBytes(text.charCodeAt(i));
  return i;
}

// A caption as the lines of at most maxBytes each (maxBytes of 4 or more)
// that IPtalk shows it in, each a caption line of its own. A line that
// has to be cut ends at the last line break in its second half, which the
// cut takes the place of; else after the last 、, 。 or space in its second
// half; else where it is full, between characters.
export function splitLineToBytes(text: string, maxBytes: number): string[] {
  const lines: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = fitEnd(text, start, maxBytes);
    if (end === start) end = Math.min(text.length, start + 2);
    let next = end;
    if (end < text.length) {
      const half = Math.max(start + 1, indexAtBytes(text, start, maxBytes / 2));
      let cut = -1;
      for (let i = end; i >= half && cut < 0; i--) if (lineBreakAt(text, i) > 0) cut = i;
      if (cut >= 0) {
        end = cut;
        next = cut + lineBreakAt(text, cut);
      } else {
        for (let i = end; i >= half; i--) {
          if (ENDS_OF_WORDS.has(text.charAt(i - 1))) {
            end = next = i;
            break;
          }
        }
      }
    }
    lines.push(text.slice(start, end));
    start = next;
  }
  return lines;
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
