import { afterEach, describe, expect, it, vi } from "vitest";
import { loadFrame } from "./frame_fixture";

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("Log", () => {
  it("sends each level's number to the host in call order and writes a stamped console line", async () => {
    const f = await loadFrame({});
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2024, 0, 2, 9, 5, 3, 7));
    f.Log.e("err");
    f.Log.w("warn");
    f.Log.i("info");
    f.Log.d("debug");
    f.Log.t("trace");
    vi.useRealTimers();
    await f.logLines();
    expect(f.host.state.logs).toEqual([
      { level: 4, message: "err" },
      { level: 3, message: "warn" },
      { level: 2, message: "info" },
      { level: 1, message: "debug" },
      { level: 0, message: "trace" },
    ]);
    const lines = [console.error, console.warn, console.info, console.debug].flatMap((m) =>
      vi.mocked(m).mock.calls.map((c) => c[0] as unknown),
    );
    expect(lines).toEqual([
      "2024-01-02 09:05:03.007  [Error] err",
      "2024-01-02 09:05:03.007  [Warning] warn",
      "2024-01-02 09:05:03.007  [Info] info",
      "2024-01-02 09:05:03.007  [Debug] debug",
      "2024-01-02 09:05:03.007  [Trace] trace",
    ]);
  });

  it("never fails when the host refuses or is missing", async () => {
    const f = await loadFrame({ answers: { add_log: { err: "invalid args" } } });
    expect(() => f.Log.i("x")).not.toThrow();
    delete (globalThis as Record<string, unknown>).webkit;
    expect(() => f.Log.e("y")).not.toThrow();
    await new Promise((r) => setTimeout(r, 0));
  });
});
