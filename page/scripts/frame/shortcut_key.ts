// Which key a Ctrl (Cmd) shortcut names. Every shortcut of the page asks
// here, so that one rule serves the page-wide keys, the input lines, the
// chat, the prepared-text editors and the dialogs.
//
// A shortcut is the key's name in lower case ("y" for Ctrl+Y, "arrowdown"),
// as the layout labels it: on AZERTY or Dvorak the letter printed on the
// key. A layout without Latin letters (Thai, Russian, Greek) gives its own
// letter there ("ั", "н", "ψ"), which no shortcut names; such a key is taken
// by its place on the keyboard instead, the letter a US keyboard has there.
// A key that gives a Latin letter, an ASCII sign or a key name keeps it,
// so that Dvorak's ";" (where QWERTY has Z) never undoes.

// One character that belongs to no Latin layout: neither ASCII nor a
// letter of the Latin script.
const FOREIGN_CHARACTER = /^[^\p{ASCII}\p{Script=Latin}]$/u;
// The keys of the letter block by their place ("KeyA" to "KeyZ").
const LETTER_PLACE = /^Key([A-Z])$/;

export type ShortcutKeyEvent = Pick<KeyboardEvent, "key" | "code">;

// The US letter at the key's place when the layout gives no Latin letter
// there; undefined when the key keeps its own name.
function letterByPlace(event: ShortcutKeyEvent): string | undefined {
  const { key, code } = event;
  if (key !== "Unidentified" && key !== "" && !FOREIGN_CHARACTER.test(key)) return undefined;
  return LETTER_PLACE.exec(code)?.[1]?.toLowerCase();
}

export function shortcutKey(event: ShortcutKeyEvent): string {
  return letterByPlace(event) ?? event.key.toLowerCase();
}

// Whether the event is the shortcut key `name` (lower case), modifiers aside.
export function isShortcutKey(event: ShortcutKeyEvent, name: string): boolean {
  return shortcutKey(event) === name;
}

// Whether the shortcut was taken from the key's place: the web view binds
// its own editing keys (Ctrl+C, Ctrl+V) to the letter the layout gives, so
// it left such a key undone.
export function isShortcutByPlace(event: ShortcutKeyEvent): boolean {
  return letterByPlace(event) !== undefined;
}
