// The mouse on an X display: dragging as a person does (XTEST motion and
// button events), and where a window's point lies on the screen.

import { X11Connection } from "./connection.mjs";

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
