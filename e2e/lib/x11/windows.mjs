// The program's top-level windows on an X display: which are shown, their
// titles and where they lie, its message boxes (transient for the main
// window) and file dialogs, and asking a window to close the way a window
// manager's close button does (a WM_DELETE_WINDOW client message, which GTK
// turns into the window's delete-event).

import { ATOM_WM_CLASS, ATOM_WM_TRANSIENT_FOR, X11Connection } from "./connection.mjs";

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
