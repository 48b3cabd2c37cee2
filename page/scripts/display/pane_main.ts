// The main display pane: the captions of all members as running text, whole
// lines filling the pane, moved up one line at a time as new lines arrive.
// Which fragment goes where is decided by MainOrdering; this class draws it.
import { AppConst } from "../frame/app_const";
import { ConfigManager } from "../frame/config_manager";
import { Disposables } from "../frame/disposables";
import { DomUtil } from "../frame/dom_util";
import { Log } from "../frame/log";
import { Counters } from "../messaging/native/counters";
import type { EstimateData } from "../messaging/net/estimate_data";
import { NativeConst } from "../messaging/net/native_const";
import { PaneBase } from "../frame/pane";
import { paneLook, paneRect } from "../frame/pane_look";
import { PaneManager } from "../frame/pane_manager";
import { forward, seam } from "../frame/seam";
import type { DisplayFragment, IdAndLine } from "./display_fragment";
import type { ContentsUpdateResult } from "../messaging/net/main_display";
import { MainOrdering, type FeedContent, type MainOrderingPeers, type MainScreen } from "./main_ordering";

export const MAIN_IDS = {
  container: "main-container",
  maximize: "main-maximize",
  restore: "main-restore",
  config: "main-config",
  displayArea: "main-display-area",
  scrollviewContainer: "main-scrollview-container",
  scrollview: "main-scrollview",
  lineHeightChecker: "mainLineHeightChecker",
} as const;

const KEY_DIV = "display-div";
const PARAGRAPH_ID_PREFIX = "main-P";
const PARAGRAPH_STYLE_ID = "main-paragraph-style";
// Paragraphs drawn at each end of the scroll view: far more lines than any
// pane shows. Those between, which wait below the pane when captions come
// faster than the display scrolls, are kept in the scroll view undrawn (the
// class WAITING_CLASS): a drawn paragraph costs the page several times the
// memory of its elements alone.
export const DRAWN_AT_EACH_END = 300;
// Undrawn paragraphs kept at most, some minutes of scrolling: when captions
// keep coming faster than that, the display skips the oldest of them (they
// stay in the display log), so that its memory stays bounded and it shows
// the newest lines sooner.
export const MAX_WAITING_PARAGRAPHS = 1000;
const WAITING_CLASS = "main-waiting";
// Marks the first paragraph of an erasure, for the feed: the operator's
// display is erased by the empty lines below it, a taller reader's screen
// only by knowing where they start.
const ERASE_ATTRIBUTE = "data-erase";
// The feed of the HTTP server shows at most this many paragraphs and lines.
const MAX_FEED_ITEMS = 101;

const { byId } = DomUtil;

function makeElement(tag: string, id: string): HTMLElement {
  const element = document.createElement(tag);
  element.id = id;
  return element;
}

// A scroll step moves the text at an even pace in STEP_FRAMES_PER_SECOND
// even steps, and never by less than a pixel: every frame drawn in
// between would repaint the whole pane for a move the eye cannot tell
// from the one before. Without a graphics card each repaint costs the
// page's process and the program's more than anything else they do while
// members type.
export const STEP_FRAMES_PER_SECOND = 30;

export function stepEasing(durationMs: number, px: number): string {
  const frames = Math.floor(Math.min((durationMs * STEP_FRAMES_PER_SECOND) / 1000, px));
  return frames >= 1 ? `steps(${frames}, end)` : "linear";
}

function pxOf(element: Element, property: "top" | "lineHeight" | "paddingBottom"): number | undefined {
  return DomUtil.pxToNumber(getComputedStyle(element)[property]);
}

export class PaneMain extends PaneBase implements MainScreen {
  private static instance: PaneMain | undefined;
  // What the ordering reads and feeds, handed over by the page's start-up;
  // read at each use.
  static readonly peers = seam<MainOrderingPeers>("PaneMain.peers");

