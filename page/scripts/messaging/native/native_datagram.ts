// The text of native datagrams: building the first part, assembling history
// items up to the datagram limit, fitting over-long bodies, and parsing a
// received datagram into records. No DOM, no host: peer input only ever
// yields a value, never an exception.
import { AppConst } from "../../frame/app_const";
import { Util } from "../../frame/util";
import { EstimateData, type ReceivedRecord } from "../net/estimate_data";
import { hexIpToDecimalIp } from "../net/ip_hex";
import { NativeConst } from "../net/native_const";
import { TimeOfDay } from "../net/time_of_day";

const CRLF = "\r\n";
const ZW = NativeConst.IDENT_CONTINUE_LINE;

// Code units of one whole datagram, and of a first part's body alone.
export const MAX_DATAGRAM_UNITS = AppConst.ETHERNET_UDP_MAX_LENGTH / NativeConst.BYTES_PER_CODE_UNIT;
export const MAX_FIRST_BODY_UNITS = MAX_DATAGRAM_UNITS - NativeConst.FIRST_HEADER_LENGTH;

// ---- building ----

export function makeFirstPartText(type: string, group: string, time: number, body: string): string {
  return (
    group.charAt(0) +
    TimeOfDay.tToTDayString(time, TimeOfDay.DIGIT) +
    type +
    String(body.length * NativeConst.BYTES_PER_CODE_UNIT).padStart(4, "0") +
    body
  );
}

// Appends the pieces in order while the datagram stays within the limit; the
// first piece that does not fit ends the datagram.
export function concatTextUntilMtu(pieces: readonly string[]): string {
  let text = "";
  for (const piece of pieces) {
    if ((text.length + piece.length) * NativeConst.BYTES_PER_CODE_UNIT > AppConst.ETHERNET_UDP_MAX_LENGTH) break;
    text += piece;
  }
  return text;
}

export function withLineFeeds(complements: readonly string[]): string[] {
  return complements.map((c) => "\n" + c);
}

// ---- fitting over-long bodies ----
// A first part longer than the datagram would be assembled into nothing, and
// an empty datagram from a member's own address is the stop signal of its
// receiving thread. So every body is made to fit: cut or split between code
// points, never inside a surrogate pair and never between CR and LF.

function isHighSurrogate(c: number): boolean {
  return c >= 0xd800 && c <= 0xdbff;
}

function isLowSurrogate(c: number): boolean {
  return c >= 0xdc00 && c <= 0xdfff;
}

// Whether a cut before index i keeps surrogate pairs and CR LF whole.
function isCleanCut(text: string, i: number): boolean {
  if (i <= 0 || i >= text.length) return true;
  if (isHighSurrogate(text.charCodeAt(i - 1)) && isLowSurrogate(text.charCodeAt(i))) return false;
  return !(text.charCodeAt(i - 1) === 0x0d && text.charCodeAt(i) === 0x0a);
}

// The largest clean cut in (start, start + max]; start + max when the text is
// shorter. Always moves forward by at least one code unit.
function cutForward(text: string, start: number, max: number): number {
  const limit = Math.min(text.length, start + max);
  if (limit === text.length) return limit;
  for (let i = limit; i > start; i--) {
    if (isCleanCut(text, i)) return i;
  }
  return limit;
}

// The smallest clean cut in [text.length - max, text.length).
function cutBackward(text: string, max: number): number {
  for (let i = Math.max(0, text.length - max); i < text.length; i++) {
    if (isCleanCut(text, i)) return i;
  }
  return text.length;
}

// Consecutive pieces of at most max code units each; an empty text gives [""].
export function chunkText(text: string, max: number): string[] {
  const pieces: string[] = [];
  let start = 0;
  do {
    const end = cutForward(text, start, max);
    pieces.push(text.slice(start, end));
    start = end;
  } while (start < text.length);
  return pieces;
}

// The head of a text that fits in max code units.
export function fitHead(text: string, max: number): string {
  return text.length <= max ? text : text.slice(0, cutForward(text, 0, max));
}

// The tail of a text that fits in max code units.
export function fitTail(text: string, max: number): string {
  return text.length <= max ? text : text.slice(cutBackward(text, max));
}

