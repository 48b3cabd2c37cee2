// The reader page's words in the languages it speaks, and the choice of
// language: the server puts the operator's language code into <html lang>.

const EN = {
  title: "Live captions",
  connecting: "Connecting…",
  live: "Live",
  offline: "Offline",
  settings: "Settings",
  fullscreen: "Full screen",
  exitFullscreen: "Exit full screen",
  download: "Download",
  downloadLong: "Download the text so far",
  jump: "Jump to live",
  newCount: " · {n} new",
  waiting: "Waiting for captions…",
  unreachable: "Can't reach the caption server.",
  lastUpdate: "Last update {t} ago.",
  noUpdate: "No update yet.",
  retrying: "Retrying automatically.",
  retry: "Retry now",
  transcript: "Captions",
  announcements: "New captions",
  close: "Close",
  size: "Text size",
  font: "Font",
  fontSans: "Sans-serif",
  fontSerif: "Serif",
  fontMono: "Monospace",
  fontLegible: "Extra legible",
  theme: "Colours",
  themeAuto: "Follow the device",
  themeLight: "Light",
  themeDark: "Dark",
  themeContrast: "High contrast",
  themeCustom: "Custom",
  fg: "Text colour",
  bg: "Background",
  spacing: "Line spacing",
  lines: "Show only the last lines",
  linesHint: "0 = all text",
  bold: "Bold text",
  announce: "Announce new lines to screen readers",
  reset: "Reset",
  link: "Link with these settings",
  s: "{n} s",
  min: "{n} min",
  h: "{n} h",
};

export type TextKey = keyof typeof EN;
export type Texts = Readonly<Record<TextKey, string>>;

const TEXTS: Readonly<Record<string, Texts>> = {
  en: EN,
  ja: {
    title: "ライブ字幕",
    connecting: "接続中…",
    live: "ライブ",
    offline: "オフライン",
    settings: "設定",
    fullscreen: "全画面",
    exitFullscreen: "全画面を終了",
    download: "保存",
    downloadLong: "これまでの文字をダウンロード",
    jump: "最新に戻る",
    newCount: "（新着 {n}）",
    waiting: "字幕を待っています…",
    unreachable: "字幕サーバーに接続できません。",
    lastUpdate: "最終更新は{t}前です。",
    noUpdate: "まだ更新がありません。",
    retrying: "自動的に再接続します。",
    retry: "今すぐ再接続",
    transcript: "字幕",
    announcements: "新しい字幕",
    close: "閉じる",
    size: "文字の大きさ",
    font: "書体",
    fontSans: "ゴシック体",
    fontSerif: "明朝体",
    fontMono: "等幅",
    fontLegible: "読みやすさ重視",
    theme: "配色",
    themeAuto: "端末に合わせる",
    themeLight: "ライト",
    themeDark: "ダーク",
    themeContrast: "ハイコントラスト",
    themeCustom: "カスタム",
    fg: "文字色",
    bg: "背景色",
    spacing: "行間",
    lines: "最後の行だけ表示",
    linesHint: "0 = すべて表示",
    bold: "太字",
    announce: "新しい行をスクリーンリーダーで読み上げる",
    reset: "元に戻す",
    link: "この設定のリンク",
    s: "{n}秒",
    min: "{n}分",
    h: "{n}時間",
  },
  th: {
    title: "คำบรรยายสด",
    connecting: "กำลังเชื่อมต่อ…",
    live: "สด",
    offline: "ออฟไลน์",
    settings: "การตั้งค่า",
    fullscreen: "เต็มจอ",
    exitFullscreen: "ออกจากเต็มจอ",
    download: "ดาวน์โหลด",
    downloadLong: "ดาวน์โหลดข้อความจนถึงตอนนี้",
    jump: "ไปที่ล่าสุด",
    newCount: " · ใหม่ {n}",
    waiting: "กำลังรอคำบรรยาย…",
    unreachable: "เชื่อมต่อเซิร์ฟเวอร์คำบรรยายไม่ได้",
    lastUpdate: "อัปเดตล่าสุดเมื่อ {t} ที่แล้ว",
    noUpdate: "ยังไม่มีการอัปเดต",
    retrying: "กำลังลองใหม่โดยอัตโนมัติ",
    retry: "ลองใหม่ตอนนี้",
    transcript: "คำบรรยาย",
    announcements: "คำบรรยายใหม่",
    close: "ปิด",
    size: "ขนาดตัวอักษร",
    font: "แบบอักษร",
    fontSans: "ไม่มีหัว",
    fontSerif: "มีหัว",
    fontMono: "ความกว้างคงที่",
    fontLegible: "อ่านง่ายพิเศษ",
    theme: "สี",
    themeAuto: "ตามอุปกรณ์",
    themeLight: "สว่าง",
    themeDark: "มืด",
    themeContrast: "คอนทราสต์สูง",
    themeCustom: "กำหนดเอง",
    fg: "สีตัวอักษร",
    bg: "สีพื้นหลัง",
    spacing: "ระยะห่างบรรทัด",
    lines: "แสดงเฉพาะบรรทัดล่าสุด",
    linesHint: "0 = ทั้งหมด",
    bold: "ตัวหนา",
    announce: "ให้โปรแกรมอ่านหน้าจออ่านบรรทัดใหม่",
    reset: "รีเซ็ต",
    link: "ลิงก์พร้อมการตั้งค่านี้",
    s: "{n} วินาที",
    min: "{n} นาที",
    h: "{n} ชั่วโมง",
  },
};

const LANG_TAG = /^[A-Za-z]{1,8}(-[A-Za-z0-9]{1,8})*$/;

export interface Language {
  // The page's language (the captions'): the server's code, else the browser's, else English.
  readonly lang: string;
  // Its primary subtag, lower case ("ja" of "ja-JP").
  readonly primary: string;
  // The language the controls speak: the page's where the page has its words, else English.
  readonly ui: string;
  readonly texts: Texts;
}

export function chooseLanguage(pageLang: string, browserLang: string): Language {
  const lang = LANG_TAG.test(pageLang) ? pageLang : LANG_TAG.test(browserLang) ? browserLang : "en";
  const primary = lang.split("-")[0]!.toLowerCase();
  const own = TEXTS[primary];
  return own ? { lang, primary, ui: primary, texts: own } : { lang, primary, ui: "en", texts: EN };
}

// A text with its "{n}" filled in.
export function textWith(texts: Texts, key: TextKey, n: number): string {
  return texts[key].replace("{n}", String(n));
}

export function isTextKey(key: string | null): key is TextKey {
  return key !== null && Object.prototype.hasOwnProperty.call(EN, key);
}

// Puts the words into the markup: data-t names an element's text, data-t-label its aria-label.
export function localise(doc: Document, language: Language): void {
  const texts = language.texts;
  doc.title = texts.title;
  doc.querySelectorAll("[data-t]").forEach((el) => {
    const key = el.getAttribute("data-t");
    if (isTextKey(key)) el.textContent = texts[key];
  });
  doc.querySelectorAll("[data-t-label]").forEach((el) => {
    const key = el.getAttribute("data-t-label");
    if (isTextKey(key)) el.setAttribute("aria-label", texts[key]);
  });
  // The controls speak the reader's interface language; the captions keep the page's.
  if (language.ui !== language.primary) {
    doc.querySelectorAll("[data-ui]").forEach((el) => el.setAttribute("lang", language.ui));
  }
}
