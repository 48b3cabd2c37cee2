// A picture of a whole X screen, the web view and GTK's own windows
// included: read from the X server (xwd, from x11-apps) and made a PNG
// (convert, from ImageMagick), not through WebDriver, whose screenshot never
// answers while the page is drawn without GL compositing (on a machine
// without a graphics card).

import { spawnSync } from "node:child_process";

/** Saves the screen of `display` as the PNG file `path`; gives the path. */
export function screenshotOf(display, path) {
  const xwd = spawnSync("xwd", ["-root", "-silent", "-display", `:${display}`], { maxBuffer: 64 << 20 });
  if (xwd.status !== 0) throw new Error(`xwd failed: ${xwd.stderr}`);
  const convert = spawnSync("convert", ["xwd:-", path], { input: xwd.stdout });
  if (convert.status !== 0) throw new Error(`convert failed: ${convert.stderr}`);
  return path;
}