// ---- splitting captions too long for one datagram ----
// A D or G body that does not fit one first part goes out as several
// messages of its type, one piece each, at consecutive send times of its
// sender, and every member keeps one record per piece. The pieces are small
// enough that their records keep travelling as history items: a piece's
// datagram carries its own record and the previous piece's, so a lost piece
// is filled in by the next one.
//
// The pieces carry the body's text in order, cut anywhere between code
// points but never inside CR LF, and these marks around it (J is the word
// joiner U+2060, Z the zero-width space U+200B, the continue mark):
//
//   piece           D, continuing the paragraph   D, a paragraph of its own    G
//   opening                                       Z, when the paragraph
//                                                 before is still open
//   first           text J Z                      Z text J Z                   text J
//   further         J text J Z                    J text J Z                   J text J
//   last            J text Z                      J text Z, or J text J Z      J text
//                                                 and the closing piece Z
//                                                 when the text does not end
//                                                 in a line break
//
// So a piece that starts with J, or is the continue mark alone, runs on from
// its sender's message of the send time before when that one ends with J
// (its continue mark set aside), which runs on into it; a first piece that
// starts with Z follows its opening piece, when there is one. Members of
// this program keep the pieces of one caption together, run each on into
// its own previous piece only, and take all of them back at once. A member
// that knows only the continue mark reads every D piece as a line that runs
// on, J and the leading Z as nothing: the pieces show as the one paragraph
// the body makes, the closing piece's empty line ends it, and a G block's
// pieces show as its lines. The opening piece is an empty line that runs
// on too, and so ends the paragraph left open before (another member's
// continued line), which the first piece would otherwise run on in; it goes
// out only then, as after a paragraph that ended it would show as an empty
// line of its own.
const ITEM_OVERHEAD = 1 + NativeConst.COMPLEMENT_HEADER_LENGTH;
export const MAX_DISPLAY_PIECE_UNITS = Math.floor(
  (MAX_DATAGRAM_UNITS - NativeConst.FIRST_HEADER_LENGTH - 2 * ITEM_OVERHEAD) / 3,
);
export const MAX_CHAT_PIECE_UNITS = Math.floor(
  (MAX_DATAGRAM_UNITS - NativeConst.FIRST_HEADER_LENGTH - ITEM_OVERHEAD) / 2,
);

const J = NativeConst.IDENT_JOIN_PIECE;
// The marks a D piece carries besides its text, at most.
const PIECE_MARKS = 3;

function endsWithLineBreak(text: string): boolean {
  return text.endsWith("\n") || text.endsWith("\r");
}

// A display body (CR LF line ends, maybe the continue mark) as the bodies of
// its pieces, each at most MAX_DISPLAY_PIECE_UNITS, as drawn above;
// openBefore: the paragraph before it is still open on the sender's display.
export function splitDisplayBody(body: string, openBefore = false): string[] {
  if (body.length <= MAX_FIRST_BODY_UNITS) return [body];
  const continued = body.endsWith(ZW);
  // Marks of the text's own at its ends would read as the pieces' marks;
  // they show as nothing anyway.
  let text = (continued ? body.slice(0, -ZW.length) : body).replace(/\u2060+$/, "");
  if (continued) text = text.replace(/^[\u200B\u2060]+/, "");
  const chunks = chunkText(text, MAX_DISPLAY_PIECE_UNITS - PIECE_MARKS);
  const closing = !continued && !endsWithLineBreak(text);
  const last = closing ? chunks.length : chunks.length - 1;
  const pieces = chunks.map((chunk, i) => (i > 0 ? J : continued ? "" : ZW) + chunk + (i < last ? J : "") + ZW);
  if (closing) pieces.push(ZW);
  return !continued && openBefore ? [ZW, ...pieces] : pieces;
}

// A gross body (lines joined with CR LF) as blocks of whole lines, each at
// most MAX_DISPLAY_PIECE_UNITS with its marks; every block is a paragraph of
// its own, so the cut takes the place of the line break. A line longer than
// a block is cut into pieces.
export function splitGrossBody(body: string): string[] {
  if (body.length <= MAX_FIRST_BODY_UNITS) return [body];
  const max = MAX_DISPLAY_PIECE_UNITS - 2 * J.length;
  const blocks: string[] = [];
  let block: string | undefined;
  for (const line of body.replace(/^\u2060+|\u2060+$/g, "").split(CRLF)) {
    for (const piece of chunkText(line, max)) {
      if (block !== undefined && block.length + CRLF.length + piece.length <= max) {
        block += CRLF + piece;
      } else {
        if (block !== undefined) blocks.push(block);
        block = piece;
      }
    }
  }
  if (block !== undefined) blocks.push(block);
  const last = blocks.length - 1;
  return blocks.map((b, i) => (i > 0 ? J : "") + b + (i < last ? J : ""));
}

