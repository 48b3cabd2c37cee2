// Loads fresh copies of the frame's modules over a new fake host, so that
// each test starts with the page's state as at start-up.
import { vi } from "vitest";
import { installFakeHost, type FakeHost, type FakeHostOptions } from "../browser/fake_host";

export interface FrameModules {
  host: FakeHost;
  ConfigManager: typeof import("../../scripts/frame/config_manager").ConfigManager;
  ExApi: typeof import("../../scripts/frame/ex_api").ExApi;
  L10n: typeof import("../../scripts/frame/l10n").L10n;
  Log: typeof import("../../scripts/frame/log").Log;
  // The messages the host log received, once the log calls have arrived.
  logLines(): Promise<string[]>;
}

export async function loadFrame(options: FakeHostOptions = {}): Promise<FrameModules> {
  vi.resetModules();
  for (const method of ["error", "warn", "info", "debug", "log"] as const) {
    vi.spyOn(console, method).mockImplementation(() => undefined);
  }
  const host = installFakeHost(globalThis, options);
  const { installHostDispatcher } = await import("../../scripts/frame/host");
  installHostDispatcher();
  const { ConfigManager } = await import("../../scripts/frame/config_manager");
  const { ExApi } = await import("../../scripts/frame/ex_api");
  const { L10n } = await import("../../scripts/frame/l10n");
  const { Log } = await import("../../scripts/frame/log");
  return {
    host,
    ConfigManager,
    ExApi,
    L10n,
    Log,
    async logLines() {
      await new Promise((r) => setTimeout(r, 0));
      return host.state.logs.map((l) => l.message);
    },
  };
}
