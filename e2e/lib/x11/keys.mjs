// Typing on an X display as the keyboard does (XTEST key events to the
// window that has the focus), by character, by key name or by the key's
// place, and switching the display's keyboard layout.

import { execFileSync } from "node:child_process";

import { X11Connection } from "./connection.mjs";

// Keysyms of the named keys; a printable ASCII character is its own keysym.
const NAMED_KEYSYMS = Object.freeze({
  Return: 0xff0d,
  Escape: 0xff1b,
  Tab: 0xff09,
  BackSpace: 0xff08,
  Control: 0xffe3,
  Shift: 0xffe1,
  F1: 0xffbe,
  F11: 0xffc8,
});

const keysymOf = (key) => {
  if (key in NAMED_KEYSYMS) return NAMED_KEYSYMS[key];
  const code = key.length === 1 ? key.charCodeAt(0) : -1;
  if (code < 0x20 || code > 0x7e)
    throw new Error(
      `no key for ${JSON.stringify(key)} (printable ASCII and ${Object.keys(NAMED_KEYSYMS).join(", ")} only)`,
    );
  return code;
};

// The letter keys by their place on the keyboard, as the browser names the
// place ("KeyQ" ... "KeyM"): the X server's keycodes for them, which are
// the Linux input codes plus 8 whatever the layout (Xvfb, like every Linux
// X server, takes its keycodes from xkb's "evdev" set).
const LETTER_ROWS = /** @type {const} */ ([
  ["QWERTYUIOP", 24],
  ["ASDFGHJKL", 38],
  ["ZXCVBNM", 52],
]);
const PLACE_KEYCODES = new Map(
  LETTER_ROWS.flatMap(([letters, first]) => [...letters].map((l, i) => [`Key${l}`, first + i])),
);

/**
 * A keyboard on `display` through XTEST: {conn, press(key, {ctrl, shift, code}), close()},
 * `key` being one printable ASCII character or a named key ("Return",
 * "Escape", ...), Ctrl or Shift held with it when asked; with `code` ("KeyY")
 * the key at that place is pressed instead, whatever the layout gives there.
 * The keys go to the window that has the keyboard focus, as a real keyboard's do.
 */
export async function openKeyboard(display) {
  const conn = await X11Connection.open(display);
  try {
    const xtest = await conn.extensionOpcode("XTEST");
    const keys = await conn.keysymMap();
    const place = (keysym, what) => {
      const found = keys.get(keysym);
      if (found === undefined) throw new Error(`the keyboard has no key for ${what}`);
      return found;
    };
    const atPlace = (code) => {
      const keycode = PLACE_KEYCODES.get(code);
      if (keycode === undefined) throw new Error(`no key place ${JSON.stringify(code)} (KeyA to KeyZ only)`);
      return { keycode, shift: false };
    };
    const control = place(NAMED_KEYSYMS.Control, "Control").keycode;
    const shift = place(NAMED_KEYSYMS.Shift, "Shift").keycode;
    /** @param {string | undefined} key @param {{ ctrl?: boolean, shift?: boolean, code?: string }} [held] */
    const press = async (key, { ctrl = false, shift: withShift = false, code } = {}) => {
      const { keycode, shift: shifted } =
        code === undefined ? place(keysymOf(key), JSON.stringify(key)) : atPlace(code);
      const held = [...(ctrl ? [control] : []), ...(shifted || withShift ? [shift] : [])];
      for (const k of held) await conn.fakeKey(xtest, k, true);
      await conn.fakeKey(xtest, keycode, true);
      await conn.fakeKey(xtest, keycode, false);
      for (const k of held.reverse()) await conn.fakeKey(xtest, k, false);
    };
    return { conn, press, close: () => conn.close() };
  } catch (err) {
    conn.close();
    throw err;
  }
}

/**
 * A key stroke for typeIntoWindow.
 * @typedef {string | { key: string, ctrl?: boolean, shift?: boolean } | { code: string, ctrl?: boolean, shift?: boolean }} Stroke
 */

/**
 * Gives `window` the keyboard focus and types into it as the keyboard does:
 * each stroke is a string of printable ASCII characters, typed one by one
 * (Shift held for those on a shifted key), or {key, ctrl, shift} for one
 * key ("Return", "Escape", ..., or a character), Ctrl or Shift held with it
 * when asked, or {code, ctrl, shift} for the key at a place ("KeyY").
 * Resolves once the server has taken every key.
 * @param {number} display
 * @param {number} window
 * @param {Stroke[]} strokes
 */
export async function typeIntoWindow(display, window, strokes) {
  const { conn, press } = await openKeyboard(display);
  try {
    await conn.setInputFocus(window);
    for (const stroke of strokes) {
      if (typeof stroke === "string") for (const ch of stroke) await press(ch);
      else await press("key" in stroke ? stroke.key : undefined, stroke);
    }
    await conn.atom("WM_PROTOCOLS"); // round trip: every key has been taken
  } finally {
    conn.close();
  }
}

/**
 * Presses `key` ({key, ctrl} as for typeIntoWindow) in `window` only while
 * the window is shown: the check, the focus and the key are made under a
 * server grab, so that the key reaches this window or nothing, never the
 * window below a dialog that has just closed. Gives whether it was pressed.
 */
export async function pressKeyIfShown(display, window, key) {
  const { conn, press } = await openKeyboard(display);
  try {
    return await conn.grabbed(async () => {
      let shown;
      try {
        shown = await conn.isViewable(window);
      } catch {
        shown = false; // destroyed
      }
      if (!shown) return false;
      await conn.setInputFocus(window);
      await press(key.key, key);
      return true;
    });
  } finally {
    conn.close();
  }
}

/**
 * Makes `layout` (an xkb layout: "us", "th", "ru") the keyboard layout of
 * `display`, as a person switches it in the desktop; the programs on the
 * display take the new map at once. Needs setxkbmap (x11-xkb-utils) and
 * xkb's layouts (xkb-data).
 */
export function setKeyboardLayout(display, layout) {
  execFileSync("setxkbmap", ["-display", `:${display}`, "-layout", layout], { stdio: ["ignore", "ignore", "pipe"] });
}
