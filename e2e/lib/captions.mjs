// What a note-taker does in the window for the outputs: type captions into
// the input line, read the main display, and switch the web server on and
// off in the settings dialog's "Advanced" part.

import { Keys } from "./instance.mjs";
import { waitFor } from "./processes.mjs";

/**
 * Clicks the first input line and types `text` with Enter, as a caption is
 * sent; waits until the line is empty again, which it is once sent.
 */
export async function typeCaption(inst, text) {
  await inst.click(await inst.find("#input-1"));
  await inst.typeKeys(`${text}${Keys.ENTER}`);
  await waitFor(`${inst.name} to send "${text}"`, () => inst.run("return document.getElementById('input-1').value === ''"));
}

/** The paragraphs of the main display, top to bottom, each its lines' texts joined. */
export function mainParagraphs(inst) {
  return inst.run(
    `return Array.from(document.querySelectorAll("#main-scrollview > div"),
       (div) => Array.from(div.children).filter((e) => e.tagName === "SPAN").map((s) => s.textContent).join(""));`,
  );
}

const count = (inst, text) => inst.readLog().split("\n").filter((l) => l.includes(text)).length;

/**
 * Opens the settings dialog (Ctrl+Y) and its "Advanced" part, types the
 * language code and the port when given, sets "Enable Web Server" to `on`
 * with a click, waits for the log's word that it started or stopped, closes
 * the dialog with Esc and gives the address list the dialog showed.
 */
export async function setWebServer(inst, { on, lang, port }) {
  await inst.pressCtrl("y");
  await waitFor(`the settings dialog of ${inst.name}`, () => inst.run("return document.getElementById('config').open === true"));
  if (!(await inst.run("return document.getElementById('config-misc-advanced-container').open === true"))) {
    await inst.click(await inst.find("#config-misc-advanced"));
  }
  for (const [id, value] of [["config-misc-http-server-lang", lang], ["config-misc-http-server-port", port]]) {
    if (value === undefined) continue;
    await inst.click(await inst.find(`#${id}`));
    await inst.pressCtrl("a");
    await inst.typeKeys(String(value));
  }
  const isOn = await inst.run("return document.getElementById('config-misc-http-server').checked");
  if (isOn !== on) {
    const done = on ? "[DialogConfig] http-server started" : "[DialogConfig] http-server stopped.";
    const before = count(inst, done);
    // The box is drawn by its label, which a person clicks.
    await inst.click(await inst.find("label[for=config-misc-http-server]"));
    await waitFor(`${inst.name}'s web server to ${on ? "start" : "stop"}`, () => count(inst, done) > before, { timeoutMs: 30000 });
  }
  const uris = await inst.run("return document.getElementById('config-misc-http-server-uris').value");
  await inst.typeKeys(Keys.ESCAPE);
  await waitFor(`the settings dialog of ${inst.name} to close`, () => inst.run("return document.getElementById('config').open !== true"));
  return uris;
}
