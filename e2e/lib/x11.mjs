// A minimal X11 protocol client over the display's Unix socket: enough to
// find the program's top-level windows, read their titles and where they lie
// on the screen, tell its message
// boxes (transient for the main window) and its file dialogs from the
// window, ask a window to close the way a window manager's close button
// does (a WM_DELETE_WINDOW client message, which GTK turns into the window's
// delete-event), and type into a window as the keyboard does and move and
// press the pointer as the mouse does (the XTEST extension's fake key,
// motion and button events, which the server delivers like a real
// keyboard's and mouse's). No X library is needed.

import { execFileSync } from "node:child_process";
import net from "node:net";

const pad4 = (n) => (4 - (n % 4)) % 4;

const OP_GET_WINDOW_ATTRIBUTES = 3;
const OP_GET_GEOMETRY = 14;
const OP_QUERY_TREE = 15;
const OP_TRANSLATE_COORDINATES = 40;
const OP_INTERN_ATOM = 16;
const OP_GET_PROPERTY = 20;
const OP_SEND_EVENT = 25;
const OP_GRAB_SERVER = 36;
const OP_UNGRAB_SERVER = 37;
const OP_SET_INPUT_FOCUS = 42;
const OP_GET_INPUT_FOCUS = 43;
const OP_QUERY_EXTENSION = 98;
const OP_GET_KEYBOARD_MAPPING = 101;
const XTEST_FAKE_INPUT = 2; // the extension's minor opcode
const KEY_PRESS = 2;
const KEY_RELEASE = 3;
const BUTTON_PRESS = 4;
const BUTTON_RELEASE = 5;
const MOTION_NOTIFY = 6;
const REVERT_TO_PARENT = 2;
const CLIENT_MESSAGE = 33;
const MAP_STATE_VIEWABLE = 2;
const ATOM_WM_CLASS = 67; // predefined
const ATOM_WM_TRANSIENT_FOR = 68; // predefined

export class X11Connection {
  #socket;
  #buffer = Buffer.alloc(0);
  #waiters = [];
  #closed = null;
  root = 0;
  minKeycode = 8;
  maxKeycode = 255;

  static async open(display, { timeoutMs = 5000 } = {}) {
    const conn = new X11Connection();
    await conn.#connect(`/tmp/.X11-unix/X${display}`, timeoutMs);
    return conn;
  }

