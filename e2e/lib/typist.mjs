// A note-taker at the keyboard of a program's window: captions of some 40
// characters that read like a lecture's and differ from each other, typed
// through real X key events (XTEST), a key every `keyMs` and Enter after
// each. The benchmarks type every caption of their sessions through it.

import { X11Connection } from "./x11/connection.mjs";
import { openKeyboard } from "./x11/keys.mjs";
import { closableWindows } from "./x11/windows.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Words of a lecture, for captions that read like captions and differ from
// each other.
const WORDS = (
  "the lecturer turns to the next slide and explains how the measured values " +
  "were taken in the field over three years of work with the local team while " +
  "students ask about the method and the size of the sample"
).split(" ");

/** Caption n (from 1) of typist `member`: some 40 characters, ending in " n". */
export function captionText(member, n) {
  const words = [];
  for (let i = 0; words.join(" ").length < 34; i += 1) words.push(WORDS[(n * 7 + i * 3 + member) % WORDS.length]);
  return `${words.join(" ")} ${n}`;
}

/**
 * Focuses the one window of `app` ({name, display, pid}) and types captions
 * of `member` into it until `stop()`, which resolves once the typing has
 * ended; `sent` counts the captions sent (their Enter pressed). After each
 * Enter the typist pauses four keys' time, a look at the display.
 * @param {{ name: string, display: number, pid: number }} app
 * @param {number} member
 * @param {{ keyMs: number }} options
 */
export async function typist(app, member, { keyMs }) {
  const conn = await X11Connection.open(app.display);
  const { found } = await closableWindows(conn, app.pid);
  conn.close();
  if (found.length !== 1) throw new Error(`${app.name}: ${found.length} windows, not one`);
  const keyboard = await openKeyboard(app.display);
  await keyboard.conn.setInputFocus(found[0]);
  const state = { sent: 0, stopped: false };
  const done = (async () => {
    try {
      while (!state.stopped) {
        for (const ch of captionText(member, state.sent + 1)) {
          await keyboard.press(ch);
          await sleep(keyMs);
        }
        await keyboard.press("Return");
        state.sent += 1;
        await sleep(keyMs * 4);
      }
    } finally {
      keyboard.close();
    }
  })();
  return {
    get sent() {
      return state.sent;
    },
    stop: () => {
      state.stopped = true;
      return done;
    },
  };
}
