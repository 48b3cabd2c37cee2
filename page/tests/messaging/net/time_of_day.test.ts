import { describe, expect, it } from "vitest";
import { TimeOfDay } from "../../../scripts/messaging/net/time_of_day";
import { at, DAY0 } from "../native/native_fixtures";

describe("TimeOfDay", () => {
  it("counts from the UTC midnight of the launch day, whatever the launch hour", () => {
    expect(new TimeOfDay(DAY0 + 23 * 3_600_000).tLaunchDayStart).toBe(DAY0);
    expect(new TimeOfDay(DAY0).tLaunchDayStart).toBe(DAY0);
  });

  it.each([
    ["midnight of the launch day", 0, 0],
    ["the last 8-digit value", 99_999_999, 99_999_999],
    ["the first value that would need 9 digits", 100_000_000, 13_600_000],
    ["one day after that", 186_400_000, 13_600_000],
    ["just below two fall-backs", 186_399_999, 99_999_999],
    ["the next day, 02:00 (runs on past midnight)", 86_400_000 + 7_200_000, 93_600_000],
    ["the next day, 10:00 (fallen back a day)", 86_400_000 + 36_000_000, 36_000_000],
    ["before the launch day's midnight", -1_000, -1_000],
    ["far before it falls back towards zero", -100_000_000, -13_600_000],
  ])("gives the time of day at %s", (_name, offset, expected) => {
    expect(TimeOfDay.tToTDay(at(offset))).toBe(expected);
  });

  it.each([
    [12_345_678, 8, "12345678"],
    [5, 8, "00000005"],
    [0, 8, "00000000"],
    [123, 2, "23"],
    [-123, 8, "0000-123"],
  ])("writes %d with %d characters as %s", (tday, digits, text) => {
    expect(TimeOfDay.tToTDayString(at(tday), digits)).toBe(text);
    if (digits === 8) expect(TimeOfDay.tDayToString(tday)).toBe(text);
  });
});