  readonly ordering: MainOrdering;
  private _actualLineHeight = 100;
  private _actualLineHeightPx = 100;
  private _numberOfLines = 5;
  // The running scroll step, and the animation every step reuses: one made
  // for each step would leave its engine-side data to the collector, which
  // takes it late, so a display that scrolls for hours grew without end.
  private _animation: Animation | undefined;
  private _stepAnimation: Animation | undefined;
  private _isScreenReseting = false;
  private _scrollCheckPending = false;
  // Whether anything that the scroll check reads (the paragraphs, the line
  // height, a jump asked for) changed since it last ran: a batch that
  // changed nothing (a team-mate's keystrokes, whose history items the
  // display has already) would find what the last check found.
  private _screenChanged = true;
  private _anyWaiting = false;
  // The feed publishes the newest paragraphs; the last of those above them
  // (none: every paragraph is published), and how many have left the top of
  // the published ones so far. A paragraph placed above that one is never
  // published: newer text has taken its place.
  private _aboveFeed: Element | null = null;
  private _leftFeedTop = 0;
  private readonly disposables = new Disposables();

  private constructor() {
    super(AppConst.PANE_NAME_MAIN);
    this.ordering = new MainOrdering(this, forward(PaneMain.peers));
  }

  static obj(): PaneMain {
    PaneMain.instance ??= new PaneMain();
    return PaneMain.instance;
  }

  // ---- ordering, for the rest of the page ----

  static noticeMainMessages(records: EstimateData[]): ContentsUpdateResult[] {
    return PaneMain.obj().ordering.noticeMainMessages(records);
  }
  static undoLastMessage(flag: number): EstimateData | null {
    return PaneMain.obj().ordering.undoLastMessage(flag);
  }
  static undoLastIptalkMessage(): EstimateData | null {
    return PaneMain.obj().ordering.undoLastIptalkMessage();
  }
  static getComplements(n: number): string[] {
    return PaneMain.obj().ordering.getComplements(n);
  }
  static isParagraphOpen(): boolean {
    return PaneMain.obj().ordering.isParagraphOpen();
  }
  static getLastContent(): FeedContent {
    return PaneMain.obj().ordering.getLastContent();
  }

  // The text of the captions the display log still holds, in the platform's
  // newline: the log pane's text when there is no display log file.
  static getMainLog(): Promise<string> {
    return Promise.resolve(PaneMain.obj().ordering.logs.getText(DomUtil.getNewlineString()));
  }

  // ---- the pane ----

  // Makes the pane's elements inside its display area (those the markup does
  // not already hold) and attaches its handlers. Safe to call twice.
  start(): void {
    const area = byId(MAIN_IDS.displayArea);
    if (area === null || !this.disposables.isEmpty) return;
    PaneManager.registerPane(this);
    this.ensureMarkup(area);
    const scrollviewContainer = byId(MAIN_IDS.scrollviewContainer)!;
    const onClick = () => this.focus();
    this.disposables.listen(scrollviewContainer, "click", onClick);
    this.listenButton(MAIN_IDS.maximize, () => {
      ConfigManager.updateByObject({ main_is_maximize: true });
      this.maximizePane();
    });
    this.listenButton(MAIN_IDS.restore, () => {
      ConfigManager.updateByObject({ main_is_maximize: false });
      this.restorePaneSize();
    });
    if (typeof ResizeObserver !== "undefined") {
      const observer = new ResizeObserver((entries) => {
        if (entries.some((e) => e.contentRect.height > 0)) this.updateHeightInformation();
      });
      observer.observe(scrollviewContainer);
      this.disposables.add(() => observer.disconnect());
    }
    this.updateHeightInformation();
  }

  // Detaches the handlers that start attached.
  stop(): void {
    this.disposables.dispose();
  }

  configToScreen(): void {
    const config = ConfigManager.get();
    if (config.main_is_maximize) this.maximizePane();
    else this.restorePaneSize();
    const look = paneLook(config, "main");
    for (const id of [MAIN_IDS.scrollviewContainer, MAIN_IDS.scrollview, MAIN_IDS.lineHeightChecker]) {
      const element = byId(id);
      if (element !== null) Object.assign(element.style, look.font);
    }
    const scrollviewContainer = byId(MAIN_IDS.scrollviewContainer);
    if (scrollviewContainer !== null) Object.assign(scrollviewContainer.style, look.colors);
    this.updateHeightInformation();
    if (this.ordering.logs.length > 0) {
      this._isScreenReseting = true;
      this._screenChanged = true;
      this.jumpToLastIfNecessary();
    }
  }

  maximizePane(): void {
    this.placePane({ x: 0, y: 0, width: 100, height: 100 }, true);
  }