  async #connect(path, timeoutMs) {
    this.#socket = net.connect(path);
    this.#socket.on("data", (chunk) => {
      this.#buffer = Buffer.concat([this.#buffer, chunk]);
      this.#drain();
    });
    const fail = (err) => {
      this.#closed = err ?? new Error("X connection closed");
      for (const w of this.#waiters.splice(0)) w.reject(this.#closed);
    };
    this.#socket.on("error", fail);
    this.#socket.on("close", () => fail());
    await new Promise((resolve, reject) => {
      this.#socket.once("connect", resolve);
      this.#socket.once("error", reject);
    });
    // Set-up request: little-endian, protocol 11.0, no authorisation (Xvfb
    // started by the harness accepts local clients).
    const setup = Buffer.alloc(12);
    setup.writeUInt8(0x6c, 0);
    setup.writeUInt16LE(11, 2);
    this.#socket.write(setup);
    const reply = await this.#read((buf) => (buf.length >= 8 ? 8 + buf.readUInt16LE(6) * 4 : Infinity), timeoutMs);
    if (reply[0] !== 1)
      throw new Error(`X server refused the connection: ${reply.subarray(8, 8 + reply[1]).toString()}`);
    const vendorLength = reply.readUInt16LE(24);
    this.minKeycode = reply[34];
    this.maxKeycode = reply[35];
    const formats = reply[29];
    const screenOffset = 8 + 32 + vendorLength + pad4(vendorLength) + 8 * formats;
    this.root = reply.readUInt32LE(screenOffset);
  }

  // Waits for one whole message whose size `sizeOf(buffer)` tells.
  #read(sizeOf, timeoutMs = 5000) {
    if (this.#closed) return Promise.reject(this.#closed);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("X server did not answer")), timeoutMs);
      this.#waiters.push({
        sizeOf,
        resolve: (msg) => (clearTimeout(timer), resolve(msg)),
        reject: (err) => (clearTimeout(timer), reject(err)),
      });
      this.#drain();
    });
  }

  #drain() {
    while (this.#waiters.length > 0) {
      const size = this.#waiters[0].sizeOf(this.#buffer);
      if (this.#buffer.length < size) return;
      const msg = this.#buffer.subarray(0, size);
      this.#buffer = this.#buffer.subarray(size);
      this.#waiters.shift().resolve(Buffer.from(msg));
    }
  }

  // Sends one request (opcode, one data byte, body words) and, when it has a
  // reply, waits for it. Requests are made one at a time, so the next
  // message from the server is this request's reply or its error.
  async #request(opcode, data, body, { reply = true } = {}) {
    const header = Buffer.alloc(4);
    header.writeUInt8(opcode, 0);
    header.writeUInt8(data, 1);
    header.writeUInt16LE(1 + body.length / 4, 2);
    this.#socket.write(Buffer.concat([header, body]));
    if (!reply) return null;
    const sizeOf = (buf) => (buf.length < 8 ? Infinity : buf[0] === 1 ? 32 + buf.readUInt32LE(4) * 4 : 32);
    for (;;) {
      const msg = await this.#read(sizeOf);
      if (msg[0] === 0) throw new Error(`X error ${msg[1]} for request ${opcode}`);
      if (msg[0] === 1) return msg;
      // An event (none is selected, so this should not happen): skip it.
    }
  }

  static #words(...values) {
    const body = Buffer.alloc(values.length * 4);
    values.forEach((v, i) => body.writeUInt32LE(v >>> 0, i * 4));
    return body;
  }

  // A request body that holds a name: its length, two unused bytes, the name padded.
  static #named(name) {
    const nameBytes = Buffer.from(name, "latin1");
    const body = Buffer.alloc(4 + nameBytes.length + pad4(nameBytes.length));
    body.writeUInt16LE(nameBytes.length, 0);
    nameBytes.copy(body, 4);
    return body;
  }

  async atom(name) {
    const reply = await this.#request(OP_INTERN_ATOM, 0, X11Connection.#named(name));
    return reply.readUInt32LE(8);
  }

  async children(window) {
    const reply = await this.#request(OP_QUERY_TREE, 0, X11Connection.#words(window));
    const count = reply.readUInt16LE(16);
    return Array.from({ length: count }, (_, i) => reply.readUInt32LE(32 + 4 * i));
  }

  async isViewable(window) {
    const reply = await this.#request(OP_GET_WINDOW_ATTRIBUTES, 0, X11Connection.#words(window));
    return reply[26] === MAP_STATE_VIEWABLE;
  }

  /** The window's size and its top-left corner on the screen (the root window's coordinates): {x, y, width, height}. */
  async geometry(window) {
    const reply = await this.#request(OP_GET_GEOMETRY, 0, X11Connection.#words(window));
    const width = reply.readUInt16LE(16);
    const height = reply.readUInt16LE(18);
    return { ...(await this.screenPosition(window)), width, height };
  }

  /** A property's value as 32-bit numbers (atoms, cardinals), up to `words` of them; [] when absent. */
  async property32(window, property, { words = 1024 } = {}) {
    const reply = await this.#request(OP_GET_PROPERTY, 0, X11Connection.#words(window, property, 0, 0, words));
    if (reply[1] !== 32) return [];
    const count = reply.readUInt32LE(16);
    return Array.from({ length: count }, (_, i) => reply.readUInt32LE(32 + 4 * i));
  }

  /** A property's value as UTF-8 text (a title); null when absent or not 8-bit. */
  async propertyText(window, property) {
    const reply = await this.#request(OP_GET_PROPERTY, 0, X11Connection.#words(window, property, 0, 0, 4096));
    if (reply[1] !== 8) return null;
    return reply.subarray(32, 32 + reply.readUInt32LE(16)).toString("utf8");
  }

  /** Sends a 32-bit client message to the client that owns `window`, and waits until the server has taken it. */
  async sendClientMessage(window, type, data) {
    const event = Buffer.alloc(32);
    event.writeUInt8(CLIENT_MESSAGE, 0);
    event.writeUInt8(32, 1);
    event.writeUInt32LE(window, 4);
    event.writeUInt32LE(type, 8);
    data.forEach((v, i) => event.writeUInt32LE(v >>> 0, 12 + 4 * i));
    // No propagation, empty event mask: delivered to the window's creator.
    await this.#request(OP_SEND_EVENT, 0, Buffer.concat([X11Connection.#words(window, 0), event]), { reply: false });
    await this.#request(OP_GET_INPUT_FOCUS, 0, Buffer.alloc(0)); // round trip: the event has been sent
  }

  /** Runs `step` while the server serves this connection alone (no other client changes a window meanwhile). */
  async grabbed(step) {
    await this.#request(OP_GRAB_SERVER, 0, Buffer.alloc(0), { reply: false });
    try {
      return await step();
    } finally {
      await this.#request(OP_UNGRAB_SERVER, 0, Buffer.alloc(0), { reply: false });
      await this.#request(OP_GET_INPUT_FOCUS, 0, Buffer.alloc(0));
    }
  }

  /** Gives `window` the keyboard focus, as a window manager does for the window it activates. */
  async setInputFocus(window) {
    await this.#request(OP_SET_INPUT_FOCUS, REVERT_TO_PARENT, X11Connection.#words(window, 0), { reply: false });
    await this.#request(OP_GET_INPUT_FOCUS, 0, Buffer.alloc(0));
  }

  /** The major opcode of extension `name`; an error when the server lacks it. */
  async extensionOpcode(name) {
    const reply = await this.#request(OP_QUERY_EXTENSION, 0, X11Connection.#named(name));
    if (reply[8] !== 1) throw new Error(`the X server has no ${name} extension`);
    return reply[9];
  }

  /**
   * Where each keysym lies on the keyboard: keysym → {keycode, shift}, from
   * the first two columns of the core keyboard mapping (plain and shifted).
   */
  async keysymMap() {
    const count = this.maxKeycode - this.minKeycode + 1;
    const body = Buffer.alloc(4);
    body.writeUInt8(this.minKeycode, 0);
    body.writeUInt8(count, 1);
    const reply = await this.#request(OP_GET_KEYBOARD_MAPPING, 0, body);
    const perKeycode = reply[1];
    const map = new Map();
    for (let column = 0; column < Math.min(perKeycode, 2); column += 1) {
      for (let i = 0; i < count; i += 1) {
        const keysym = reply.readUInt32LE(32 + 4 * (i * perKeycode + column));
        if (keysym !== 0 && !map.has(keysym)) map.set(keysym, { keycode: this.minKeycode + i, shift: column === 1 });
      }
    }
    return map;
  }

  /** Presses (or releases) key `keycode` through XTEST, whose major opcode is `xtest`. */
  async fakeKey(xtest, keycode, press) {
    const body = Buffer.alloc(32);
    body.writeUInt8(press ? KEY_PRESS : KEY_RELEASE, 0);
    body.writeUInt8(keycode, 1);
    await this.#request(xtest, XTEST_FAKE_INPUT, body, { reply: false });
  }

  /** Moves the pointer to `x`, `y` of the screen through XTEST, whose major opcode is `xtest`. */
  async fakeMotion(xtest, x, y) {
    const body = Buffer.alloc(32);
    body.writeUInt8(MOTION_NOTIFY, 0); // detail 0: absolute; root 0: the pointer's screen
    body.writeInt16LE(x, 20);
    body.writeInt16LE(y, 22);
    await this.#request(xtest, XTEST_FAKE_INPUT, body, { reply: false });
  }

  /** Presses (or releases) pointer button `button` (1 is the left one) through XTEST. */
  async fakeButton(xtest, button, press) {
    const body = Buffer.alloc(32);
    body.writeUInt8(press ? BUTTON_PRESS : BUTTON_RELEASE, 0);
    body.writeUInt8(button, 1);
    await this.#request(xtest, XTEST_FAKE_INPUT, body, { reply: false });
  }

  /** Where point `x`, `y` of `window` lies on the screen: {x, y}. */
  async screenPosition(window, x = 0, y = 0) {
    const body = X11Connection.#words(window, this.root, 0);
    body.writeInt16LE(x, 8);
    body.writeInt16LE(y, 10);
    const reply = await this.#request(OP_TRANSLATE_COORDINATES, 0, body);
    return { x: reply.readInt16LE(12), y: reply.readInt16LE(14) };
  }

  close() {
    this.#socket.destroy();
  }
}

