// The note-takers' turn timer: counts the turn down once a second and
// announces its start, its halt, the last 30 seconds and each new turn as
// chat lines. It runs on into the next turn until it is halted. Nothing here
// touches the page: the chat pane shows what the timer tells it.
import { AppConst } from "../../frame/app_const";
import { L10n } from "../../frame/l10n";
import { Util } from "../../frame/util";

const TICK_PERIOD = 1000;

// What the pane shows of the timer.
export interface TurnTimerView {
  showRemaining(text: string): void;
  showPeriod(minutes: number): void;
  // While running, only Halt can be used; while stopped, everything else.
  showRunning(running: boolean): void;
}

export interface TurnTimerPeers {
  // The period is written back to the settings whenever it is set.
  storePeriod(minutes: number): void;
  // Sends an announcement to every member; not waited for.
  announce(line: string): void;
}

// 300 s is "5:00", 3600 s "60:00", 59 s "0:59".
export function formatRemaining(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${String(seconds - minutes * 60).padStart(2, "0")}`;
}

export function clampPeriod(minutes: number): number {
  if (!Number.isFinite(minutes)) return AppConst.CHAT_TIMER_DEFAULT;
  return Math.min(AppConst.CHAT_TIMER_MAX, Math.max(AppConst.CHAT_TIMER_MIN, Math.trunc(minutes)));
}

// The minutes field's text as a period: an integer is taken (an empty field
// is 0; full-width digits as typed with a Japanese input method count as
// digits), anything else is the default; then clamped.
export function parsePeriodText(text: string): number {
  const n = Number(Util.toHalfAlphaNumeric(text));
  return clampPeriod(Number.isInteger(n) ? n : AppConst.CHAT_TIMER_DEFAULT);
}

export class TurnTimer {
  private _running = false;
  private _period: number = AppConst.CHAT_TIMER_DEFAULT;
  private _remaining: number = AppConst.CHAT_TIMER_DEFAULT * 60;
  // Whether the settings have given a period yet ("-:--" until then).
  private applied = false;
  private tick: ReturnType<typeof setInterval> | undefined;

  constructor(
    private readonly view: TurnTimerView,
    private readonly peers: TurnTimerPeers,
  ) {}

  get running(): boolean {
    return this._running;
  }

  get period(): number {
    return this._period;
  }

  get remaining(): number {
    return this._remaining;
  }

  // Goes on from the remaining time; it does not reset it.
  start(): void {
    if (this._running) return;
    this.stopTicking();
    this._running = true;
    this.view.showRunning(true);
    this.tick = setInterval(() => this.onTick(), TICK_PERIOD);
    this.showRemaining();
    this.announce(L10n.t("Timer started. Next ", "Chat") + formatRemaining(this._remaining));
  }

  halt(): void {
    if (!this._running) return;
    this.stopTicking();
    this._running = false;
    this.view.showRunning(false);
    this.showRemaining();
    this.announce(L10n.t("Timer halted.", "Chat"));
  }

  reset(): void {
    if (this._running) return;
    this.restartTurn();
    this.showRemaining();
  }

  increase(): void {
    this.changePeriodWhileStopped(this._period + 1);
  }

  decrease(): void {
    this.changePeriodWhileStopped(this._period - 1);
  }

  // The minutes field was left with this text.
  enterPeriod(text: string): void {
    this.changePeriodWhileStopped(parsePeriodText(text));
  }

  // The settings were applied: a full turn of their period, also while
  // running (the tick goes on from there). They are applied again after any
  // chat setting changes and when a settings file is opened; with the
  // period in use the countdown goes on as it stands.
  applyPeriod(minutes: number): void {
    if (this.applied && clampPeriod(minutes) === this._period) return;
    this.applied = true;
    this.startFullTurn(minutes);
  }

  dispose(): void {
    this.stopTicking();
    this._running = false;
  }

  private changePeriodWhileStopped(minutes: number): void {
    if (!this._running) this.startFullTurn(minutes);
  }

  private startFullTurn(minutes: number): void {
    this.setPeriod(minutes);
    this.restartTurn();
    this.showRemaining();
  }

  private setPeriod(minutes: number): void {
    this._period = clampPeriod(minutes);
    this.peers.storePeriod(this._period);
    this.view.showPeriod(this._period);
  }

  private restartTurn(): void {
    this._remaining = this._period * 60;
  }

  // A new turn is shown at the next tick, so 0:00 stays for one second.
  private onTick(): void {
    this._remaining -= 1;
    this.showRemaining();
    if (this._remaining === AppConst.CHAT_NOTICE_PERIOD) {
      this.announce(L10n.t("30 seconds to next turn.", "Chat"));
    } else if (this._remaining < 1) {
      this.restartTurn();
      this.announce(L10n.t("It's new turn now.", "Chat"));
    }
  }

  private stopTicking(): void {
    if (this.tick !== undefined) clearInterval(this.tick);
    this.tick = undefined;
  }

  private showRemaining(): void {
    this.view.showRemaining(formatRemaining(this._remaining));
  }

  // Every announcement ends with the local time of day: "(14:03:07)".
  private announce(text: string): void {
    this.peers.announce(`${text} (${Util.makeShortLocalTimeString()})`);
  }
}