// A native D or G content as one piece of a caption: its text with the marks
// set aside, whether it continues the paragraph (D), and its ties to the
// pieces before and after it. A content without the marks is a whole
// caption of its own.
export interface CaptionPiece {
  text: string;
  continued: boolean;
  joinsPrevious: boolean;
  joinsNext: boolean;
  // The first piece of a caption that is a paragraph of its own.
  opensParagraph: boolean;
}

export function readPiece(type: string, content: string): CaptionPiece {
  const continued = type === NativeConst.TYPE_DISPLAY && content.endsWith(ZW);
  const whole = { text: continued ? content.slice(0, -ZW.length) : content, continued };
  const tied = { joinsPrevious: false, joinsNext: false, opensParagraph: false };
  // Every D piece continues: a D without the mark is never one.
  if (type !== NativeConst.TYPE_GROSS && !continued) return { ...whole, ...tied };
  let text = whole.text;
  // The closing piece; an empty continued line otherwise, which nothing
  // before it runs on into.
  if (continued && text === "") return { ...whole, ...tied, joinsPrevious: true };
  if (text.startsWith(J)) {
    tied.joinsPrevious = true;
    text = text.slice(J.length);
  }
  if (text.endsWith(J)) {
    tied.joinsNext = true;
    text = text.slice(0, -J.length);
    if (continued && !tied.joinsPrevious && text.startsWith(ZW)) {
      tied.opensParagraph = true;
      text = text.slice(ZW.length);
    }
  }
  return { ...tied, text, continued };
}

// The body that the pieces of one caption, in order, make together: the one
// message that would have carried it.
export function joinPieces(type: string, pieces: readonly CaptionPiece[]): string {
  const text = pieces.map((p) => p.text).join("");
  const standsAlone = type !== NativeConst.TYPE_DISPLAY || pieces.some((p) => p.opensParagraph);
  return Util.toCrLf(text) + (standsAlone ? "" : ZW);
}

// A chat line (the sender's name and separator, then the text) as the
// bodies of its pieces, each at most MAX_CHAT_PIECE_UNITS and each starting
// with the name, so that every piece shows who wrote it. A name longer than
// half a piece is cut at its end.
export function splitChatBody(prefix: string, text: string): string[] {
  if (prefix.length + text.length <= MAX_FIRST_BODY_UNITS) return [prefix + text];
  const head = fitHead(prefix, Math.floor(MAX_CHAT_PIECE_UNITS / 2));
  return chunkText(text, MAX_CHAT_PIECE_UNITS - head.length).map((piece) => head + piece);
}

// A user name as L, R, F and H carry it.
export function fitName(name: string): string {
  return fitHead(name, MAX_FIRST_BODY_UNITS);
}

// The current input as an M carries it: its end, where the typing happens.
export function fitMonitorText(text: string, max: number = MAX_FIRST_BODY_UNITS): string {
  return fitTail(text, max);
}

// The lines above the caret (joined with CR LF) that fit the A body with its
// line end: the lines nearest the caret are kept.
export function fitPftAboveText(aboveText: string): string {
  const max = MAX_FIRST_BODY_UNITS - CRLF.length;
  if (aboveText.length <= max) return aboveText;
  const lines = aboveText.split(CRLF);
  let kept = fitTail(lines[lines.length - 1]!, max);
  for (let i = lines.length - 2; i >= 0; i--) {
    const next = lines[i]! + CRLF + kept;
    if (next.length > max) break;
    kept = next;
  }
  return kept;
}

// The caret line and the lines below it (joined with CR LF) that fit the B
// body with its two line ends: the lines nearest the caret are kept.
export function fitPftBelowText(belowText: string): string {
  const max = MAX_FIRST_BODY_UNITS - 2 * CRLF.length;
  if (belowText.length <= max) return belowText;
  const lines = belowText.split(CRLF);
  let kept = fitHead(lines[0]!, max);
  for (let i = 1; i < lines.length; i++) {
    const next = kept + CRLF + lines[i]!;
    if (next.length > max) break;
    kept = next;
  }
  return kept;
}

// ---- parsing ----

export interface ReceiverContext {
  channel: number;
  group: string;
}

export interface ParseWarning {
  origin: string;
  message: string;
}

export type ParseOutcome =
  | { kind: "ok"; first: EstimateData; items: EstimateData[] }
  // warning is absent for the datagrams that are dropped without a word
  | { kind: "dropped"; warning?: ParseWarning };