  restorePaneSize(): void {
    this.placePane(paneRect(ConfigManager.get(), "main"), false);
  }

  hideTitleBar(): void {
    this.getTitlebar().style.display = "none";
  }

  showTitleBar(): void {
    this.getTitlebar().style.display = "flex";
  }

  expandScrollView(): void {
    byId(MAIN_IDS.container)?.classList.replace("pane-border-and-padding", "pane-no-border");
  }

  restoreScrollView(): void {
    byId(MAIN_IDS.container)?.classList.replace("pane-no-border", "pane-border-and-padding");
  }

  getActualLineHeight(): number {
    return this._actualLineHeight;
  }

  getNumberOfLines(): number {
    return this._numberOfLines;
  }

  // ---- drawing ----

  insertFragmentToPane(position: number): void {
    this._screenChanged = true;
    const logs = this.ordering.logs;
    const f = logs.at(position);
    if (f === undefined) {
      Log.w(`insertFragmentToPane : ix=${position} not exist. logs.length=${logs.length}`);
      return;
    }
    if (byId(MAIN_IDS.scrollview) === null) return;
    const prev = logs.getVisibleBefore(position);
    const next = logs.getVisibleAfter(position);
    // With every line a paragraph of its own, the pieces of a long caption's
    // line still make one line.
    const allNewline = PaneMain.peers.get().isAllNewline();
    const joinPrev =
      prev !== undefined &&
      !prev.isLastOfParagraph() &&
      !f.isHeadOfNewParagraph() &&
      (!allNewline || logs.pieceBefore(f) === prev);
    // Nothing runs on into a fragment that heads a paragraph of its own (one
    // placed after this one's place before it came).
    const joinNext =
      next !== undefined &&
      !f.isLastOfParagraph() &&
      !next.isHeadOfNewParagraph() &&
      (!allNewline || logs.pieceAfter(f) === next);
    const lines = f.cloneArrayOfIdAndLine();
    const first = lines[0]!;

    let current: HTMLElement | undefined;
    // What ran on from prev before this fragment came (the lines of later
    // fragments that arrived first) belongs after this fragment's last line,
    // not after its first.
    let runOn: Element[] = [];
    if (joinPrev) {
      current = this.insertNewSpanAfter(prev.getLastId(), first);
      runOn = this.detachSpansAfter(first.id);
    } else if (lines.length === 1 && joinNext) {
      this.insertNewSpanBefore(next.getFirstId(), first);
      return;
    } else if (next !== undefined) current = this.insertNewDivBeforeParagraphOf(next.getFirstId(), first);
    else current = this.addNewDiv(first);
    // The anchor has scrolled away: the fragment lies above the visible text.
    if (current === undefined) return;
    if (f.getContentType() === NativeConst.TYPE_ERASE) current.setAttribute(ERASE_ATTRIBUTE, "");
    // Each further line starts a paragraph of its own.
    for (const middle of lines.slice(1, -1)) current = this.insertNewDivAfterAnotherDiv(current, middle);
    if (lines.length > 1) {
      const last = lines[lines.length - 1]!;
      if (joinNext && runOn.length === 0) {
        this.insertNewSpanBefore(next.getFirstId(), last);
        return;
      }
      current = this.insertNewDivAfterAnotherDiv(current, last);
    }
    if (runOn.length === 0) return;
    if (joinNext) current.append(...runOn);
    else this.insertNewDivOfSpansAfter(current, runOn);
  }

  removeFragment(fragment: DisplayFragment): void {
    this._screenChanged = true;
    const paragraphs = new Set<HTMLElement>();
    for (const { id } of fragment.cloneArrayOfIdAndLine()) {
      const span = byId(id);
      if (span === null) continue;
      if (span.parentElement !== null) paragraphs.add(span.parentElement);
      span.remove();
    }
    for (const paragraph of paragraphs) {
      if (paragraph.firstElementChild !== null) continue;
      // Taken back, not gone from the top of the feed.
      if (paragraph === this._aboveFeed) this._aboveFeed = paragraph.previousElementSibling;
      paragraph.remove();
    }
  }