/**
 * The shown top-level windows on `display` that accept WM_DELETE_WINDOW,
 * restricted to process `pid` when given (GTK sets _NET_WM_PID).
 */
export async function closableWindows(conn, pid) {
  const protocols = await conn.atom("WM_PROTOCOLS");
  const deleteWindow = await conn.atom("WM_DELETE_WINDOW");
  const netWmPid = await conn.atom("_NET_WM_PID");
  const found = [];
  const closable = async (window) =>
    (await conn.isViewable(window)) &&
    (await conn.property32(window, protocols)).includes(deleteWindow) &&
    (pid === undefined || (await conn.property32(window, netWmPid)).includes(pid));
  for (const window of await conn.children(conn.root)) {
    try {
      if (await closable(window)) found.push(window);
    } catch {
      // The window went away meanwhile (a message box just closed).
    }
  }
  return { found, protocols, deleteWindow };
}

/**
 * Asks the top-level window(s) of `pid` on `display` to close, as a window
 * manager's close button does; `which(conn, window)` chooses among them.
 * Gives how many were asked.
 * @param {number} display
 * @param {number} pid
 * @param {{ which?: (conn: X11Connection, window: number) => boolean | Promise<boolean> }} [options]
 */
export async function requestWindowClose(display, pid, { which = () => true } = {}) {
  const conn = await X11Connection.open(display);
  try {
    const { found, protocols, deleteWindow } = await closableWindows(conn, pid);
    let asked = 0;
    for (const window of found) {
      if (!(await which(conn, window))) continue;
      await conn.sendClientMessage(window, protocols, [deleteWindow, 0, 0, 0, 0]);
      asked += 1;
    }
    return asked;
  } finally {
    conn.close();
  }
}

