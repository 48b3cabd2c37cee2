// The transcript. #live mirrors the last document exactly; paragraphs that scrolled off the
// top of the program's display move up into #history, so the reader keeps them. Captions go in
// as text, never as markup. An erased screen starts with a gap as high as the view (.erase),
// so that at live nothing from before it is in view, however tall the screen; scrolling back
// and the download still have it.
import { addedPart, align, placeByNumbers, type Placement, type Plan } from "./placing";

const HISTORY_MAX = 3000; // paragraphs kept on screen above the live ones
const ARCHIVE_MAX_CHARS = 4000000; // older text kept for the download only
const ANNOUNCE_MAX = 20;

interface LiveParagraph {
  readonly el: HTMLElement;
  text: string;
  // Its number in the feed, undefined when its document had no placement.
  n: number | undefined;
}

// What showing a document changed: the new text to announce, and how many paragraphs are new.
export interface Shown {
  readonly said: readonly string[];
  readonly added: number;
}

function paragraph(text: string): HTMLElement {
  const el = document.createElement("div");
  el.className = "p";
  el.textContent = text;
  return el;
}

const ERASE_CLASS = "erase";

function isBlankOrSeparator(el: Element | null): boolean {
  return el === null || el.className === "sep" || el.textContent === "";
}

export class Transcript {
  private live: LiveParagraph[] = [];
  private lastTop: number | null = null; // "s" of the last document, null when it had no placement
  private readonly archive: string[] = [];
  private archiveChars = 0;
  private archiveCut = false;
  private hasText = false;

  constructor(
    private readonly historyEl: HTMLElement,
    private readonly liveEl: HTMLElement,
    private readonly placeholder: HTMLElement,
  ) {}

  // Shows a document. newRun: the program started again, its text follows what was shown.
  // placement: the document's "s" and "p", or null. erase: the index of the paragraph from which
  // the screen was erased, -1 when none.
  show(next: readonly string[], placement: Placement | null, newRun: boolean, erase: number): Shown {
    const live = this.live;
    const plan: Plan = newRun
      ? { map: next.map(() => -1), scrolled: live.length, missed: true }
      : placement && (this.lastTop !== null || live.length === 0)
        ? placeByNumbers(
            live.map((item) => item.n),
            this.lastTop,
            placement,
          )
        : align(
            live.map((item) => item.text),
            next,
          );
    const used: boolean[] = [];
    for (let i = 0; i < plan.scrolled; i++) this.toHistory(live[i]!);
    if (plan.missed) this.addSeparator();
    const nextLive: LiveParagraph[] = [];
    const said: string[] = [];
    let added = 0;
    next.forEach((text, j) => {
      const from = plan.map[j]!;
      const n = placement ? placement.p[j] : undefined;
      let item: LiveParagraph;
      if (from >= 0) {
        item = live[from]!;
        used[from] = true;
        if (item.text !== text) {
          const part = addedPart(item.text, text);
          if (part) said.push(part);
          item.el.textContent = text;
          item.text = text;
        }
        item.n = n;
      } else {
        item = { el: paragraph(text), text, n };
        if (text !== "") {
          said.push(text);
          added++;
        }
      }
      if (text !== "") this.hasText = true;
      nextLive.push(item);
    });
    for (let i = plan.scrolled; i < live.length; i++) if (!used[i]) live[i]!.el.remove();
    nextLive.forEach((item, j) => {
      const want = j === 0 ? this.liveEl.firstChild : nextLive[j - 1]!.el.nextSibling;
      if (item.el !== want) this.liveEl.insertBefore(item.el, want);
    });
    // Kept once given: the paragraph stays the start of an erased screen when a later erasure, or
    // its leaving the display, takes the mark from the document.
    nextLive[erase]?.el.classList.add(ERASE_CLASS);
    this.live = nextLive;
    this.lastTop = placement ? placement.s : null;
    this.trimHistory();
    this.placeholder.hidden = this.hasText;
    return { said, added };
  }

  // All the text so far, one paragraph a line, "[…]" first where the oldest was let go.
  allText(): string {
    // concat, not push(...): the archive may hold more lines than a call takes arguments.
    const lines = (this.archiveCut ? ["[…]"] : []).concat(this.archive);
    for (const el of Array.from(this.historyEl.children))
      lines.push(el.className === "sep" ? "" : (el.textContent ?? ""));
    for (const item of this.live) lines.push(item.text);
    return lines.join("\n") + "\n";
  }

  private addSeparator(): void {
    const last = this.historyEl.lastElementChild;
    if (last === null || last.className === "sep") return;
    const hr = document.createElement("hr");
    hr.className = "sep";
    this.historyEl.appendChild(hr);
  }

  // A run of empty paragraphs is kept as one blank line above, an erased screen as its gap.
  private toHistory(item: LiveParagraph): void {
    const kept = item.text !== "" || item.el.classList.contains(ERASE_CLASS);
    if (!kept && isBlankOrSeparator(this.historyEl.lastElementChild)) item.el.remove();
    else this.historyEl.appendChild(item.el);
  }

  private trimHistory(): void {
    while (this.historyEl.childElementCount > HISTORY_MAX) {
      const first = this.historyEl.firstElementChild!;
      const text = first.className === "sep" ? "" : (first.textContent ?? "");
      this.archive.push(text);
      this.archiveChars += text.length + 1;
      first.remove();
    }
    while (this.archiveChars > ARCHIVE_MAX_CHARS && this.archive.length > 0) {
      this.archiveChars -= this.archive.shift()!.length + 1;
      this.archiveCut = true;
    }
  }
}

// The screen-reader log: new caption text as lines, the last few kept.
export class Announcer {
  private enabled = true;

  constructor(private readonly log: HTMLElement) {}

  setEnabled(on: boolean): void {
    this.enabled = on;
    this.log.setAttribute("aria-live", on ? "polite" : "off");
    if (!on) this.log.textContent = "";
  }

  say(texts: readonly string[]): void {
    if (!this.enabled) return;
    for (const text of texts) {
      const line = document.createElement("div");
      line.textContent = text;
      this.log.appendChild(line);
    }
    while (this.log.childElementCount > ANNOUNCE_MAX) this.log.firstElementChild!.remove();
  }
}
