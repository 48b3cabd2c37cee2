// Files that the operator opens in the real window, chosen in the file
// dialog: what is no ordinary text file (a named pipe, /dev/zero through a
// link in Documents, a file far larger than any script) is refused at once
// with the error box, and the window goes on answering; an ordinary file
// opens as before. Both the PFT editors' Open and the settings' Open.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, ftruncateSync, openSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const FILE_ERROR = "Error occured on file access.\nIf another application is using it, first quit it.";
const errorBox = (origin, category, message) => ({
  kind: "error",
  title: "Error",
  message: `${FILE_ERROR}\n\n${JSON.stringify({ origin, category, message })}`,
  buttons: ["OK"],
});
const NOT_REGULAR = errorBox("File::open", "InvalidInput", "Not a regular file (a pipe, a device or a socket)");
const TOO_LARGE = errorBox("File.read_to_end", "FileTooLarge", "File too large for a text file: over 4 MiB");

describe("opening files", { timeout: 240000 }, () => {
  let app;
  let documents;

  before(async () => {
    app = await Instance.start({ name: "open-files" });
    await pagesOf(app).page.waitForStartUp();
    await pagesOf(app).login.stayOffline();
    documents = join(app.home, "Documents");
    execFileSync("mkfifo", [join(documents, "pipe.txt")]);
    symlinkSync("/dev/zero", join(documents, "zero.txt"));
    const large = openSync(join(documents, "large.txt"), "w");
    ftruncateSync(large, 256 << 20); // sparse: no block of it on the disk
    closeSync(large);
    // UTF-16LE with its mark.
    writeFileSync(
      join(documents, "script.txt"),
      Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("first line\r\nsecond", "utf16le")]),
    );
  });

  after(async () => {
    await app?.stop();
  });

  // The page and its host still answer: the window was not held up.
  const answers = async () => assert.deepEqual(await app.invoke("app.name"), { ok: "tavuro2" });

  test("the PFT editor's Open refuses a pipe, /dev/zero through a link and a 256 MiB file with the error box, and opens a script", async () => {
    await app.click(await app.find("#pft1-text"));
    /** @type {[string, object][]} */
    const cases = [
      ["pipe.txt", NOT_REGULAR],
      ["zero.txt", NOT_REGULAR],
      ["large.txt", TOO_LARGE],
    ];
    for (const [name, box] of cases) {
      await app.pressCtrl("o");
      await pagesOf(app).fileDialog.answer(join(documents, name));
      assert.deepEqual(await pagesOf(app).messageBoxes.next(), box, name);
      await answers();
      await pagesOf(app).messageBoxes.close();
      await app.click(await app.find("#pft1-text"));
    }
    assert.equal(await pagesOf(app).pft.text(1), "");

    await app.pressCtrl("o");
    await pagesOf(app).fileDialog.answer(join(documents, "script.txt"));
    await waitFor("the script in the editor", async () => (await pagesOf(app).pft.text(1)) === "first line\nsecond");
    assert.equal(await pagesOf(app).pft.fileName(1), "script.txt");
  });

  test("the settings' Open refuses a pipe with the error box", async () => {
    // Out of the editor, whose Ctrl+O opens a prepared text.
    await app.typeKeys(`${Keys.CONTROL}i${Keys.CONTROL}`);
    await pagesOf(app).page.waitForFocus("input-1", "the input line");
    await app.pressCtrl("o");
    await pagesOf(app).fileDialog.answer(join(documents, "pipe.txt"));
    assert.deepEqual(await pagesOf(app).messageBoxes.next(), NOT_REGULAR);
    await answers();
    await pagesOf(app).messageBoxes.close();
  });
});