const isTransient = async (conn, window) => (await conn.property32(window, ATOM_WM_TRANSIENT_FOR)).length > 0;

/** The shown top-level windows of `pid`: {title, box}, box true for a dialog transient for another window (a message box). */
export async function windowsOf(display, pid) {
  const conn = await X11Connection.open(display);
  try {
    const name = await conn.atom("_NET_WM_NAME");
    const { found } = await closableWindows(conn, pid);
    const windows = [];
    for (const window of found) {
      try {
        windows.push({ title: await conn.propertyText(window, name), box: await isTransient(conn, window) });
      } catch {
        // gone meanwhile
      }
    }
    return windows;
  } finally {
    conn.close();
  }
}

/** The shown main window of `pid` (not a dialog transient for it), or null. */
export async function mainWindowOf(display, pid) {
  const conn = await X11Connection.open(display);
  try {
    const { found } = await closableWindows(conn, pid);
    for (const window of found) if (!(await isTransient(conn, window))) return window;
    return null;
  } finally {
    conn.close();
  }
}

/**
 * Where the shown main window of `pid` lies, {x, y, width, height} on the
 * screen, and the screen's own size, {width, height}; window null when none
 * is shown.
 */
export async function windowGeometry(display, pid) {
  const conn = await X11Connection.open(display);
  try {
    const { width, height } = await conn.geometry(conn.root);
    const { found } = await closableWindows(conn, pid);
    for (const window of found) {
      if (!(await isTransient(conn, window))) return { window: await conn.geometry(window), screen: { width, height } };
    }
    return { window: null, screen: { width, height } };
  } finally {
    conn.close();
  }
}

