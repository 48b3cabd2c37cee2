import { describe, expect, it, vi } from "vitest";
import type { SessionLogFile } from "../scripts/frame/session_log";
import { installFakeHost } from "./browser/fake_host";

describe("wireModules", () => {
  it("sets every seam of the page's modules", async () => {
    vi.resetModules();
    installFakeHost(globalThis);
    const { unsetSeams } = await import("../scripts/frame/seam");
    const { wireModules } = await import("../src/wiring");
    const logFile = {} as SessionLogFile;
    wireModules({ display: logFile, chat: logFile });
    expect(unsetSeams()).toEqual([]);
  });
});