const FIRST_HEADER = /[A-Z][0-9]{8}[A-Za-z][0-9]{4}/;
const COMPLEMENT_HEADER = /\n([0-9A-Fa-f]{8})([0-9]{8})([0-9]{8})([A-Za-z])([0-9])([0-9]{4})/g;

const ORIGIN_FIRST = "TavuroManager.get1st";
const ORIGIN_COMPLEMENT = "TavuroManager.getComplement";

type Step<T> = { record: T } | { drop: ParseOutcome };

function dropWith(origin: string, message: string): { drop: ParseOutcome } {
  return { drop: { kind: "dropped", warning: { origin, message } } };
}

const silentDrop: { drop: ParseOutcome } = { drop: { kind: "dropped" } };

// A record's content, in memory of its own. A substring stays a view into
// the string it was cut from (in JavaScriptCore as in V8), so a caption cut
// from its datagram would keep the whole datagram, its history items
// included, for as long as the display log or the chat list keeps the
// record: some ten times the caption's own text.
function ownCopy(text: string): string {
  return ["", text].join("");
}

export function parseFirstPart(packet: ReceivedRecord, config: ReceiverContext): Step<EstimateData> {
  const message = packet.message;
  const m = FIRST_HEADER.exec(message);
  if (m === null) return dropWith(ORIGIN_FIRST, "invalid format : 1st header");
  const header = m[0];
  const group = header.charAt(0);
  const type = header.charAt(9);
  const length = Number(header.slice(10, 14)) / NativeConst.BYTES_PER_CODE_UNIT;
  if (group !== config.group || !NativeConst.TYPES.includes(type)) return silentDrop;
  if (message.length < NativeConst.FIRST_HEADER_LENGTH + length) {
    return dropWith(
      ORIGIN_FIRST,
      `invalid format : 1st body too short (message length=${message.length} < header(14) + body(${length}))`,
    );
  }
  return {
    record: EstimateData.toEstimate({
      address: packet.sender_ip,
      receivedMsec: packet.timestamp,
      channel: config.channel,
      group,
      sentTime: Number(header.slice(1, 9)),
      memberType: NativeConst.PORT0_TAVURO,
      contentType: type,
      flag: NativeConst.FLAG_NORMAL,
      length,
      content: ownCopy(message.substring(NativeConst.FIRST_HEADER_LENGTH, NativeConst.FIRST_HEADER_LENGTH + length)),
    }),
  };
}

export function parseComplement(
  packet: ReceivedRecord,
  p: number,
  first: EstimateData,
  config: ReceiverContext,
): Step<EstimateData> {
  const message = packet.message;
  const re = new RegExp(COMPLEMENT_HEADER);
  re.lastIndex = p;
  const m = re.exec(message);
  if (m === null) return dropWith(ORIGIN_COMPLEMENT, `invalid format : complement header (start-index=${p})`);
  const type = m[4]!;
  if (!NativeConst.TYPES.includes(type)) return silentDrop;
  const length = Number(m[6]);
  const start = p + NativeConst.COMPLEMENT_HEADER_LENGTH;
  if (message.length < start + length) {
    return dropWith(
      ORIGIN_COMPLEMENT,
      `invalid format : complement too short (message(${message.length}) < ix(${p}) + header(31) + body(${length}))`,
    );
  }
  return {
    record: EstimateData.toEstimate({
      address: packet.sender_ip,
      receivedMsec: packet.timestamp,
      channel: config.channel,
      group: first.group,
      sentTime: first.sentTime,
      memberType: NativeConst.PORT0_TAVURO,
      contentType: type,
      addressOriginal: hexIpToDecimalIp(m[1]!) ?? "",
      sentTimeOriginal: Number(m[2]),
      receivedTimeOriginal: Number(m[3]),
      flag: Number(m[5]),
      length,
      content: ownCopy(Util.toLf(message.substring(start, start + length))),
    }),
  };
}

// The first part and the history items (in datagram order, newest first), or
// the reason the whole datagram is dropped.
export function parseDatagram(packet: ReceivedRecord, config: ReceiverContext): ParseOutcome {
  const first = parseFirstPart(packet, config);
  if ("drop" in first) return first.drop;
  const items: EstimateData[] = [];
  let p = NativeConst.FIRST_HEADER_LENGTH + first.record.length;
  while (p < packet.message.length && items.length < NativeConst.MAX_COMPLEMENTS_READ) {
    const item = parseComplement(packet, p, first.record, config);
    if ("drop" in item) return item.drop;
    items.push(item.record);
    p += NativeConst.COMPLEMENT_HEADER_LENGTH + item.record.length;
  }
  return { kind: "ok", first: first.record, items };
}
