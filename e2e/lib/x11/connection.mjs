// A minimal X11 protocol client over the display's Unix socket: the
// requests the tests need to find windows, read their properties and where
// they lie on the screen, send them client messages, and fake the keyboard
// and the mouse through the XTEST extension (whose fake key, motion and
// button events the server delivers like a real keyboard's and mouse's).
// No X library is needed. What a tester does with it is in the files
// beside this one: windows.mjs, keys.mjs, pointer.mjs, screenshots.mjs.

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
export const ATOM_WM_CLASS = 67; // predefined
export const ATOM_WM_TRANSIENT_FOR = 68; // predefined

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
