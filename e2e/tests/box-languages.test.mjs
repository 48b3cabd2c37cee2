// The program's boxes in the window's language (Japanese, Thai), not the
// desktop's: the settings' file dialog and its error box, the question at
// closing with an unsaved prepared text and its save dialog, and (as root,
// on a disk of the test's own) the question at closing with unwritten log
// lines. Each box's buttons carry the window language's labels (the host
// logs them under automation), and Enter and Esc give the answers they give
// in English: Enter the default, Esc no choice.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Instance, Keys } from "../lib/instance.mjs";
import { SmallDisk } from "../lib/small_disk.mjs";
import { startTogether, waitFor } from "../lib/processes.mjs";
import { pagesOf } from "../lib/pages/index.mjs";

const withDisk = process.getuid?.() === 0;
if (!withDisk) console.log("# the unwritten-log question is left out: a disk of the test's own needs root");

const FILE_ERROR = {
  ja: "ファイルへのアクセスでエラーが発生しました。\n他のプログラムでファイルを開いていたら、そちらを終了してください。",
  th: "เกิดข้อผิดพลาดในการอ่านไฟล์\nถ้าแอพพลิเคชั่นอื่นกำลังใช้ไฟล์นี้\nให้ปิดไฟล์นี้ก่อน",
};
const LANGUAGES = {
  ja: {
    ok: "OK",
    open: "開く",
    save: "保存",
    cancel: "キャンセル",
    question: {
      kind: "warning",
      title: "新規ファイル作成",
      message: "編集中の内容を保存しますか？（「はい」で保存、「いいえ」で破棄）",
      buttons: ["はい", "いいえ", "キャンセル"],
    },
    unwritten: { title: "ログを保存できません", buttons: ["再試行", "名前をつけて保存...", "そのまま閉じる"] },
  },
  th: {
    ok: "ตกลง",
    open: "เปิด",
    save: "บันทึก",
    cancel: "ยกเลิก",
    question: {
      kind: "warning",
      title: "สร้างไฟล์ใหม่",
      message: "บันทึกเท็กซ์นี้หรือไม่   (คลิก [ใช่] เพื่อบันทึก   คลิก [ไม่ใช่] เพื่อยกเลิก)",
      buttons: ["ใช่", "ไม่ใช่", "ยกเลิก"],
    },
    unwritten: { title: "บันทึกล็อกไม่ได้", buttons: ["ลองใหม่", "บันทึกเป็น...", "ปิดเลย"] },
  },
};
const ENTER = [{ key: "Return" }];
const ESC = [{ key: "Escape" }];
const LAST_BUTTON = [{ key: "Tab", shift: true }, { key: "Tab", shift: true }, { key: "Return" }];
const STAYS_OPEN = "The window stays open: the unsaved prepared texts were not answered for.";
// More than a page of the small disk, so that its write needs room that a
// full disk no longer has.
const LONG = "long caption ".repeat(350);

const programFolder = (app) => join(app.home, "Documents", "tavuro2");

/** The file dialogs the host has shown, as it logs them under automation. */
function fileDialogs(app) {
  const line = "automation: file dialog ";
  return app
    .readLog()
    .split("\n")
    .filter((l) => l.includes(line))
    .map((l) => JSON.parse(l.slice(l.indexOf(line) + line.length)));
}

/** Waits for file dialog number `n` (from 1) and gives what its buttons say. */
async function fileDialogNumber(app, n) {
  return waitFor(`${app.name}'s file dialog ${n}`, () => fileDialogs(app)[n - 1]);
}

