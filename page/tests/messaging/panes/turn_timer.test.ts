import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { L10n } from "../../../scripts/frame/l10n";
import { formatRemaining, parsePeriodText, TurnTimer } from "../../../scripts/messaging/panes/turn_timer";

// 14:03:07 local time.
const START = new Date(2026, 11, 15, 14, 3, 7).getTime();

interface Seen {
  remaining: string[];
  period: number | undefined;
  running: boolean | undefined;
  stored: number[];
  announced: string[];
}

function makeTimer(): { timer: TurnTimer; seen: Seen } {
  const seen: Seen = { remaining: [], period: undefined, running: undefined, stored: [], announced: [] };
  const timer = new TurnTimer(
    {
      showRemaining: (text) => seen.remaining.push(text),
      showPeriod: (minutes) => {
        seen.period = minutes;
      },
      showRunning: (running) => {
        seen.running = running;
      },
    },
    {
      storePeriod: (minutes) => seen.stored.push(minutes),
      announce: (text) => seen.announced.push(text),
    },
  );
  return { timer, seen };
}

const seconds = (n: number) => vi.advanceTimersByTime(n * 1000);
const shown = (seen: Seen) => seen.remaining.at(-1);

beforeEach(() => {
  vi.useFakeTimers({ now: START });
});

afterEach(() => {
  vi.useRealTimers();
  L10n.setLocale("en");
});

describe("the timer's texts", () => {
  it.each([
    [300, "5:00"],
    [3600, "60:00"],
    [59, "0:59"],
    [61, "1:01"],
    [0, "0:00"],
  ])("%i s remaining shows as %s", (s, text) => expect(formatRemaining(s)).toBe(text));

  it.each([
    ["7", 7],
    ["0", 1],
    ["", 1],
    ["99", 60],
    ["-3", 1],
    ["ab", 5],
    ["2.5", 5],
    ["１０", 10],
  ])("the minutes field's %j is a period of %i minutes", (text, minutes) =>
    expect(parsePeriodText(text)).toBe(minutes),
  );
});

