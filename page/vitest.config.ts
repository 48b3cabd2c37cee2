import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
    // Browser tests drive Chromium pages; a loaded CI machine needs room beyond their own bounded waits.
    testTimeout: 120000,
    // A page that handles a key within its frame may take seconds to show it while the machine runs other suites too
    // (the browser tests' SHOWN_BOUND).
    expect: { poll: { timeout: 30000 } },
  },
});
