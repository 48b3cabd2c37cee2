import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RepeatGate } from "../../scripts/frame/repeat_gate";
import { loadFrame } from "./frame_fixture";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("RepeatGate", () => {
  it("passes the first of each kind and sender, counts the rest, and reports them with the last payload once a second", () => {
    const reports: unknown[] = [];
    const gate = new RepeatGate<number>({
      onRepeated: (kind, from, more, last) => reports.push([kind, from, more, last]),
    });
    const passed = [
      gate.admit("bad", "10.0.0.2", 1),
      gate.admit("bad", "10.0.0.2", 2),
      gate.admit("bad", "10.0.0.3", 3),
      gate.admit("other", "10.0.0.2", 4),
      gate.admit("bad", "10.0.0.2", 5),
    ];
    expect(passed).toEqual([true, false, true, true, false]);
    vi.advanceTimersByTime(999);
    expect(reports).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(reports).toEqual([["bad", "10.0.0.2", 2, 5]]);

    // A new period runs while the repeats go on; one without any ends it,
    // and the next event passes at once again.
    expect(gate.admit("bad", "10.0.0.2", 6)).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(reports).toEqual([
      ["bad", "10.0.0.2", 2, 5],
      ["bad", "10.0.0.2", 1, 6],
    ]);
    vi.advanceTimersByTime(1000);
    expect(reports).toHaveLength(2);
    expect(gate.admit("bad", "10.0.0.2", 7)).toBe(true);
  });

  it("counts the kinds and senders beyond the tracked ones together", () => {
    const overflow: number[] = [];
    const gate = new RepeatGate({ onRepeated: () => undefined, onOverflow: (n) => overflow.push(n), maxTracked: 2 });
    const passed = ["a", "b", "c", "d", "c"].map((from) => gate.admit("bad", from, undefined));
    expect(passed).toEqual([true, true, false, false, false]);
    vi.advanceTimersByTime(1000);
    expect(overflow).toEqual([3]);
  });
});

describe("Log.wRepeating", () => {
  it("writes the first warning of a kind from a sender in full and one summary a second for the rest", async () => {
    const f = await loadFrame({});
    const text = vi.fn((n: number) => `origin:X, category:InvalidData, message:bad datagram ${n}`);
    for (let n = 1; n <= 17800; n += 1)
      f.Log.wRepeating("origin:X, category:InvalidData, message:bad datagram", "10.0.0.2", () => text(n));
    f.Log.wRepeating("origin:X, category:InvalidData, message:bad datagram", "10.0.0.3", () => text(0));
    vi.advanceTimersByTime(1000);
    vi.useRealTimers();
    expect(await f.logLines()).toEqual([
      "origin:X, category:InvalidData, message:bad datagram 1",
      "origin:X, category:InvalidData, message:bad datagram 0",
      "origin:X, category:InvalidData, message:bad datagram … and 17,799 more like it from 10.0.0.2 in the last second",
    ]);
    expect(text).toHaveBeenCalledTimes(2);
  });
});