  // The newest paragraphs of the scroll view, at most MAX_FEED_ITEMS of at
  // most MAX_FEED_ITEMS lines each, top first, as the feed publishes them.
  // When there are more, those above have left the top of the feed and are
  // counted so, once.
  getDivsAndSpans(): FeedContent {
    const content: FeedContent = { paragraphs: [], numbers: [], leftTop: this._leftFeedTop, erase: -1 };
    const scrollview = byId(MAIN_IDS.scrollview);
    if (scrollview === null) return content;
    let top: Element | null = null;
    let children = 0;
    for (
      let c = scrollview.lastElementChild;
      c !== null && c !== this._aboveFeed && children < MAX_FEED_ITEMS;
      c = c.previousElementSibling
    ) {
      top = c;
      children++;
    }
    if (top === null) return content;
    const above = top.previousElementSibling;
    if (above !== null && above !== this._aboveFeed) {
      for (let c: Element | null = above; c !== null && c !== this._aboveFeed; c = c.previousElementSibling)
        this._leftFeedTop++;
      this._aboveFeed = above;
      content.leftTop = this._leftFeedTop;
    }
    for (let child: Element | null = top; child !== null; child = child.nextElementSibling) {
      if (child.tagName !== "DIV") continue;
      if (child.hasAttribute(ERASE_ATTRIBUTE)) content.erase = content.paragraphs.length;
      const texts: string[] = [];
      for (
        let span = child.firstElementChild;
        span !== null && span.tagName === "SPAN";
        span = span.nextElementSibling
      ) {
        if (texts.length >= MAX_FEED_ITEMS) break;
        texts.push(span.textContent ?? "");
      }
      content.paragraphs.push(texts);
      content.numbers.push(Number(child.id.slice(PARAGRAPH_ID_PREFIX.length)));
    }
    return content;
  }

  // ---- building blocks ----

  private makeSpan(item: IdAndLine): HTMLElement {
    const span = makeElement("span", item.id);
    // Remote text: always plain text, never markup.
    span.textContent = item.line;
    return span;
  }

  private makeParagraph(): HTMLElement {
    return makeElement("div", `${PARAGRAPH_ID_PREFIX}${Counters.obj().getIncrementalCounter(KEY_DIV)}`);
  }

  private makeDiv(item: IdAndLine): HTMLElement {
    const div = this.makeParagraph();
    div.appendChild(this.makeSpan(item));
    return div;
  }

  private addNewDiv(item: IdAndLine): HTMLElement | undefined {
    const scrollview = byId(MAIN_IDS.scrollview);
    if (scrollview === null) return undefined;
    return scrollview.appendChild(this.makeDiv(item));
  }

  private insertNewSpanAfter(anchorId: string, item: IdAndLine): HTMLElement | undefined {
    const anchor = byId(anchorId);
    if (anchor === null || anchor.parentElement === null) return undefined;
    anchor.after(this.makeSpan(item));
    return anchor.parentElement;
  }

  private insertNewSpanBefore(anchorId: string, item: IdAndLine): void {
    byId(anchorId)?.before(this.makeSpan(item));
  }

  private insertNewDivAfterAnotherDiv(div: HTMLElement, item: IdAndLine): HTMLElement {
    const created = this.makeDiv(item);
    div.after(created);
    return created;
  }

  private insertNewDivBeforeAnotherDiv(div: HTMLElement, item: IdAndLine): HTMLElement {
    const created = this.makeDiv(item);
    div.before(created);
    return created;
  }

  // A new paragraph holding the given line elements, directly after a given
  // paragraph.
  private insertNewDivOfSpansAfter(div: HTMLElement, spans: readonly Element[]): void {
    const created = this.makeParagraph();
    created.append(...spans);
    div.after(created);
  }

  // Takes the line elements after the given one out of its paragraph.
  private detachSpansAfter(id: string): Element[] {
    const spans: Element[] = [];
    for (let s = byId(id)?.nextElementSibling ?? null; s !== null; s = s.nextElementSibling) spans.push(s);
    for (const s of spans) s.remove();
    return spans;
  }

  private insertNewDivBeforeParagraphOf(anchorId: string, item: IdAndLine): HTMLElement | undefined {
    const paragraph = byId(anchorId)?.parentElement;
    if (paragraph === null || paragraph === undefined) return undefined;
    return this.insertNewDivBeforeAnotherDiv(paragraph, item);
  }

  // ---- line height ----

