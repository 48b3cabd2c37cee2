// Shift_JIS as the WHATWG Encoding Standard has it, for the tests' IPtalk
// peer. The double-byte table comes from Node's TextDecoder, which decodes
// every mapped pair as the standard does; single bytes and unmapped pairs
// follow the standard here, where Node's decoder differs (it swaps the
// controls 1A, 1C and 7F, refuses 80, and swallows the ASCII trail of an
// unmapped pair).

const LEADS = [...range(0x81, 0x9f), ...range(0xe0, 0xfc)];
const TRAILS = [...range(0x40, 0x7e), ...range(0x80, 0xfc)];

function* range(from, to) {
  for (let b = from; b <= to; b += 1) yield b;
}

const decodeTable = new Map(); // (lead << 8 | trail) → character
const encodeTable = new Map(); // character → [lead, trail]
{
  const decoder = new TextDecoder("shift_jis");
  for (const lead of LEADS) {
    for (const trail of TRAILS) {
      const text = decoder.decode(Uint8Array.of(lead, trail));
      if (text === "\uFFFD" || [...text].length !== 1) continue;
      decodeTable.set((lead << 8) | trail, text);
      // The encoder takes the first pair of each character, leaving out the
      // NEC-selected IBM extensions (leads ED, EE) and the user-defined area
      // (leads F0 to F9).
      const encodable = lead !== 0xed && lead !== 0xee && !(lead >= 0xf0 && lead <= 0xf9);
      if (encodable && !encodeTable.has(text)) encodeTable.set(text, [lead, trail]);
    }
  }
}

const isLead = (b) => (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc);

/** The bytes of the text; what Shift_JIS cannot hold becomes "?", as the program's host writes it. */
export function encodeShiftJis(text) {
  const out = [];
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    if (cp <= 0x80) out.push(cp);
    else if (cp === 0xa5) out.push(0x5c);
    else if (cp === 0x203e) out.push(0x7e);
    else if (cp >= 0xff61 && cp <= 0xff9f) out.push(cp - 0xff61 + 0xa1);
    else {
      const pair = encodeTable.get(cp === 0x2212 ? "\uFF0D" : ch);
      if (pair) out.push(...pair);
      else out.push(0x3f);
    }
  }
  return Buffer.from(out);
}

/** The text of the bytes, U+FFFD for each undecodable sequence. */
export function decodeShiftJis(bytes) {
  let out = "";
  for (let i = 0; i < bytes.length; i += 1) {
    const b = bytes[i];
    if (b <= 0x80) out += String.fromCharCode(b);
    else if (b >= 0xa1 && b <= 0xdf) out += String.fromCharCode(0xff61 + b - 0xa1);
    else if (isLead(b) && i + 1 < bytes.length) {
      const trail = bytes[i + 1];
      const ch = decodeTable.get((b << 8) | trail);
      if (ch !== undefined) {
        out += ch;
        i += 1;
      } else {
        out += "\uFFFD";
        if (trail >= 0x80) i += 1; // an ASCII trail stands as itself
      }
    } else out += "\uFFFD";
  }
  return out;
}
