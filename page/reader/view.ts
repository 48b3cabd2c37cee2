// The view: following the newest line and the jump back to it, the connection notice, full
// screen with the controls that step aside, and the screen kept on.
import { byId } from "./dom";
import type { Connection } from "./feed";
import { textWith, type Texts } from "./texts";

const HIDE_CONTROLS_MS = 3000;
// How long after End or the jump control a scroll up that no input of the reader's caused is
// taken for the rest of a scroll animation begun before (End pressed while Home still scrolls).
const ANIMATION_TAIL_MS = 1000;
// ...and at least as many frames as that second has on a device that keeps up: on a busy one
// the animation's frames come to the page late, and fewer of them.
const ANIMATION_TAIL_FRAMES = 60;

// Following the newest line. Scrolling up stops it; reaching the bottom or the jump control resumes.
export class Follow {
  private following = true;
  private unseen = 0;
  private autoTop = 0;
  // The reader's inputs (keys, wheel, touch, pointer), counted, and their count and the time
  // when End or the jump control returned to live.
  private inputs = 0;
  private inputsAtLive = -1;
  private liveAt = 0;
  private framesSinceLive = 0;
  private countingFrames = false;

  constructor(
    private readonly transcript: HTMLElement,
    private readonly jump: HTMLElement,
    private readonly jumpCount: HTMLElement,
    private readonly texts: Texts,
  ) {
    transcript.addEventListener(
      "scroll",
      () => {
        // A frame of an animation begun before the return to live goes back to live even when
        // it stops short of the slack that counts as the bottom: its last frames move little.
        const up = transcript.scrollTop < this.autoTop - 1;
        if (up && this.animationTail()) this.scrollToLive();
        else if (this.atBottom()) this.setFollowing(true);
        else if (up) this.setFollowing(false);
      },
      { passive: true },
    );
    for (const type of ["keydown", "wheel", "pointerdown", "touchstart"])
      document.addEventListener(type, () => (this.inputs += 1), { capture: true, passive: true });
    jump.addEventListener("click", () => {
      this.toLive();
      transcript.focus({ preventScroll: true });
    });
    // End returns to live wherever the focus is: after the wheel it is on no element, and the
    // browser's own End would scroll nothing. A field keeps its own End.
    document.addEventListener("keydown", (e) => {
      if (e.key !== "End" || e.altKey || e.metaKey || e.shiftKey || e.defaultPrevented || ownsEnd(e.target)) return;
      e.preventDefault();
      this.toLive();
      if (document.activeElement === document.body || document.activeElement === null)
        transcript.focus({ preventScroll: true });
    });
    const resized = () => {
      this.fitView();
      this.keepAtLive();
    };
    if (typeof ResizeObserver !== "undefined") new ResizeObserver(resized).observe(transcript);
    else window.addEventListener("resize", resized);
    this.fitView();
  }

  // The view's height, which the gap at the start of an erased screen takes (.erase).
  private fitView(): void {
    this.transcript.style.setProperty("--view-height", `${this.transcript.clientHeight}px`);
  }

  // Back at the newest line where the view follows it (after the layout changed).
  keepAtLive(): void {
    if (this.following) this.scrollToLive();
  }

  // After a document was shown: `added` new paragraphs, counted on the jump control while the
  // reader is scrolled back.
  shown(added: number): void {
    if (this.following) {
      this.scrollToLive();
    } else if (added > 0) {
      this.unseen += added;
      this.jumpCount.textContent = textWith(this.texts, "newCount", this.unseen);
    }
  }

  private toLive(): void {
    this.inputsAtLive = this.inputs;
    this.liveAt = performance.now();
    this.framesSinceLive = 0;
    this.countFrames();
    this.setFollowing(true);
    this.scrollToLive();
  }

  // A scroll animation the browser began before the return to live (a key's, the wheel's) goes
  // on after it: its frames must not take the view from live again.
  private animationTail(): boolean {
    return (
      this.inputs === this.inputsAtLive &&
      (performance.now() - this.liveAt < ANIMATION_TAIL_MS || this.framesSinceLive < ANIMATION_TAIL_FRAMES)
    );
  }

  private countFrames(): void {
    if (this.countingFrames) return;
    this.countingFrames = true;
    const frame = () => {
      this.framesSinceLive += 1;
      if (this.framesSinceLive < ANIMATION_TAIL_FRAMES) requestAnimationFrame(frame);
      else this.countingFrames = false;
    };
    requestAnimationFrame(frame);
  }

  private scrollToLive(): void {
    this.transcript.scrollTop = this.transcript.scrollHeight;
    this.autoTop = this.transcript.scrollTop;
  }

  private atBottom(): boolean {
    const t = this.transcript;
    const slack = Math.max(4, parseFloat(getComputedStyle(t).fontSize) * 0.5);
    return t.scrollHeight - t.clientHeight - t.scrollTop <= slack;
  }

  private setFollowing(on: boolean): void {
    if (on === this.following) return;
    this.following = on;
    document.body.setAttribute("data-following", String(on));
    this.jump.hidden = on;
    if (on) {
      this.unseen = 0;
      this.jumpCount.textContent = "";
    }
  }
}

// Whether End means something of its own where it is pressed: the caret's end in a text field,
// the highest value of a slider, the last entry of a list.
function ownsEnd(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLSelectElement ||
    target instanceof HTMLTextAreaElement ||
    (target instanceof HTMLElement && target.isContentEditable)
  );
}