  private updateHeightInformation(): void {
    this._screenChanged = true;
    this.calcLineHeight();
    const scrollview = byId(MAIN_IDS.scrollview);
    // A unitless factor: a percentage is rounded by some engines, and the
    // rounding would leave part of a line at the bottom of the pane.
    if (scrollview !== null) scrollview.style.lineHeight = String(this._actualLineHeight / 100);
  }

  // Stretches the wanted line height just enough that whole lines fill the
  // pane.
  private calcLineHeight(): void {
    const checker = byId(MAIN_IDS.lineHeightChecker);
    const line100 = checker === null ? undefined : pxOf(checker, "lineHeight");
    const content = DomUtil.getContentSize(byId(MAIN_IDS.scrollviewContainer));
    if (line100 === undefined || content === undefined || line100 <= 0) {
      Log.e(
        `PaneMain.calcLineHeight() illegal null found : h_line_100=${line100 ?? null} / rect_view=${JSON.stringify(content ?? null)}`,
      );
      return;
    }
    const wanted = (Math.max(ConfigManager.getValue("main_line_height"), AppConst.MIN_LINE_HEIGHT) / 100) * line100;
    // A pane lower than one wanted line still shows one (shortened) line, so
    // that scrolling keeps a whole-number step.
    const lines = Math.max(1, Math.floor(content.height / wanted));
    const linePx = content.height > 0 ? content.height / lines : wanted;
    this._numberOfLines = lines;
    this._actualLineHeightPx = linePx;
    this._actualLineHeight = (100 * linePx) / line100;
  }

  // ---- scrolling ----

  // Called after every batch of captions. The text's place is read in the
  // next frame, once for all the batches before it: read at once, it would
  // cost a layout per caption (and hold up the send of an own caption).
  startScrollIfNecessary(): void {
    if (this._scrollCheckPending || !this._screenChanged) return;
    if (typeof requestAnimationFrame !== "function") {
      this._screenChanged = false;
      this.scrollIfNecessaryNow();
      return;
    }
    this._scrollCheckPending = true;
    requestAnimationFrame(() => {
      this._scrollCheckPending = false;
      this._screenChanged = false;
      this.scrollIfNecessaryNow();
    });
  }

  private scrollIfNecessaryNow(): void {
    this.drawEnds();
    if (this.jumpToLastIfNecessary() || this._animation !== undefined) return;
    const scrollview = byId(MAIN_IDS.scrollview);
    const container = byId(MAIN_IDS.scrollviewContainer);
    if (scrollview === null || container === null) return;
    const distance = scrollview.getBoundingClientRect().bottom - container.getBoundingClientRect().bottom;
    if (!(distance > 0)) return;
    const steps = Math.round(distance / this._actualLineHeightPx);
    if (!(steps >= 1)) return;
    const step = distance / steps;
    const top = pxOf(scrollview, "top");
    if (top === undefined || typeof scrollview.animate !== "function") return;
    const end = top - step;
    const animation = this.playStep(scrollview, [{ top: `${top}px` }, { top: `${end}px` }], step);
    this._animation = animation;
    // A finish queued before the step was ended early may come after the
    // next step began; that one is still running.
    animation.onfinish = () => {
      if (this._animation === animation && animation.playState === "finished") this.endScrollStep(end);
    };
  }

  private playStep(scrollview: HTMLElement, keyframes: Keyframe[], px: number): Animation {
    const duration = ConfigManager.getValue("main_line_scroll");
    const easing = stepEasing(duration, px);
    const reused = this._stepAnimation;
    if (reused?.effect instanceof KeyframeEffect && reused.effect.target === scrollview) {
      reused.effect.setKeyframes(keyframes);
      reused.effect.updateTiming({ duration, easing });
      reused.currentTime = 0;
      reused.play();
      return reused;
    }
    const animation = scrollview.animate(keyframes, { duration, iterations: 1, easing, fill: "forwards" });
    this._stepAnimation = animation;
    return animation;
  }

  // Whether a scroll step is running.
  get isScrolling(): boolean {
    return this._animation !== undefined;
  }

  private endScrollStep(end: number): void {
    const scrollview = byId(MAIN_IDS.scrollview);
    const animation = this._animation;
    this._animation = undefined;
    if (scrollview !== null) scrollview.style.top = `${end}px`;
    animation?.cancel();
    this.removeScrolledAway();
    this.scrollIfNecessaryNow();
  }