describe("boxes in the window's language", { timeout: 300000 }, () => {
  const apps = {};
  const disks = [];

  before(async () => {
    const locales = Object.keys(LANGUAGES);
    const started = await startTogether(
      locales.map((locale) =>
        Instance.start({
          name: `boxes-${locale}`,
          settings: { misc_locale: locale, main_line_scroll: 2000, fkey_texts: [LONG] },
        }),
      ),
    );
    locales.forEach((locale, i) => (apps[locale] = started[i]));
    for (const app of started) {
      // Before the first caption, which makes the folder and the log file.
      if (withDisk) disks.push(SmallDisk.mount(programFolder(app), 64 * 1024));
      await pagesOf(app).page.waitForStartUp();
      await pagesOf(app).login.stayOffline();
    }
  });

  after(async () => {
    await Promise.all(Object.values(apps).map((app) => app.stop()));
    for (const disk of disks) disk.unmount();
  });

  for (const [locale, L] of Object.entries(LANGUAGES)) {
    test(`${locale}: the settings' file dialog and its error box, answered with Enter and with Esc`, async () => {
      const app = apps[locale];
      const pages = pagesOf(app);
      const bad = join(app.home, "Documents", "bad.tv2");
      writeFileSync(bad, "not a settings file");
      const box = { kind: "error", title: "Error", buttons: [L.ok] };
      for (const [n, keys] of /** @type {const} */ ([
        [1, ENTER],
        [2, ESC],
      ])) {
        await app.typeKeys(`${Keys.CONTROL}i${Keys.CONTROL}`);
        await pages.page.waitForFocus("input-1", "the input line");
        await app.pressCtrl("o");
        assert.deepEqual(await fileDialogNumber(app, n), { action: "open", accept: L.open, cancel: L.cancel });
        await pages.fileDialog.answer(bad);
        const shown = await pages.messageBoxes.next();
        assert.deepEqual(
          { ...shown, message: shown.message.split("\n\n")[0] },
          { ...box, message: FILE_ERROR[locale] },
        );
        await pages.messageBoxes.answer(keys);
        // The box answered, the page goes on.
        assert.deepEqual(await app.invoke("app.name"), { ok: "tavuro2" });
      }
    });

    test(`${locale}: closing asks about the unsaved text (Esc: the window stays; Enter: Yes, the save dialog)${withDisk ? ", then about the unwritten log (Enter: Retry, Esc: asked again, the last button: Close anyway)" : ""}`, async () => {
      const app = apps[locale];
      const pages = pagesOf(app);
      if (withDisk) {
        await pages.input.typeCaption("on disk");
        await waitFor(`${app.name}: the first caption on disk`, () =>
          readdirSync(programFolder(app)).some(
            (f) =>
              f.endsWith("_display.log") && readFileSync(join(programFolder(app), f), "utf8").includes("on disk\n"),
          ),
        );
        disks[Object.keys(LANGUAGES).indexOf(locale)].fill();
        await pages.input.focus(1);
        await app.typeKeys(`${Keys.F1}${Keys.ENTER}`);
        await pages.input.waitForEmpty(1);
        await app.waitForLogLine((l) => l.includes("[WARN]") && l.includes("|StorageFull|"));
      }
      await app.click(await app.find("#pft1-text"));
      await app.typeKeys("prepared text");

      const staysOpen = app.countLogLines(STAYS_OPEN);
      await app.requestClose();
      assert.deepEqual(await pages.messageBoxes.next(), L.question);
      await pages.messageBoxes.answer(ESC);
      await waitFor(`${app.name} to stay open`, () => app.countLogLines(STAYS_OPEN) > staysOpen);
      assert.equal(await pages.pft.text(1), "prepared text");

      await app.requestClose();
      assert.deepEqual(await pages.messageBoxes.next(), L.question);
      // Counted before Enter: the save dialog may be shown, and logged, before the answer returns.
      const dialogs = fileDialogs(app).length;
      await pages.messageBoxes.answer(ENTER);
      const saved = join(app.home, "Documents", `prepared-${locale}.txt`);
      assert.deepEqual(await fileDialogNumber(app, dialogs + 1), { action: "save", accept: L.save, cancel: L.cancel });
      await pages.fileDialog.answer(saved);
      await waitFor(`${app.name} to save the text`, () => {
        try {
          return readFileSync(saved, "utf8") === "prepared text";
        } catch {
          return false;
        }
      });

      if (withDisk) {
        // Retry on a disk still full, and a box closed without a choice: asked again each time.
        for (const keys of [ENTER, ESC, LAST_BUTTON]) {
          const shown = await pages.messageBoxes.next({ timeoutMs: 30000 });
          assert.deepEqual({ title: shown.title, buttons: shown.buttons }, L.unwritten);
          await pages.messageBoxes.answer(keys);
        }
      }
      assert.equal(await app.waitForExit({ timeoutMs: 60000 }), 0);
    });
  }
});