describe("the turn timer", () => {
  it("counts a 1-minute turn down, announces 30 seconds before it ends and the new turn, and runs on into the next", () => {
    const { timer, seen } = makeTimer();
    timer.applyPeriod(1);
    expect([shown(seen), seen.period, seen.stored]).toEqual(["1:00", 1, [1]]);
    timer.start();
    expect(seen.running).toBe(true);
    expect(seen.announced).toEqual(["Timer started. Next 1:00 (14:03:07)"]);
    seconds(29);
    expect(shown(seen)).toBe("0:31");
    expect(seen.announced).toHaveLength(1);
    seconds(1);
    expect(seen.announced.at(-1)).toBe("30 seconds to next turn. (14:03:37)");
    seconds(30);
    // 0:00 stays for one second, then the next turn counts down.
    expect([shown(seen), seen.announced.at(-1)]).toEqual(["0:00", "It's new turn now. (14:04:07)"]);
    seconds(1);
    expect(shown(seen)).toBe("0:59");
    seconds(29);
    expect(seen.announced).toEqual([
      "Timer started. Next 1:00 (14:03:07)",
      "30 seconds to next turn. (14:03:37)",
      "It's new turn now. (14:04:07)",
      "30 seconds to next turn. (14:04:37)",
    ]);
    expect(timer.running).toBe(true);
  });

  it("goes on after a halt from where it stood, and names that time when it starts again", () => {
    const { timer, seen } = makeTimer();
    timer.applyPeriod(5);
    timer.start();
    seconds(75);
    timer.halt();
    expect([seen.running, shown(seen), seen.announced.at(-1)]).toEqual([false, "3:45", "Timer halted. (14:04:22)"]);
    seconds(10);
    expect(shown(seen)).toBe("3:45");
    timer.start();
    expect(seen.announced.at(-1)).toBe("Timer started. Next 3:45 (14:04:32)");
    seconds(1);
    expect(shown(seen)).toBe("3:44");
  });

  it("ignores Start while running, and Halt, Reset, the period buttons and the minutes field at the wrong time", () => {
    const { timer, seen } = makeTimer();
    timer.applyPeriod(5);
    timer.halt();
    expect(seen.announced).toEqual([]);
    timer.start();
    seconds(3);
    timer.start();
    timer.reset();
    timer.increase();
    timer.decrease();
    timer.enterPeriod("9");
    expect([timer.period, timer.remaining, seen.stored]).toEqual([5, 297, [5]]);
    expect(seen.announced).toHaveLength(1);
    // One tick a second, not two.
    seconds(1);
    expect(timer.remaining).toBe(296);
  });

  it("while stopped, sets a full turn from Reset, the period buttons (kept within 1 to 60) and the minutes field, storing each period", () => {
    const { timer, seen } = makeTimer();
    timer.applyPeriod(60);
    expect(shown(seen)).toBe("60:00");
    timer.start();
    seconds(10);
    timer.halt();
    timer.reset();
    expect(shown(seen)).toBe("60:00");
    timer.increase();
    expect([seen.period, shown(seen)]).toEqual([60, "60:00"]);
    timer.decrease();
    expect([seen.period, shown(seen)]).toEqual([59, "59:00"]);
    timer.enterPeriod("0");
    expect([seen.period, shown(seen)]).toEqual([1, "1:00"]);
    timer.decrease();
    timer.enterPeriod("x");
    expect([seen.period, shown(seen)]).toEqual([5, "5:00"]);
    expect(seen.stored).toEqual([60, 60, 59, 1, 1, 5]);
  });

  it("starts a full turn when the settings bring another period, without stopping", () => {
    const { timer, seen } = makeTimer();
    timer.applyPeriod(5);
    timer.start();
    seconds(100);
    timer.applyPeriod(2);
    expect([timer.running, shown(seen), seen.period]).toEqual([true, "2:00", 2]);
    seconds(1);
    expect(shown(seen)).toBe("1:59");
    timer.applyPeriod(400);
    expect([seen.stored.at(-1), shown(seen)]).toEqual([60, "60:00"]);
  });

  // Any chat setting (a font size typed key by key) or a settings file
  // applies the settings again: the countdown goes on unless the period
  // itself changed, and a period clamped to the one in use is no change.
  it.each([
    ["running", true],
    ["stopped", false],
  ])("keeps the countdown while %s when the settings are applied with its period", (_state, running) => {
    const { timer, seen } = makeTimer();
    timer.applyPeriod(5);
    timer.start();
    seconds(100);
    if (!running) timer.halt();
    timer.applyPeriod(5);
    timer.applyPeriod(5.4);
    expect([timer.running, shown(seen), timer.remaining]).toEqual([running, "3:20", 200]);
    if (running) {
      seconds(1);
      expect(shown(seen)).toBe("3:19");
    }
  });

  it("shows its first period when the settings are first applied, also the default one", () => {
    const { timer, seen } = makeTimer();
    expect(shown(seen)).toBeUndefined();
    timer.applyPeriod(5);
    expect([shown(seen), seen.period, seen.stored]).toEqual(["5:00", 5, [5]]);
  });

  it("announces in the page's language", () => {
    L10n.setLocale("ja");
    const { timer, seen } = makeTimer();
    timer.applyPeriod(1);
    timer.start();
    seconds(30);
    timer.halt();
    expect(seen.announced).toEqual([
      "タイマーを開始しました。残り1:00 (14:03:07)",
      "30秒前です。 (14:03:37)",
      "タイマーを停止しました。 (14:03:37)",
    ]);
  });

  it("stops ticking when disposed", () => {
    const { timer, seen } = makeTimer();
    timer.applyPeriod(1);
    timer.start();
    timer.dispose();
    seconds(90);
    expect(shown(seen)).toBe("1:00");
    expect(vi.getTimerCount()).toBe(0);
  });
});
