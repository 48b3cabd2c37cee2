// The clock that stamps every native message: milliseconds since the UTC
// midnight of the day the page was loaded, kept to 8 decimal digits by
// falling back whole days.
const MS_PER_DAY = 86_400_000;
const NINE_DIGITS = 100_000_000;

export class TimeOfDay {
  static readonly DIGIT = 8;

  readonly initTime: number;
  readonly tLaunchDayStart: number;

  private static current = new TimeOfDay(Date.now());

  constructor(initTime: number) {
    this.initTime = initTime;
    const d = new Date(initTime);
    this.tLaunchDayStart = Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate());
  }

  // The clock of this page, fixed when the script was loaded.
  static obj(): TimeOfDay {
    return TimeOfDay.current;
  }

  // Replaces the page's clock; for tests that need a known launch day.
  static setLaunchTimeForTest(initTime: number): void {
    TimeOfDay.current = new TimeOfDay(initTime);
  }

  toTDay(t: number): number {
    const e = t - this.tLaunchDayStart;
    const a = Math.abs(e);
    if (a < NINE_DIGITS) return e;
    const n = Math.trunc((a - NINE_DIGITS) / MS_PER_DAY) + 1;
    return Math.sign(e) * (a - n * MS_PER_DAY);
  }

  static tToTDay(t: number): number {
    return TimeOfDay.current.toTDay(t);
  }

  static tToTDayString(t: number, digits: number): string {
    return TimeOfDay.formatTDay(TimeOfDay.tToTDay(t), digits);
  }

  static tDayToString(v: number): string {
    return TimeOfDay.formatTDay(v, TimeOfDay.DIGIT);
  }

  // The time of day one millisecond after v on the clock that gave v.
  static following(v: number): number {
    return v + 1 === NINE_DIGITS ? v + 1 - MS_PER_DAY : v + 1;
  }

  // The times of day that may stand one millisecond before v: two where the
  // clock may just have fallen back.
  static preceding(v: number): number[] {
    return v === NINE_DIGITS - MS_PER_DAY ? [v - 1, NINE_DIGITS - 1] : [v - 1];
  }

  private static formatTDay(v: number, digits: number): string {
    return String(Math.trunc(v)).padStart(digits, "0").slice(-digits);
  }
}