// The status in the toolbar, and the notice while the server can't be reached, with the age
// of the last answer.
export class ConnectionNotice {
  private readonly status = byId("status");
  private readonly notice = byId("notice");
  private readonly age = byId("notice-age");
  private ageTimer = 0;

  // lastAnswer: when the last answer came (Date.now()), 0 before the first.
  constructor(
    private readonly texts: Texts,
    private readonly lastAnswer: () => number,
  ) {}

  set(state: Connection): void {
    const body = document.body;
    if (body.getAttribute("data-connection") === state) return;
    body.setAttribute("data-connection", state);
    this.status.textContent = this.texts[state];
    this.notice.hidden = state !== "offline";
    clearInterval(this.ageTimer);
    if (state === "offline") {
      this.showAge();
      this.ageTimer = window.setInterval(() => this.showAge(), 1000);
    }
  }

  private showAge(): void {
    const texts = this.texts;
    const last = this.lastAnswer();
    if (last === 0) {
      this.age.textContent = texts.noUpdate;
      return;
    }
    const s = Math.max(0, Math.floor((Date.now() - last) / 1000));
    let text: string;
    if (s < 60) text = textWith(texts, "s", s);
    else if (s < 3600) text = textWith(texts, "min", Math.floor(s / 60)) + " " + textWith(texts, "s", s % 60);
    else text = textWith(texts, "h", Math.floor(s / 3600)) + " " + textWith(texts, "min", Math.floor(s / 60) % 60);
    this.age.textContent = texts.lastUpdate.replace("{t}", text);
  }
}

// The full-screen calls under their own and their WebKit names (Safari on iPads and older Macs).
interface FullscreenDocument {
  fullscreenEnabled?: boolean;
  webkitFullscreenEnabled?: boolean;
  fullscreenElement?: Element | null;
  webkitFullscreenElement?: Element | null;
  exitFullscreen?: () => Promise<void>;
  webkitExitFullscreen?: () => Promise<void> | void;
}
interface FullscreenElement {
  requestFullscreen?: () => Promise<void>;
  webkitRequestFullscreen?: () => Promise<void> | void;
}

export interface ControlsPeers {
  // The settings ask for the lines band.
  linesBand(): boolean;
  settingsOpen(): boolean;
}

// Full screen, and controls that step aside in full screen and in the lines band.
export class Controls {
  private readonly top = byId("top");
  private readonly label = byId("fullscreen-label");
  private hideTimer = 0;
  // The kind of the last pointer the reader used: "mouse", "pen" or "touch".
  private pointerType = "mouse";

  constructor(
    texts: Texts,
    private readonly peers: ControlsPeers,
  ) {
    const doc = document as FullscreenDocument;
    const button = byId("btn-fullscreen");
    button.hidden = !(doc.fullscreenEnabled || doc.webkitFullscreenEnabled);
    button.addEventListener("click", () => {
      const root = document.documentElement as FullscreenElement;
      const result = fullscreenElement()
        ? (doc.exitFullscreen ?? doc.webkitExitFullscreen)?.call(document)
        : (root.requestFullscreen ?? root.webkitRequestFullscreen)?.call(root);
      if (result)
        result.catch(() => {
          /* refused by the browser */
        });
    });
    const onChange = () => {
      this.label.textContent = fullscreenElement() !== null ? texts.exitFullscreen : texts.fullscreen;
      this.update();
    };
    document.addEventListener("fullscreenchange", onChange);
    document.addEventListener("webkitfullscreenchange", onChange);
    for (const type of ["pointermove", "pointerdown", "keydown", "focusin"]) {
      document.addEventListener(
        type,
        (e) => {
          if ("pointerType" in e) this.pointerType = (e as PointerEvent).pointerType;
          if (document.body.classList.contains("immersive")) this.reveal();
        },
        { passive: true },
      );
    }
  }

  // Full screen or the lines band: the controls lie over the text.
  update(): void {
    const on = fullscreenElement() !== null || this.peers.linesBand();
    document.body.classList.toggle("immersive", on);
    this.reveal();
  }

  // Shows the controls, and hides them again after a while unless they are in use: the settings
  // open, the focus or a resting mouse on them. A reader on a slow device may take longer than
  // the while to reach a button; the controls must not slip away from under the pointer.
  reveal(): void {
    const body = document.body;
    clearTimeout(this.hideTimer);
    body.classList.remove("controls-hidden");
    if (!body.classList.contains("immersive")) return;
    this.hideTimer = window.setTimeout(() => {
      if (!this.peers.settingsOpen() && !this.top.contains(document.activeElement) && !this.pointerOnControls()) {
        body.classList.add("controls-hidden");
      }
    }, HIDE_CONTROLS_MS);
  }

  // A mouse or pen over the controls. A finger's tap leaves :hover behind on what it touched.
  private pointerOnControls(): boolean {
    return this.pointerType !== "touch" && this.top.matches(":hover");
  }
}

function fullscreenElement(): Element | null {
  const doc = document as FullscreenDocument;
  return doc.fullscreenElement ?? doc.webkitFullscreenElement ?? null;
}

// Keeps the screen on while the page is shown (where the browser allows it: https, localhost).
export class ScreenAwake {
  private lock: WakeLockSentinel | null = null;

  keep(): void {
    const wake = (navigator as Partial<Navigator>).wakeLock;
    if (!wake || document.visibilityState !== "visible" || this.lock) return;
    wake.request("screen").then(
      (lock) => {
        this.lock = lock;
        lock.addEventListener("release", () => {
          this.lock = null;
        });
      },
      () => {
        /* not allowed here */
      },
    );
  }
}
