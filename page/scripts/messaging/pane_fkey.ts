// The function-key texts that the input lines insert: nine one-line fields
// of the function-key pane, for F1 to F7, F11 and F12, read at the moment
// a key asks for its text.

// The fields in their order; the position is the field index.
export const FKEY_FIELD_IDS = [
  "fkey01",
  "fkey02",
  "fkey03",
  "fkey04",
  "fkey05",
  "fkey06",
  "fkey07",
  "fkey11",
  "fkey12",
] as const;

// The field of a key number (F1 = 1): F1 to F7 are fields 0 to 6, F11 and
// F12 fields 7 and 8; every other key has none (-1).
export function fkeyFieldIndex(keyNumber: number): number {
  if (keyNumber >= 1 && keyNumber <= 7) return keyNumber - 1;
  if (keyNumber === 11 || keyNumber === 12) return keyNumber - 4;
  return -1;
}

export class PaneFKey {
  // The text of key number index + 1; empty for a key without a field.
  static getFKey(index: number): string {
    const field = fkeyFieldIndex(index + 1);
    if (field < 0 || typeof document === "undefined") return "";
    const element = document.getElementById(FKEY_FIELD_IDS[field]!);
    return element instanceof HTMLInputElement ? element.value : "";
  }
}
