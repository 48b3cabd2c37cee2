import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
    // Browser tests drive Chromium pages; a loaded CI machine needs room beyond their own bounded waits.
    testTimeout: 180000,
    // Starting and closing a browser (and building the page for it) takes a minute on such a machine.
    hookTimeout: 180000,
    // A page that handles a key within its frame may take seconds to show it while the machine runs other suites too
    // (the browser tests' SHOWN_BOUND).
    expect: { poll: { timeout: 30000 } },
  },
});