  // Finishes the running step at once, with its end handling.
  private finishScrollStepNow(): void {
    const animation = this._animation;
    if (animation === undefined) return;
    const scrollview = byId(MAIN_IDS.scrollview);
    const keyframes = animation.effect instanceof KeyframeEffect ? animation.effect.getKeyframes() : [];
    const endTop = DomUtil.pxToNumber(String(keyframes[keyframes.length - 1]?.top ?? ""));
    const end = endTop ?? (scrollview === null ? 0 : (pxOf(scrollview, "top") ?? 0));
    this.endScrollStep(end);
  }

  private jumpToLastIfNecessary(): boolean {
    if (this._isScreenReseting) {
      this._isScreenReseting = false;
      if (this._animation !== undefined) this.finishScrollStepNow();
      else this.jumpToLastNow(true);
      return true;
    }
    const last = this.ordering.logs.getLastExistingData();
    if (last !== null && NativeConst.TYPES_TO_JUMP.includes(last.contentType)) {
      if (this._animation !== undefined) this.finishScrollStepNow();
      else this.jumpToLastNow(false);
      return true;
    }
    return false;
  }

  // Puts the last line at the bottom of the pane; a forced jump also moves a
  // short text down.
  private jumpToLastNow(forced: boolean): void {
    const scrollview = byId(MAIN_IDS.scrollview);
    const container = byId(MAIN_IDS.scrollviewContainer);
    if (scrollview === null || container === null) return;
    const limit = container.getBoundingClientRect().bottom - (pxOf(container, "paddingBottom") ?? 0);
    const bottom = scrollview.getBoundingClientRect().bottom;
    if (limit >= bottom && !forced) return;
    const top = pxOf(scrollview, "top") ?? 0;
    scrollview.style.top = `${top - (bottom - limit)}px`;
  }

  // Draws the first and the last DRAWN_AT_EACH_END paragraphs and leaves
  // those between undrawn. The text above and in the pane lies in the first
  // ones (or, after a jump, in the last ones), so drawing or hiding the others
  // moves nothing that shows, and the text's bottom, which scrolling and
  // jumps measure, stays the bottom of its last line. Runs before every
  // scroll check, so each end is drawn again as paragraphs come and go.
  private drawEnds(): void {
    const scrollview = byId(MAIN_IDS.scrollview);
    if (scrollview === null) return;
    const count = scrollview.childElementCount;
    if (count <= 2 * DRAWN_AT_EACH_END) {
      if (this._anyWaiting) {
        for (const p of scrollview.querySelectorAll(`:scope > .${WAITING_CLASS}`)) p.classList.remove(WAITING_CLASS);
        this._anyWaiting = false;
      }
      return;
    }
    let head = scrollview.firstElementChild;
    // Only those undrawn are touched: a class list written, even unchanged,
    // is a change of the element's attribute.
    for (let i = 0; i < DRAWN_AT_EACH_END && head !== null; i++, head = head.nextElementSibling) {
      if (head.classList.contains(WAITING_CLASS)) head.classList.remove(WAITING_CLASS);
    }
    let tail = scrollview.lastElementChild;
    for (let i = 0; i < DRAWN_AT_EACH_END && tail !== null; i++, tail = tail.previousElementSibling) {
      if (tail.classList.contains(WAITING_CLASS)) tail.classList.remove(WAITING_CLASS);
    }
    // Those that have just left the last ones, back to the first already undrawn.
    for (
      let i = count - DRAWN_AT_EACH_END;
      i > DRAWN_AT_EACH_END && tail !== null;
      i--, tail = tail.previousElementSibling
    ) {
      if (tail.classList.contains(WAITING_CLASS)) break;
      tail.classList.add(WAITING_CLASS);
      this._anyWaiting = true;
    }
    // An undrawn paragraph has no box: taking it out moves nothing that shows.
    for (let excess = count - 2 * DRAWN_AT_EACH_END - MAX_WAITING_PARAGRAPHS; excess > 0 && head !== null; excess--) {
      const next = head.nextElementSibling;
      if (head.classList.contains(WAITING_CLASS)) head.remove();
      head = next;
    }
  }

