// A small disk of the test's own (root only): a tmpfs mounted on a folder,
// which the test fills as a disk fills up and empties again. Unmounted by
// unmount(), and at the latest when the test process ends.

import { spawnSync } from "node:child_process";
import { closeSync, mkdirSync, openSync, rmSync, writeSync } from "node:fs";
import { join } from "node:path";

const mounted = new Set();
process.on("exit", () => {
  for (const folder of mounted) spawnSync("umount", ["-l", folder]);
});

// The name of the file that takes up the room.
const FILLER = ".filler";

export class SmallDisk {
  /**
   * Mounts a tmpfs of `bytes` on `folder` (made when missing).
   * @param {string} folder
   * @param {number} bytes
   */
  static mount(folder, bytes) {
    mkdirSync(folder, { recursive: true });
    const done = spawnSync("mount", ["-t", "tmpfs", "-o", `size=${bytes},mode=0755`, "tmpfs", folder]);
    if (done.status !== 0) throw new Error(`cannot mount a tmpfs on ${folder}: ${done.stderr}`);
    mounted.add(folder);
    return new SmallDisk(folder);
  }

  /** @param {string} folder */
  constructor(folder) {
    this.folder = folder;
  }

  /** Takes up every byte that is left, as a disk that has filled up. */
  fill() {
    const fd = openSync(join(this.folder, FILLER), "a");
    try {
      for (let chunk = 64 * 1024; chunk >= 1; chunk = Math.floor(chunk / 2)) {
        const bytes = Buffer.alloc(chunk, 0x2e);
        try {
          for (;;) writeSync(fd, bytes);
        } catch (err) {
          if (err.code !== "ENOSPC") throw err;
        }
      }
    } finally {
      closeSync(fd);
    }
  }

  /** Gives the room back. */
  free() {
    rmSync(join(this.folder, FILLER), { force: true });
  }

  unmount() {
    if (!mounted.delete(this.folder)) return;
    spawnSync("umount", ["-l", this.folder]);
  }
}
