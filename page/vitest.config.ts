import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
    // Browser tests drive Chromium pages; a loaded CI machine needs room beyond their own bounded waits.
    testTimeout: 60000,
    // A page that handles a key within its frame may still take over a second to show it when eight browser files run at once.
    expect: { poll: { timeout: 5000 } },
  },
});