  // Removes the paragraphs above the pane; the remaining text stays where it
  // was. The fragments stay in the display log. The paragraphs lie one below
  // the other, so those above the pane come first; an undrawn one has no box
  // and is passed over. Those that the feed published have left its top;
  // the feed is renewed.
  private removeScrolledAway(): void {
    const scrollview = byId(MAIN_IDS.scrollview);
    const container = byId(MAIN_IDS.scrollviewContainer);
    if (scrollview === null || container === null) return;
    const containerTop = container.getBoundingClientRect().top;
    let lastAbove: Element | undefined;
    for (let child = scrollview.firstElementChild; child !== null; child = child.nextElementSibling) {
      if (child.classList.contains(WAITING_CLASS)) continue;
      if (child.getBoundingClientRect().bottom > containerTop) break;
      lastAbove = child;
    }
    if (lastAbove === undefined) return;
    const before = scrollview.getBoundingClientRect();
    const aboveFeed = this._aboveFeed;
    let published = 0;
    while (scrollview.firstElementChild !== null) {
      const child = scrollview.firstElementChild;
      child.remove();
      if (child === aboveFeed) {
        this._aboveFeed = null;
        published = 0;
      } else {
        published++;
      }
      if (child === lastAbove) break;
    }
    if (this._aboveFeed === null) this._leftFeedTop += published;
    const after = scrollview.getBoundingClientRect();
    scrollview.style.top = `${before.top + before.height - after.height - containerTop}px`;
    this.ordering.renewContent();
  }

  // ---- helpers ----

  private placePane(rect: { x: number; y: number; width: number; height: number }, maximized: boolean): void {
    const container = byId(MAIN_IDS.container);
    if (container !== null) DomUtil.setElementRectPercent(container, rect);
    const maximize = byId(MAIN_IDS.maximize);
    const restore = byId(MAIN_IDS.restore);
    if (maximize !== null) maximize.style.display = maximized ? "none" : "";
    if (restore !== null) restore.style.display = maximized ? "" : "none";
    const manipulator = PaneManager.obj().getManipulatable(this);
    if (maximized) {
      manipulator?.hideGutters();
      manipulator?.disableDrag();
    } else {
      manipulator?.showGutters();
      manipulator?.enableDrag();
    }
    this.focus(true);
  }

  private listenButton(id: string, handler: () => void): void {
    const button = byId(id);
    if (button === null) return;
    this.disposables.listen(button, "click", handler);
  }

  // The display area of the markup receives the moving text and the line
  // measure.
  private ensureMarkup(area: HTMLElement): void {
    area.style.position = "relative";
    area.style.overflow = "hidden";
    let scrollviewContainer = byId(MAIN_IDS.scrollviewContainer);
    if (scrollviewContainer === null) {
      scrollviewContainer = area.appendChild(makeElement("div", MAIN_IDS.scrollviewContainer));
    }
    Object.assign(scrollviewContainer.style, {
      position: "relative",
      width: "100%",
      height: "100%",
      paddingBottom: "4px",
      overflowWrap: "anywhere",
      overflow: "hidden",
    });
    let scrollview = byId(MAIN_IDS.scrollview);
    if (scrollview === null) scrollview = scrollviewContainer.appendChild(makeElement("div", MAIN_IDS.scrollview));
    Object.assign(scrollview.style, {
      position: "absolute",
      top: scrollview.style.top || "0px",
      left: "0px",
      width: "100%",
      background: "transparent",
    });
    // An empty line still takes a line. One rule for every paragraph rather
    // than a style of each: paragraphs alike then share one computed style,
    // which keeps the lines waiting below the pane small.
    if (byId(PARAGRAPH_STYLE_ID) === null) {
      const style = document.head.appendChild(makeElement("style", PARAGRAPH_STYLE_ID));
      style.textContent =
        `#${MAIN_IDS.scrollview} > div { min-height: 1lh; }\n` +
        `#${MAIN_IDS.scrollview} > div.${WAITING_CLASS} { display: none; }`;
    }
    let checker = byId(MAIN_IDS.lineHeightChecker);
    if (checker === null) {
      checker = area.appendChild(makeElement("span", MAIN_IDS.lineHeightChecker));
      checker.textContent = "字";
    }
    Object.assign(checker.style, {
      position: "absolute",
      lineHeight: "100%",
      top: "-10000px",
      left: "-12000px",
    });
  }
}