/**
 * How the desktop knows the main window of `pid`: its WM_CLASS (instance
 * and class, which the desktop matches to a desktop entry) and the sizes of
 * the pictures in its _NET_WM_ICON, as [width, height] pairs; null when
 * the window is not shown.
 */
export async function windowIdentity(display, pid) {
  const conn = await X11Connection.open(display);
  try {
    const { found } = await closableWindows(conn, pid);
    for (const window of found) {
      if (await isTransient(conn, window)) continue;
      const wmClass = ((await conn.propertyText(window, ATOM_WM_CLASS)) ?? "").split("\0").filter(Boolean);
      // Each picture: width, height, then width x height pixels; 256 x 256 at most.
      const icon = await conn.property32(window, await conn.atom("_NET_WM_ICON"), { words: 1 << 18 });
      const iconSizes = [];
      for (let i = 0; i + 1 < icon.length; i += 2 + icon[i] * icon[i + 1]) iconSizes.push([icon[i], icon[i + 1]]);
      return { wmClass, iconSizes };
    }
    return null;
  } finally {
    conn.close();
  }
}

const FILE_DIALOG_ROLE = "GtkFileChooserDialog";

/** The shown file dialog of `pid` (GTK's GtkFileChooserDialog, known by its window role), or null. */
export async function fileDialogOf(display, pid) {
  const conn = await X11Connection.open(display);
  try {
    const role = await conn.atom("WM_WINDOW_ROLE");
    const { found } = await closableWindows(conn, pid);
    for (const window of found) {
      try {
        if ((await conn.propertyText(window, role)) === FILE_DIALOG_ROLE) return window;
      } catch {
        // gone meanwhile
      }
    }
    return null;
  } finally {
    conn.close();
  }
}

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

/** The shown message box of `pid` (a closable window transient for another), or null. */
export async function messageBoxOf(display, pid) {
  const conn = await X11Connection.open(display);
  try {
    const { found } = await closableWindows(conn, pid);
    for (const window of found) {
      try {
        if (await isTransient(conn, window)) return window;
      } catch {
        // gone meanwhile
      }
    }
    return null;
  } finally {
    conn.close();
  }
}

/** Closes the message boxes of `pid` with their close button; gives how many there were. */
export function closeMessageBoxes(display, pid) {
  return requestWindowClose(display, pid, { which: isTransient });
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Drags with the mouse on `display` as a person does: presses the left
 * button at `from` ({x, y} of the screen), moves to `to` in small steps and
 * rests there, so that the program under the pointer has answered the drag's
 * offer, then releases the button. Resolves once the server has taken the
 * release.
 * @param {number} display
 * @param {{ x: number, y: number }} from
 * @param {{ x: number, y: number }} to
 */
export async function dragWithPointer(display, from, to, { steps = 20, stepMs = 25, restMs = 600 } = {}) {
  const conn = await X11Connection.open(display);
  try {
    const xtest = await conn.extensionOpcode("XTEST");
    await conn.fakeMotion(xtest, from.x, from.y);
    await pause(stepMs);
    await conn.fakeButton(xtest, 1, true);
    for (let i = 1; i <= steps; i += 1) {
      await pause(stepMs);
      const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
      const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
      await conn.fakeMotion(xtest, x, y);
    }
    // A last small move while resting: the target answers each position.
    await pause(restMs / 2);
    await conn.fakeMotion(xtest, to.x + 1, to.y);
    await pause(restMs / 2);
    await conn.fakeButton(xtest, 1, false);
    await conn.atom("WM_PROTOCOLS"); // round trip: the release has been taken
  } finally {
    conn.close();
  }
}

/** Where point `x`, `y` of `window` on `display` lies on the screen: {x, y}. */
export async function screenPositionOf(display, window, x = 0, y = 0) {
  const conn = await X11Connection.open(display);
  try {
    return await conn.screenPosition(window, x, y);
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
